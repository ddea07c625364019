// heatpilot-cli through Debian's ser2net in front of three simulated controllers on one line: the
// scan, one controller's state by its address, the archive export, a gateway that goes away during a
// read and a port nobody listens on. Behind the tests' own gateway: a slow link, an echoing adapter and
// a busy gateway; and ser2net already serving another client.
#include "CliRun.h"
#include "GatewaySite.h"
#include "WakeCodes.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

namespace {

using gateway::Ser2Net;

// The host and port a gateway message names: "127.0.0.1:PORT" of "tcp://127.0.0.1:PORT".
QString HostOf(const QString &url)
{
    return url.mid(url.indexOf(QLatin1String("//")) + 2);
}

// heatpilot-cli run as the engineer runs it, in a Russian locale, on the port given.
class CliRunner {
  public:
    // Only starts the program and returns, so a test can act on the gateway while the program
    // runs. The process belongs to the caller and must be finished with Finish.
    void Start(QProcess &process, const QString &port, const QStringList &arguments) const
    {
        // The copy keeps the rest of the test's environment for the child. The two variables set
        // below change in the child alone, not in the test process.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
        environment.insert(QStringLiteral("HOME"), home_.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(HEATPILOT_CLI_PATH), QStringList{QStringLiteral("--port"), port} + arguments);
    }
    static CliRun Finish(QProcess &process, int timeoutMs = 60000) { return FinishCli(process, timeoutMs); }
    // Starts and waits in one call, for tests that need only the result. Each run has a fresh
    // process, but runs of one runner share its home directory.
    CliRun Run(const QString &port, const QStringList &arguments, int timeoutMs = 60000) const
    {
        QProcess process;
        Start(process, port, arguments);
        return Finish(process, timeoutMs);
    }
    // Gives a path inside the temporary home without creating anything there.
    QString Home(const QString &name) const { return home_.filePath(name); }

  private:
    // Removed with its contents when the runner goes, so exported files and profiles last only as
    // long as the test that made them.
    QTemporaryDir home_;
};

// Each test gets its own site and its own home directory, with ser2net in the mode the parameter
// names. Nothing a test changes in a controller, such as a setpoint or a fault, carries over to
// the next.
class CliThroughGateway : public ::testing::TestWithParam<Ser2Net::Mode> {
  protected:
    void Start(QProcess &process, const QStringList &arguments) const { cli_.Start(process, site_.Url(), arguments); }
    static CliRun Finish(QProcess &process) { return CliRunner::Finish(process); }
    CliRun Run(const QStringList &arguments) const { return cli_.Run(site_.Url(), arguments); }

    CliRunner cli_;
    GatewaySite site_{GetParam()};
};

TEST_P(CliThroughGateway, ScanListsTheThreeControllersInEveryFormat)
{
    const CliRun text = Run({QStringLiteral("scan")});
    ASSERT_EQ(text.code, 0) << text.Shown();
    // The whole output is compared, so an extra line or another order fails too. Addresses 1 to 3
    // carry the serial numbers 3125 to 3127, which the other tests use to tell the controllers
    // apart.
    EXPECT_EQ(text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("Адрес 1: серийный номер 3125, версия КМ-3040 v2.14"),
                           QStringLiteral("Адрес 2: серийный номер 3126, версия КМ-3040 v2.14"),
                           QStringLiteral("Адрес 3: серийный номер 3127, версия КМ-3040 v2.14")}))
        << text.Shown();

    const CliRun json = Run({QStringLiteral("scan"), QStringLiteral("--format"), QStringLiteral("json")});
    ASSERT_EQ(json.code, 0) << json.Shown();
    EXPECT_TRUE(json.out.startsWith(QStringLiteral("{\"address\":1,\"serial\":3125,"))) << json.Shown();
    // JSON comes as one object a line: three line ends for three controllers, with no array around
    // them.
    EXPECT_EQ(json.out.count(QLatin1Char('\n')), 3) << json.Shown();

    const CliRun metrics = Run({QStringLiteral("scan"), QStringLiteral("--format=prometheus")});
    ASSERT_EQ(metrics.code, 0) << metrics.Shown();
    // The line break in front ties the name to the start of a line, so a mention of the metric
    // inside a comment line does not count.
    EXPECT_TRUE(metrics.out.contains(QStringLiteral("\nheatpilot_controllers_found 3\n"))) << metrics.Shown();
    EXPECT_TRUE(metrics.out.contains(QStringLiteral(
        "heatpilot_controller_info{address=\"2\",serial=\"3126\",version=\"КМ-3040 v2.14\"} 1")))
        << metrics.Shown();
}

TEST_P(CliThroughGateway, StateOfTheControllerAtAddressTwo)
{
    // Each controller gets a setpoint of its own, in tenths of a degree, so an answer from the
    // wrong address shows in the value: address 2 holds 202, which is 20.2.
    for (int address = 1; address <= 3; ++address)
        site_.At(address).With([address](km3040::State &state) {
            state.loops[0].live.setpoint = static_cast<std::int16_t>(200 + address); // 20.1, 20.2, 20.3
        });
    const CliRun text =
        Run({QStringLiteral("--address"), QStringLiteral("2"), QStringLiteral("state"), QStringLiteral("--loop"),
             QStringLiteral("1")});
    ASSERT_EQ(text.code, 0) << text.Shown();
    // Text for people has the decimal comma of the Russian locale; the metrics below must keep the
    // point whatever the locale.
    EXPECT_TRUE(text.out.contains(QStringLiteral("Текущая уставка, °C: 20,2\n"))) << text.Shown();

    // The same options as above, now joined to their values with "=", so both spellings are
    // covered.
    const CliRun metrics = Run({QStringLiteral("--address=2"), QStringLiteral("state"), QStringLiteral("--loop=1"),
                                QStringLiteral("--format=prometheus")});
    ASSERT_EQ(metrics.code, 0) << metrics.Shown();
    EXPECT_TRUE(metrics.out.contains(QStringLiteral(
        "heatpilot_loop_temperature_celsius{address=\"2\",loop=\"1\",sensor=\"setpoint\"} 20.2\n")))
        << metrics.Shown();
}

TEST_P(CliThroughGateway, ArchiveExportWritesThePair)
{
    // The test does not create this directory; the command is given a path that is not there yet.
    const QString out = cli_.Home(QStringLiteral("exports"));
    const CliRun run = Run({QStringLiteral("--address"), QStringLiteral("3"), QStringLiteral("archive"),
                            QStringLiteral("--loop"), QStringLiteral("2"), QStringLiteral("--out"), out});
    ASSERT_EQ(run.code, 0) << run.Shown();
    const QStringList files = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Standard output holds just the names of the written files, one a line, while the record
    // count goes to standard error. That is why the output can be split without filtering.
    ASSERT_EQ(files.size(), 2) << run.Shown();
    EXPECT_TRUE(files[0].contains(QStringLiteral("3127"))) << run.Shown(); // the file names the controller
    EXPECT_TRUE(run.err.contains(QStringLiteral("Записей в архиве: 226"))) << run.Shown();
}

TEST_P(CliThroughGateway, GatewayStoppedDuringTheArchiveReadFailsTheRead)
{
    // Slow blocks keep the read going long enough to pull the gateway from under it.
    site_.At(1).AddFault(CMD_ARCH_BLOCK_RD, {km3040::FaultKind::Delay, 40, km3040::kAlways});
    QProcess process;
    Start(process, {QStringLiteral("--address"), QStringLiteral("1"), QStringLiteral("archive"),
                    QStringLiteral("--loop"), QStringLiteral("2"), QStringLiteral("--out"),
                    cli_.Home(QStringLiteral("exports"))});
    // waitForReadyRead reports on the current read channel only, and the progress is written to
    // standard error. On the default channel the loop below would miss it.
    process.setReadChannel(QProcess::StandardError);
    QString err;
    // Stops at the 10% mark, or when nothing new comes for 20 seconds or the program ends. The
    // assertion after it tells these apart.
    while (!err.contains(QStringLiteral("Чтение архива: 10%")) && process.waitForReadyRead(20000))
        err += QString::fromUtf8(process.readAllStandardError());
    ASSERT_TRUE(err.contains(QStringLiteral("Чтение архива: 10%"))) << err.toStdString();
    site_.StopGateway();
    // Started after the gateway has stopped, so the limit below covers the failing alone and not
    // the slow part of the read before it.
    QElapsedTimer clock;
    clock.start();
    CliRun run = Finish(process);
    // The loop has already drained the start of standard error, so Finish returns only the rest.
    // Joined again, a failed check shows the whole text.
    run.err.prepend(err);
    // A gateway gone is the port failing, named, not a controller that stopped answering.
    EXPECT_EQ(run.code, 3) << run.Shown();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Шлюз %1 закрыл соединение").arg(HostOf(site_.Url())))) << run.Shown();
    // No file name may be printed for an archive that was not read to its end.
    EXPECT_TRUE(run.out.isEmpty()) << run.Shown();
    EXPECT_LT(clock.elapsed(), 10000) << run.Shown(); // within the block's timeouts, not hanging
}

// Runs every TEST_P of the fixture once in each mode, including those further down the file:
// GoogleTest joins tests and instantiations when it starts, not in the order of the source. The
// lambda makes the names end in "/Raw" or "/Rfc2217".
INSTANTIATE_TEST_SUITE_P(Modes, CliThroughGateway, ::testing::Values(Ser2Net::Mode::Raw, Ser2Net::Mode::Rfc2217),
                         [](const auto &info) { return info.param == Ser2Net::Mode::Raw ? "Raw" : "Rfc2217"; });

TEST(CliNetworkPort, NoListenerExitsThreeWithTheReason)
{
    // Nothing in this test listens on the port, so the loopback interface refuses the connection
    // at once rather than letting it time out.
    const int port = gateway::FreeLoopbackPort();
    QProcess process;
    // Started without CliRunner, so the locale is the test's own, and the message is still
    // expected in Russian.
    process.start(QStringLiteral(HEATPILOT_CLI_PATH),
                  {QStringLiteral("--port"), QStringLiteral("tcp://127.0.0.1:%1").arg(port), QStringLiteral("scan")});
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 3) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Шлюз 127.0.0.1:%1 не отвечает: соединение отклонено.").arg(port)))
        << err.toStdString();
}

} // namespace

namespace {

const QStringList kStateAtTwo{QStringLiteral("--address"), QStringLiteral("2"), QStringLiteral("state"),
                              QStringLiteral("--loop"), QStringLiteral("1")};

TEST_P(CliThroughGateway, LostAndDamagedBlocksAreAskedAgain)
{
    // The first block is lost and its repeat arrives damaged: the third asking brings it.
    site_.At(3).AddFault(CMD_ARCH_BLOCK_RD, {km3040::FaultKind::NoAnswer, 0, 1});
    // A count of 1 uses a fault up after one answer, unlike kAlways. Two faults thus cost two
    // askings, and the third gets the block.
    site_.At(3).AddFault(CMD_ARCH_BLOCK_RD, {km3040::FaultKind::BadCrc, 0, 1});
    const CliRun run = Run({QStringLiteral("--address"), QStringLiteral("3"), QStringLiteral("archive"),
                            QStringLiteral("--loop"), QStringLiteral("2"), QStringLiteral("--out"),
                            cli_.Home(QStringLiteral("exports"))});
    ASSERT_EQ(run.code, 0) << run.Shown();
    // The same count as in the undisturbed export: the repeats neither lose records nor add any
    // twice.
    EXPECT_TRUE(run.err.contains(QStringLiteral("Записей в архиве: 226"))) << run.Shown();
}

// Three controllers 150 ms away each way: a cellular router's or a VPN's round trip of 300 ms.
TEST(CliAtSlowSite, LinkDelayLetsStateProfileAndSearchThrough)
{
    // The three fields are the delay each way, whether the gateway echoes, and the words it closes
    // with; nullopt keeps the connection open.
    GatewaySite site(gateway::TestGatewayBehaviour{std::chrono::milliseconds(150), false, std::nullopt});
    const CliRunner cli;
    const CliRun without = cli.Run(site.Url(), kStateAtTwo);
    // Shows that the delay really matters: by default the answer comes too late, and it is the
    // controller that is reported silent, not the gateway.
    EXPECT_NE(without.code, 0) << without.Shown();
    EXPECT_TRUE(without.err.contains(QStringLiteral("Регулятор с адресом 2 не отвечает"))) << without.Shown();

    // 400 ms covers the 300 ms round trip with 100 ms to spare.
    const QStringList delay{QStringLiteral("--link-delay"), QStringLiteral("400")};
    const CliRun state = cli.Run(site.Url(), delay + kStateAtTwo);
    EXPECT_EQ(state.code, 0) << state.Shown();
    const CliRun profile =
        cli.Run(site.Url(), delay + QStringList{QStringLiteral("--address"), QStringLiteral("1"),
                                                QStringLiteral("read-profile"), cli.Home(QStringLiteral("site.ini"))});
    EXPECT_EQ(profile.code, 0) << profile.Shown();
    // The delay adds to each exchange of the search, so it may take four minutes instead of the
    // usual one.
    const CliRun scan = cli.Run(site.Url(), delay + QStringList{QStringLiteral("scan")}, 240000);
    EXPECT_EQ(scan.code, 0) << scan.Shown();
    EXPECT_EQ(scan.out.count(QLatin1Char('\n')), 3) << scan.Shown();
}

TEST(CliAtEchoingSite, StateAndProfileWorkWithoutAnOption)
{
    // With true the gateway sends back what it receives, so the program's own request arrives
    // ahead of the answer and has to be told from it.
    GatewaySite site(gateway::TestGatewayBehaviour{std::chrono::milliseconds(0), true, std::nullopt});
    const CliRunner cli;
    const CliRun state = cli.Run(site.Url(), kStateAtTwo);
    EXPECT_EQ(state.code, 0) << state.Shown();
    EXPECT_TRUE(state.out.contains(QStringLiteral("Текущая уставка, °C:"))) << state.Shown();
    const CliRun profile = cli.Run(site.Url(), {QStringLiteral("--address"), QStringLiteral("1"),
                                                QStringLiteral("read-profile"), cli.Home(QStringLiteral("site.ini"))});
    EXPECT_EQ(profile.code, 0) << profile.Shown();
}

// A gateway that accepts and closes again is a port failure, named with its words; a watcher records
// the failure ("heatpilot_up 0"), never "no controllers".
void ExpectGatewayClosed(const QString &url, const QString &words)
{
    const CliRunner cli;
    // With no words the sentence must end in a full stop right after "соединение"; with words a
    // colon and the words follow.
    const QString named = words.isEmpty()
                              ? QStringLiteral("Шлюз %1 закрыл соединение.").arg(HostOf(url))
                              : QStringLiteral("Шлюз %1 закрыл соединение: %2").arg(HostOf(url), words);
    const CliRun scan = cli.Run(url, {QStringLiteral("scan")});
    EXPECT_EQ(scan.code, 3) << scan.Shown();
    EXPECT_TRUE(scan.err.contains(named)) << scan.Shown();
    const CliRun metrics = cli.Run(url, {QStringLiteral("scan"), QStringLiteral("--format=prometheus")});
    EXPECT_EQ(metrics.code, 3) << metrics.Shown();
    // Metrics are printed although the run fails with code 3, so whoever collects them sees the
    // failure as a value.
    EXPECT_TRUE(metrics.out.contains(QStringLiteral("\nheatpilot_up 0"))) << metrics.Shown();
    // A count of 0 here would read as a working line with no controllers on it.
    EXPECT_FALSE(metrics.out.contains(QStringLiteral("heatpilot_controllers_found"))) << metrics.Shown();
    // A command for one address must blame the gateway as well, not the controller at address 2.
    const CliRun state = cli.Run(url, kStateAtTwo);
    EXPECT_EQ(state.code, 3) << state.Shown();
    EXPECT_TRUE(state.err.contains(named)) << state.Shown();
}

TEST(CliAtBusySite, GatewayThatClosesAtOnceExitsThreeNamingIt)
{
    // The first gateway ends its words with CR LF, and the message is expected without them.
    for (const auto &[said, words] : {std::pair{"Port already in use\r\n", "Port already in use"}, std::pair{"", ""}}) {
        SCOPED_TRACE(said);
        GatewaySite site(gateway::TestGatewayBehaviour{std::chrono::milliseconds(0), false, std::string(said)});
        ExpectGatewayClosed(site.Url(), QString::fromLatin1(words));
    }
}

// Whether a client that connects now is told the port is in use, within a few seconds.
bool GatewaySaysInUse(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval wait{0, 500000};
        ::setsockopt(probe, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::string heard;
        if (::connect(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            char chunk[256];
            for (ssize_t got; (got = ::recv(probe, chunk, sizeof chunk, 0)) > 0;)
                heard.append(chunk, static_cast<std::size_t>(got));
        }
        ::close(probe);
        if (heard.find("Port already in use") != std::string::npos)
            return true;
        QThread::msleep(100);
    }
    return false;
}

TEST(CliAtBusySite, Ser2NetServingAnotherClient)
{
    km3040::Controller controller;
    const km3040::PtyServer server(controller);
    Ser2Net gateway(server.SlavePath(), Ser2Net::Mode::Raw, 115200, 0, false);
    // Another engineer's program holds the gateway. ser2net takes down a connection in its own time (the
    // fixture's own look at the port among them): one that came meanwhile is refused, and connects again.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(gateway.Port()));
    int other = -1;
    bool held = false;
    for (int attempt = 0; attempt < 10 && !held; ++attempt) {
        if (other >= 0)
            ::close(other);
        other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(other, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        held = GatewaySaysInUse(gateway.Port());
    }
    ASSERT_TRUE(held);
    ExpectGatewayClosed(QString::fromStdString(gateway.Url()), QStringLiteral("Port already in use"));
    ::close(other);
}

} // namespace

namespace {

// A line that never pauses (random bytes, frame starts among them): each command ends in the time of
// its exchanges; the search names the busy line at the first address it meets it and asks no more.
TEST(CliAtBabblingSite, CommandsEndInTimeAndTheSearchNamesTheBusyLine)
{
    gateway::TestGatewayBehaviour babbling;
    babbling.babble = true;
    GatewaySite site(babbling);
    const CliRunner cli;
    const struct {
        QStringList command;
        const char *said;
    } cases[] = {{{QStringLiteral("scan")}, "Линия занята посторонним обменом"}, {kStateAtTwo, "не отвечает"}};
    for (const auto &[command, said] : cases) {
        SCOPED_TRACE(command.join(QLatin1Char(' ')).toStdString());
        QElapsedTimer took;
        took.start();
        const CliRun run = cli.Run(site.Url(), command, 20000);
        EXPECT_LT(took.elapsed(), 15000);
        EXPECT_EQ(run.code, 1) << run.Shown();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(said))) << run.Shown();
    }
}

// A search through a slow link takes most of a minute; Ctrl+C ends it between two addresses.
TEST(CliAtSlowSite, InterruptEndsTheSearchWithinASecond)
{
    GatewaySite site(gateway::TestGatewayBehaviour{std::chrono::milliseconds(150), false, std::nullopt});
    const CliRunner cli;
    QProcess scan;
    cli.Start(scan, site.Url(), {QStringLiteral("--link-delay"), QStringLiteral("400"), QStringLiteral("scan")});
    ASSERT_TRUE(scan.waitForStarted());
    QThread::msleep(1500);
    ASSERT_EQ(scan.state(), QProcess::Running);
    QElapsedTimer took;
    took.start();
    ::kill(static_cast<pid_t>(scan.processId()), SIGINT);
    const CliRun run = CliRunner::Finish(scan, 10000);
    EXPECT_LT(took.elapsed(), 1000);
    EXPECT_EQ(run.code, 1) << run.Shown();
}

} // namespace
