// The site agent sharing its lines, against simulated controllers paced like a 115200-baud line:
//   freshness  the largest age of a controller's last success (from /metrics, every 200 ms) while serve
//              harvests 8 full controllers with Poll=1 (target: at most 2 s);
//   harvest    heatpilot-cli harvest of a site of 4 lines x 8 controllers against its longest line
//              alone (target: at most 1.2 times);
//   exchange   a CMD_SN_RD round trip through the agent's share against the same through Debian's
//              ser2net (raw, its default settings) on the same line (target: at most 1.1 times).
// Usage: agent_share_bench [freshness|harvest|exchange]... (all three without an argument).
#include "SharedSite.h"
#include "WakeCodes.h"
#include "wake_codec.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <cstdio>

namespace {

using shared_site::SharedSite;

double Now()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void Freshness()
{
    constexpr int kControllers = 8;
    SharedSite site(kControllers, 1);
    QStringList addresses;
    for (int i = 1; i <= kControllers; ++i)
        addresses << QString::number(i);
    site.WriteSite(QStringLiteral("[Line]\r\nPort=%1\r\nAddresses=%2\r\nPoll=1\r\nHarvest=3600\r\n")
                       .arg(site.LinePath(), addresses.join(QLatin1Char(','))));
    const double started = Now();
    if (!site.Start({QStringLiteral("--store"), QDir(site.Folder()).filePath(QStringLiteral("store"))})) {
        std::printf("freshness: the agent did not see every controller up\n");
        return;
    }
    static const QRegularExpression success(QStringLiteral("^heatpilot_last_success_timestamp_seconds\\{.*\\} (\\S+)$"),
                                            QRegularExpression::MultilineOption);
    double oldest = 0;
    const QString last = QStringLiteral("адрес %1: регулятор").arg(kControllers);
    while (!site.Said().contains(last) && Now() - started < 600) {
        const QByteArray metrics = site.Metrics();
        const double now = Now();
        for (auto match = success.globalMatch(QString::fromUtf8(metrics)); match.hasNext();)
            oldest = std::max(oldest, now - match.next().captured(1).toDouble());
        QThread::msleep(200);
    }
    std::printf("freshness: harvest of %d controllers took %.1f s; the oldest last success seen %.2f s (Poll=1)\n",
                kControllers, Now() - started, oldest);
}

double HarvestSeconds(SharedSite &site, const QString &store, const QStringList &more)
{
    const double started = Now();
    const CliRun run = site.Cli(QStringList{QStringLiteral("harvest"), QStringLiteral("--site"), site.SitePath(),
                                            QStringLiteral("--store"), store} +
                                more);
    if (run.code != 0)
        std::printf("harvest failed: %s\n", run.Shown().c_str());
    return Now() - started;
}

void SiteHarvest()
{
    constexpr int kLines = 4, kControllers = 8;
    std::vector<std::unique_ptr<SharedSite>> lines;
    QString site;
    for (int line = 0; line < kLines; ++line) {
        auto &shared = *lines.emplace_back(std::make_unique<SharedSite>(kControllers, 30));
        QStringList addresses;
        for (int i = 1; i <= kControllers; ++i) {
            addresses << QString::number(i);
            shared.At(i).With([=](km3040::State &state) { state.serial = static_cast<std::uint16_t>(5000 + line * 100 + i); });
        }
        site += QStringLiteral("[Line %1]\r\nPort=%2\r\nAddresses=%3\r\n")
                    .arg(line + 1)
                    .arg(shared.LinePath(), addresses.join(QLatin1Char(',')));
    }
    SharedSite &first = *lines.front();
    first.WriteSite(site);
    const double one = HarvestSeconds(first, QDir(first.Folder()).filePath(QStringLiteral("one")),
                                      {QStringLiteral("--line"), QStringLiteral("Line 1")});
    const double all = HarvestSeconds(first, QDir(first.Folder()).filePath(QStringLiteral("all")), {});
    std::printf("harvest: %d lines x %d controllers %.1f s, one line %.1f s: %.2f x\n", kLines, kControllers, all,
                one, all / one);
}

// Seconds per CMD_SN_RD round trip to address 1 through the gateway on the port, over the count.
double RoundTripSeconds(int port, int count)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket.waitForConnected(3000))
        return -1;
    std::uint8_t frame[WAKE_MAX_FRAME];
    const std::size_t size = wake_encode(1, CMD_SN_RD, 0, nullptr, frame);
    QElapsedTimer took;
    took.start();
    for (int i = 0; i < count; ++i) {
        socket.write(reinterpret_cast<const char *>(frame), static_cast<qint64>(size));
        QByteArray answer;
        // FEND, address, command, length, two data bytes and the CRC, none of them escaped here.
        while (answer.size() < 7 && socket.waitForReadyRead(2000))
            answer += socket.readAll();
        if (answer.size() < 7)
            return -1;
    }
    return static_cast<double>(took.nsecsElapsed()) / 1e9 / count;
}

void Exchange()
{
    constexpr int kCount = 300;
    SharedSite site(1, 30);
    if (!site.Start()) {
        std::printf("exchange: the agent did not start\n");
        return;
    }
    RoundTripSeconds(site.SharePort(), 20); // warm up
    const double shared = RoundTripSeconds(site.SharePort(), kCount);
    site.Stop();
    gateway::Ser2Net ser2net(site.LinePath().toStdString(), gateway::Ser2Net::Mode::Raw);
    RoundTripSeconds(ser2net.Port(), 20);
    const double direct = RoundTripSeconds(ser2net.Port(), kCount);
    std::printf("exchange: through the share %.2f ms, through ser2net %.2f ms: %.2f x\n", shared * 1000,
                direct * 1000, shared / direct);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList figures = QCoreApplication::arguments().mid(1);
    if (figures.isEmpty())
        figures = {QStringLiteral("freshness"), QStringLiteral("harvest"), QStringLiteral("exchange")};
    for (const QString &figure : figures) {
        if (figure == QLatin1String("freshness"))
            Freshness();
        else if (figure == QLatin1String("harvest"))
            SiteHarvest();
        else if (figure == QLatin1String("exchange"))
            Exchange();
        else
            std::printf("unknown figure %s\n", qPrintable(figure));
        std::fflush(stdout);
    }
    return 0;
}
