// A line the agent shares, through the real agent: heatpilot-cli reading and writing through the share
// while serve polls and /metrics is scraped every half second, two clients at once, the controller
// search, raw clients that misbehave (half a frame, garbage, a flood, a request and gone, killed in
// the middle of a frame), silent clients, a client from an address the share does not admit, the
// audit lines; serve's harvest going block by block between its polls, and harvest's lines side by side.
#include "SharedSite.h"
#include "WakeCodes.h"
#include "wake_codec.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <atomic>
#include <thread>

namespace {

using namespace shared_site;

QString Q(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// A client that speaks raw frames to the share, as a tool of our own would not.
class RawClient {
  public:
    explicit RawClient(int port, const QHostAddress &host = QHostAddress::LocalHost)
    {
        socket_.connectToHost(host, static_cast<quint16>(port));
        socket_.waitForConnected(3000);
    }
    static QByteArray Frame(std::uint8_t address, std::uint8_t command, QByteArray data = {})
    {
        std::uint8_t out[WAKE_MAX_FRAME];
        const std::size_t size = wake_encode(address, command, static_cast<std::uint8_t>(data.size()),
                                             reinterpret_cast<const std::uint8_t *>(data.constData()), out);
        return QByteArray(reinterpret_cast<const char *>(out), static_cast<qsizetype>(size));
    }
    void Send(const QByteArray &bytes)
    {
        socket_.write(bytes);
        socket_.waitForBytesWritten(1000);
    }
    // What arrived within the time.
    QByteArray Collect(int milliseconds)
    {
        QByteArray got;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < milliseconds) {
            socket_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, milliseconds - waited.elapsed())));
            got += socket_.readAll();
        }
        return got;
    }
    // Whether the agent closed the connection within the time.
    bool Closed(int milliseconds)
    {
        if (socket_.state() == QAbstractSocket::UnconnectedState)
            return true;
        socket_.waitForDisconnected(milliseconds);
        return socket_.state() == QAbstractSocket::UnconnectedState;
    }
    void Abort() { socket_.abort(); }

  private:
    QTcpSocket socket_;
};

// The serial numbers in the CMD_SN_RD answers of a byte stream, in order.
std::vector<int> SerialsIn(const QByteArray &bytes)
{
    std::vector<int> serials;
    std::uint8_t data[WAKE_CALLER_BUFFER];
    wake_decoder decoder;
    bool inFrame = false;
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (!inFrame) {
            if (byte == WAKE_FEND) {
                wake_decoder_start(&decoder, data, sizeof data);
                inFrame = true;
            }
            continue;
        }
        const wake_status status = wake_decoder_feed(&decoder, byte);
        if (status == WAKE_MORE)
            continue;
        inFrame = false;
        if (status == WAKE_DONE && decoder.cmd == CMD_SN_RD && decoder.len == 2)
            serials.push_back(data[0] | data[1] << 8);
    }
    return serials;
}

// The serial number a profile read through the share holds.
QString ProfileSerial(SharedSite &site, int address)
{
    const QString profile = QDir(site.Folder()).filePath(QStringLiteral("p%1.ini").arg(address));
    const CliRun read = site.Cli({QStringLiteral("--port"), site.ShareUrl(), QStringLiteral("--address"),
                                  QString::number(address), QStringLiteral("read-profile"), profile});
    EXPECT_EQ(read.code, 0) << read.Shown();
    QFile file(profile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression serial(QStringLiteral("(?m)^SerNumber=(\\d+)"));
    return serial.match(QString::fromUtf8(file.readAll())).captured(1);
}

TEST(LineShare, TheEngineerReadsAndWritesWhileTheAgentKeepsPolling)
{
    SharedSite site;
    ASSERT_TRUE(site.Start()) << site.Metrics().toStdString() << site.Said().toStdString();
    EXPECT_TRUE(site.Metrics().contains("heatpilot_line_clients{line=\"Котельная\"} 0\n")) << site.Metrics().toStdString();
    {
        Scraper scraper(site);
        // Two engineers at once, each on their own controller, each answer to its own asker.
        std::thread other([&] {
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(ProfileSerial(site, 2), QStringLiteral("3126"));
        });
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(ProfileSerial(site, 1), QStringLiteral("3125"));
        other.join();

        const QString profile = QDir(site.Folder()).filePath(QStringLiteral("p1.ini"));
        site.At(1).ClearRequests();
        const CliRun write = site.Cli({QStringLiteral("--port"), site.ShareUrl(), QStringLiteral("--address"),
                                       QStringLiteral("1"), QStringLiteral("write-profile"), profile,
                                       QStringLiteral("--loops"), QStringLiteral("1"), QStringLiteral("--no-general")});
        EXPECT_EQ(write.code, 0) << write.Shown();
        int params1Writes = 0;
        for (const km3040::Request &request : site.At(1).Requests())
            params1Writes += request.command == CMD_PARAMS1_WR;
        EXPECT_EQ(params1Writes, 1) << "a write goes on the line once";
        for (const km3040::Request &request : site.At(2).Requests())
            EXPECT_NE(request.command, CMD_PARAMS1_WR) << "another client's write reached controller 2";

        const CliRun state = site.Cli({QStringLiteral("--port"), site.ShareUrl(), QStringLiteral("--address"),
                                       QStringLiteral("2"), QStringLiteral("state"), QStringLiteral("--loop"),
                                       QStringLiteral("1"), QStringLiteral("--format"), QStringLiteral("json")});
        EXPECT_EQ(state.code, 0) << state.Shown();

        EXPECT_GE(scraper.Scrapes(), 3);
        EXPECT_EQ(scraper.Downs(), 0) << "heatpilot_up fell to 0 while the engineer worked";
        // Two poll intervals and room for a loaded machine.
        EXPECT_LE(scraper.OldestSuccess(), 2 + 2.0);
    }
    // The agent reads the loops' kinds once, and again after a client's write.
    const auto kindsRead = [&] {
        for (const km3040::Request &request : site.At(1).Requests())
            if (request.command == CMD_PARAMS1_RD)
                return true;
        return false;
    };
    QThread::msleep(2500); // the rounds after the profile's write have learnt them again
    site.At(1).ClearRequests();
    EXPECT_FALSE(WaitFor(kindsRead, 2500));
    RawClient writer(site.SharePort());
    writer.Send(RawClient::Frame(1, CMD_TEST_TEMP_RESET));
    writer.Collect(500);
    EXPECT_TRUE(WaitFor(kindsRead, 5000));

    const CliRun ended = site.Stop();
    EXPECT_EQ(ended.code, 0) << ended.Shown();
    // The audit: each session and each write, with the client's address, the command and the controller.
    EXPECT_GE(ended.err.count(Q("Линия «Котельная»: подключился клиент 127.0.0.1:")), 14) << ended.Shown();
    EXPECT_GE(ended.err.count(QRegularExpression(Q("клиент 127\\.0\\.0\\.1:\\d+ отключился"))), 14) << ended.Shown();
    EXPECT_EQ(ended.err.count(QRegularExpression(
                  Q("\\d{2}\\.\\d{2}\\.\\d{4} \\d{1,2}:\\d{2}:\\d{2} Линия «Котельная»: клиент 127\\.0\\.0\\.1:\\d+: "
                    "CMD_PARAMS1_WR регулятору с адресом 1 — выполнена"))),
              1)
        << ended.Shown();
    EXPECT_FALSE(ended.err.contains(QStringLiteral("CMD_SN_RD"))) << "reads are no audit matter";
}

TEST(LineShare, TheControllerSearchThroughTheShareFindsEveryController)
{
    // The search waits 50 ms at a silent address: the share must not wait longer for it than it does.
    SharedSite site(3, 1);
    const int addresses[] = {40, 41, 90}; // each behind silent ones
    for (int i = 0; i < 3; ++i)
        site.At(i + 1).With([&](km3040::State &state) { state.linkAddr = static_cast<std::uint8_t>(addresses[i]); });
    site.WriteSite(QStringLiteral("[Котельная]\r\nPort=%1\r\nAddresses=40,41,90\r\nPoll=1\r\nHarvest=0\r\nShare=%2\r\n")
                       .arg(site.LinePath())
                       .arg(site.SharePort()));
    ASSERT_TRUE(site.Start()) << site.Said().toStdString();
    const CliRun scan = site.Cli({QStringLiteral("--port"), site.ShareUrl(), QStringLiteral("scan"),
                                  QStringLiteral("--format"), QStringLiteral("json")});
    EXPECT_EQ(scan.code, 0) << scan.Shown();
    for (const char *serial : {"3125", "3126", "3127"})
        EXPECT_TRUE(scan.out.contains(Q(serial))) << serial << scan.Shown();
    EXPECT_TRUE(site.AllUp());
}

TEST(LineShare, TheAgentsHarvestGoesBetweenItsPolls)
{
    SharedSite site(2, 1);
    site.WriteSite(QStringLiteral("[Котельная]\r\nPort=%1\r\nAddresses=1,2\r\nPoll=1\r\nHarvest=3600\r\n").arg(site.LinePath()));
    const QString store = QDir(site.Folder()).filePath(QStringLiteral("store"));
    ASSERT_TRUE(site.Start({QStringLiteral("--store"), store})) << site.Said().toStdString();
    {
        Scraper scraper(site);
        // Both full rings, read whole: some seconds of blocks on the line.
        ASSERT_TRUE(WaitFor([&] { return site.Said().contains(Q("адрес 2: регулятор 3126")); }, 90000))
            << site.Said().toStdString();
        EXPECT_EQ(scraper.Downs(), 0);
        // Two poll intervals and room for a loaded machine.
        EXPECT_LE(scraper.OldestSuccess(), 2 + 2.0);
    }
    const CliRun ended = site.Stop();
    EXPECT_TRUE(ended.err.contains(Q("адрес 1: регулятор 3125: новых записей 3851"))) << ended.Shown();
}

TEST(LineShare, HarvestReadsTheLinesOfASiteSideBySideIntoOneStore)
{
    SharedSite east(1), west(1);
    west.At(1).With([](km3040::State &state) { state.serial = 4000; });
    east.WriteSite(QStringLiteral("[East]\r\nPort=%1\r\nAddresses=1\r\n[West]\r\nPort=%2\r\nAddresses=1\r\n")
                       .arg(east.LinePath(), west.LinePath()));
    const QString store = QDir(east.Folder()).filePath(QStringLiteral("store"));
    const CliRun harvest = east.Cli({QStringLiteral("harvest"), QStringLiteral("--site"), east.SitePath(),
                                     QStringLiteral("--store"), store});
    EXPECT_EQ(harvest.code, 0) << harvest.Shown();
    EXPECT_TRUE(harvest.err.contains(Q("Линия «East», адрес 1: регулятор 3125: новых записей 3851"))) << harvest.Shown();
    EXPECT_TRUE(harvest.err.contains(Q("Линия «West», адрес 1: регулятор 4000: новых записей 3851"))) << harvest.Shown();

    // One line of them when asked; a line the file does not have is refused.
    const CliRun again = east.Cli({QStringLiteral("harvest"), QStringLiteral("--site"), east.SitePath(),
                                   QStringLiteral("--store"), store, QStringLiteral("--line"), QStringLiteral("west")});
    EXPECT_EQ(again.code, 0) << again.Shown();
    EXPECT_TRUE(again.err.contains(Q("регулятор 4000: новых записей 0"))) << again.Shown();
    EXPECT_FALSE(again.err.contains(Q("East"))) << again.Shown();
    const CliRun missing = east.Cli({QStringLiteral("harvest"), QStringLiteral("--site"), east.SitePath(),
                                     QStringLiteral("--store"), store, QStringLiteral("--line"), QStringLiteral("North")});
    EXPECT_EQ(missing.code, 4) << missing.Shown();
    EXPECT_TRUE(missing.err.contains(Q("Линии «North» нет в файле площадки"))) << missing.Shown();
}

TEST(LineShare, MisbehavingClientsNeitherStopTheLineNorReachOthers)
{
    SharedSite site;
    ASSERT_TRUE(site.Start()) << site.Said().toStdString();
    Scraper scraper(site);

    RawClient half(site.SharePort());
    half.Send(RawClient::Frame(1, CMD_SN_RD).left(2)); // and never the rest
    RawClient garbage(site.SharePort());
    // Noise, a frame with a broken escape, noise, and the start of a frame that never ends.
    garbage.Send(QByteArray::fromHex("0102DBC0DB00") + "garbage" + QByteArray::fromHex("C08107"));
    RawClient flood(site.SharePort());
    QByteArray many;
    for (int i = 0; i < 500; ++i)
        many += RawClient::Frame(1, CMD_SN_RD);
    flood.Send(many);
    RawClient gone(site.SharePort());
    gone.Send(RawClient::Frame(2, CMD_SN_RD));
    gone.Abort(); // killed in the middle of its exchange
    RawClient cut(site.SharePort());
    cut.Send(RawClient::Frame(2, CMD_SN_RD).left(3));
    cut.Abort(); // killed in the middle of its frame
    RawClient unknown(site.SharePort());
    unknown.Send(RawClient::Frame(1, 0x7E)); // no command of the controller's
    RawClient badCrc(site.SharePort());
    QByteArray broken = RawClient::Frame(1, CMD_SN_RD);
    broken[broken.size() - 1] = static_cast<char>(broken.back() ^ 0x55);
    badCrc.Send(broken);

    // A well-behaved client meanwhile: an answer to its own request, from its own controller.
    RawClient good(site.SharePort());
    good.Send(RawClient::Frame(2, CMD_SN_RD));
    EXPECT_EQ(SerialsIn(good.Collect(1500)), std::vector<int>{3126});
    // A request sent again before its answer came: only the newest is answered.
    good.Send(RawClient::Frame(1, CMD_SN_RD) + RawClient::Frame(2, CMD_SN_RD));
    EXPECT_EQ(SerialsIn(good.Collect(1500)), std::vector<int>{3126});

    EXPECT_TRUE(half.Collect(300).isEmpty());
    EXPECT_TRUE(garbage.Collect(300).isEmpty());
    EXPECT_TRUE(unknown.Collect(300).isEmpty());
    EXPECT_TRUE(badCrc.Collect(300).isEmpty());
    // The flood had its newest request answered, not five hundred.
    EXPECT_LE(SerialsIn(flood.Collect(1000)).size(), 5u);
    EXPECT_EQ(ProfileSerial(site, 1), QStringLiteral("3125"));
    EXPECT_EQ(scraper.Downs(), 0);
    // Six clients stay; the one that went away is no longer counted.
    EXPECT_TRUE(WaitFor([&] { return site.Metrics().contains("heatpilot_line_clients{line=\"Котельная\"} 6\n"); }, 5000))
        << site.Metrics().toStdString();

    const CliRun ended = site.Stop();
    // The garbage's broken escape, the unknown command and the bad CRC, each told when its client left.
    EXPECT_EQ(ended.err.count(Q("(отброшено кадров: 1)")), 3) << ended.Shown();
}

TEST(LineShare, ASilentClientIsClosedAfterTheIdleTime)
{
    SharedSite site(1, 1, QStringLiteral("ShareIdle=2\r\n"));
    ASSERT_TRUE(site.Start()) << site.Said().toStdString();
    RawClient silent(site.SharePort());
    RawClient talking(site.SharePort());
    for (int i = 0; i < 4; ++i) {
        talking.Send(RawClient::Frame(1, CMD_SN_RD));
        EXPECT_EQ(SerialsIn(talking.Collect(800)), std::vector<int>{3125});
    }
    EXPECT_TRUE(silent.Closed(2000));
    EXPECT_FALSE(talking.Closed(0));
    EXPECT_TRUE(site.Stop().err.contains(Q("молчал 2 с")));
}

// A local address that is not loopback, for a client from "elsewhere"; empty when the machine has none.
QHostAddress OutsideAddress()
{
    for (const QHostAddress &address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address;
    return {};
}

TEST(LineShare, AdmitsLoopbackAndTheAddressesOfShareAllowOnly)
{
    const QHostAddress outside = OutsideAddress();
    if (outside.isNull())
        GTEST_SKIP() << "no address besides loopback";
    const struct {
        QString allow;
        bool admitted;
    } cases[] = {
        {QStringLiteral("198.51.100.0/24, 2001:db8::/32"), false},
        {QStringLiteral("2001:db8::1, %1/32").arg(outside.toString()), true},
    };
    for (const auto &c : cases) {
        SharedSite site(1, 1, QStringLiteral("ShareAllow=%1\r\n").arg(c.allow), QStringLiteral("0.0.0.0"));
        ASSERT_TRUE(site.Start()) << site.Said().toStdString();
        RawClient fromOutside(site.SharePort(), outside);
        fromOutside.Send(RawClient::Frame(1, CMD_SN_RD));
        EXPECT_EQ(SerialsIn(fromOutside.Collect(1000)).size(), c.admitted ? 1u : 0u) << c.allow.toStdString();
        EXPECT_EQ(fromOutside.Closed(0), !c.admitted);
        RawClient local(site.SharePort());
        local.Send(RawClient::Frame(1, CMD_SN_RD));
        EXPECT_EQ(SerialsIn(local.Collect(1000)), std::vector<int>{3125});
        const CliRun ended = site.Stop();
        EXPECT_EQ(ended.err.contains(QRegularExpression(Q("клиент %1:\\d+ отклонён: адрес не разрешён \\(ShareAllow\\)")
                                                            .arg(QRegularExpression::escape(outside.toString())))),
                  !c.admitted)
            << ended.Shown();
    }
}

TEST(LineShare, RefusesASiteFileWhoseShareIsOpenOrMalformed)
{
    const struct {
        const char *keys;
        const char *error;
    } cases[] = {
        {"Share=0.0.0.0:9851\r\n", "Линия «Котельная», Share: доступ на адресе 0.0.0.0 открыт не только этой машине: укажите ShareAllow="},
        {"Share=localhost:x\r\n", "Линия «Котельная», Share: адрес «localhost:x» недопустим: нужен ПОРТ или АДРЕС:ПОРТ"},
        {"Share=0.0.0.0:9851\r\nShareAllow=10.0.0.0/33\r\n", "Линия «Котельная», ShareAllow: «10.0.0.0/33» — не адрес и не диапазон CIDR"},
        {"Share=9851\r\nShareIdle=0\r\n", "Линия «Котельная», ShareIdle: значение «0» недопустимо: нужно 1..86400"},
        {"Share=9851\r\n[Склад]\r\nPort=/dev/null\r\nShare=0.0.0.0:9851\r\nShareAllow=192.0.2.7\r\n",
         "Линия «Склад», Share: порт 9851 уже у линии «Котельная»"},
    };
    for (const auto &c : cases) {
        SharedSite site(1);
        site.WriteSite(QStringLiteral("[Котельная]\r\nPort=/dev/null\r\n") + Q(c.keys));
        const CliRun refused = site.Cli({QStringLiteral("serve"), QStringLiteral("--site"), site.SitePath(),
                                         QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(gateway::FreeLoopbackPort())});
        EXPECT_EQ(refused.code, 4) << c.keys << refused.Shown();
        EXPECT_TRUE(refused.err.contains(Q(c.error))) << refused.Shown();
    }
}

} // namespace
