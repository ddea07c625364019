// heatpilot-cli through Debian's ser2net in front of three simulated controllers on one line: the
// scan, one controller's state by its address, the archive export, a gateway that goes away during a
// read and a port nobody listens on.
#include "CliRun.h"
#include "GatewaySite.h"
#include "WakeCodes.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using gateway::Ser2Net;

class CliThroughGateway : public ::testing::TestWithParam<Ser2Net::Mode> {
  protected:
    void Start(QProcess &process, const QStringList &arguments) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
        environment.insert(QStringLiteral("HOME"), home_.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(HEATPILOT_CLI_PATH),
                      QStringList{QStringLiteral("--port"), site_.Url()} + arguments);
    }
    static CliRun Finish(QProcess &process) { return FinishCli(process); }
    CliRun Run(const QStringList &arguments) const
    {
        QProcess process;
        Start(process, arguments);
        return Finish(process);
    }

    QTemporaryDir home_;
    GatewaySite site_{GetParam()};
};

TEST_P(CliThroughGateway, ScanListsTheThreeControllersInEveryFormat)
{
    const CliRun text = Run({QStringLiteral("scan")});
    ASSERT_EQ(text.code, 0) << text.Shown();
    EXPECT_EQ(text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("Адрес 1: серийный номер 3125, версия КМ-3040 v2.14"),
                           QStringLiteral("Адрес 2: серийный номер 3126, версия КМ-3040 v2.14"),
                           QStringLiteral("Адрес 3: серийный номер 3127, версия КМ-3040 v2.14")}))
        << text.Shown();

    const CliRun json = Run({QStringLiteral("scan"), QStringLiteral("--format"), QStringLiteral("json")});
    ASSERT_EQ(json.code, 0) << json.Shown();
    EXPECT_TRUE(json.out.startsWith(QStringLiteral("{\"address\":1,\"serial\":3125,"))) << json.Shown();
    EXPECT_EQ(json.out.count(QLatin1Char('\n')), 3) << json.Shown();

    const CliRun metrics = Run({QStringLiteral("scan"), QStringLiteral("--format=prometheus")});
    ASSERT_EQ(metrics.code, 0) << metrics.Shown();
    EXPECT_TRUE(metrics.out.contains(QStringLiteral("\nheatpilot_controllers_found 3\n"))) << metrics.Shown();
    EXPECT_TRUE(metrics.out.contains(QStringLiteral(
        "heatpilot_controller_info{address=\"2\",serial=\"3126\",version=\"КМ-3040 v2.14\"} 1")))
        << metrics.Shown();
}

TEST_P(CliThroughGateway, StateOfTheControllerAtAddressTwo)
{
    for (int address = 1; address <= 3; ++address)
        site_.At(address).With([address](km3040::State &state) {
            state.loops[0].live.setpoint = static_cast<std::int16_t>(200 + address); // 20.1, 20.2, 20.3
        });
    const CliRun text =
        Run({QStringLiteral("--address"), QStringLiteral("2"), QStringLiteral("state"), QStringLiteral("--loop"),
             QStringLiteral("1")});
    ASSERT_EQ(text.code, 0) << text.Shown();
    EXPECT_TRUE(text.out.contains(QStringLiteral("Текущая уставка, °C: 20,2\n"))) << text.Shown();

    const CliRun metrics = Run({QStringLiteral("--address=2"), QStringLiteral("state"), QStringLiteral("--loop=1"),
                                QStringLiteral("--format=prometheus")});
    ASSERT_EQ(metrics.code, 0) << metrics.Shown();
    EXPECT_TRUE(metrics.out.contains(QStringLiteral(
        "heatpilot_loop_temperature_celsius{address=\"2\",loop=\"1\",sensor=\"setpoint\"} 20.2\n")))
        << metrics.Shown();
}

TEST_P(CliThroughGateway, ArchiveExportWritesThePair)
{
    const QString out = home_.filePath(QStringLiteral("exports"));
    const CliRun run = Run({QStringLiteral("--address"), QStringLiteral("3"), QStringLiteral("archive"),
                            QStringLiteral("--loop"), QStringLiteral("2"), QStringLiteral("--out"), out});
    ASSERT_EQ(run.code, 0) << run.Shown();
    const QStringList files = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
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
                    home_.filePath(QStringLiteral("exports"))});
    process.setReadChannel(QProcess::StandardError);
    QString err;
    while (!err.contains(QStringLiteral("Чтение архива: 10%")) && process.waitForReadyRead(20000))
        err += QString::fromUtf8(process.readAllStandardError());
    ASSERT_TRUE(err.contains(QStringLiteral("Чтение архива: 10%"))) << err.toStdString();
    site_.StopGateway();
    QElapsedTimer clock;
    clock.start();
    CliRun run = Finish(process);
    run.err.prepend(err);
    EXPECT_EQ(run.code, 1) << run.Shown();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Ошибка передачи")) || run.err.contains(QStringLiteral("Ошибка приема")))
        << run.Shown();
    EXPECT_TRUE(run.out.isEmpty()) << run.Shown();
    EXPECT_LT(clock.elapsed(), 10000) << run.Shown(); // within the block's timeouts, not hanging
}

INSTANTIATE_TEST_SUITE_P(Modes, CliThroughGateway, ::testing::Values(Ser2Net::Mode::Raw, Ser2Net::Mode::Rfc2217),
                         [](const auto &info) { return info.param == Ser2Net::Mode::Raw ? "Raw" : "Rfc2217"; });

TEST(CliNetworkPort, NoListenerExitsThreeWithTheReason)
{
    const int port = gateway::FreeLoopbackPort();
    QProcess process;
    process.start(QStringLiteral(HEATPILOT_CLI_PATH),
                  {QStringLiteral("--port"), QStringLiteral("tcp://127.0.0.1:%1").arg(port), QStringLiteral("scan")});
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 3) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Шлюз 127.0.0.1:%1 не отвечает: соединение отклонено.").arg(port)))
        << err.toStdString();
}

} // namespace
