// heatpilot-cli serve publishing to Debian's mosquitto on loopback, over two simulated controllers on a
// pseudo-terminal: Home Assistant's discovery and the values arrive, a controller that stops answering
// goes offline, the agent's will goes out when it is killed, a broker that went away is reconnected
// without a restart, Home Assistant's "online" brings the discovery again, and nothing the broker
// carries reaches a controller.
#include "CliRun.h"
#include "MosquittoBroker.h"
#include "SimulatedLine.h"
#include "km3040/Controller.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

using mqtt_test::Broker;
using mqtt_test::Received;
using mqtt_test::WaitUntil;
using mqtt_test::Watcher;

// The site file has no Name=: the topics take its base name.
const QByteArray kSite = "heatpilot/boiler";

class MqttAgent : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }
    ~MqttAgent() override
    {
        if (serve_.state() != QProcess::NotRunning) {
            serve_.kill();
            serve_.waitForFinished(10000);
        }
    }
    QString WriteSite(const QByteArray &siteSection = {}) const
    {
        const QString path = folder_.filePath(QStringLiteral("boiler.ini"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(siteSection + "[Line]\r\nPort=" + QByteArray::fromStdString(line_.SlavePath()) +
                   "\r\nAddresses=1,2\r\nPoll=1\r\nHarvest=0\r\n");
        return path;
    }
    static void Prepare(QProcess &process, const QString &home)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
        environment.insert(QStringLiteral("HOME"), home);
        environment.remove(QStringLiteral("HEATPILOT_MQTT_USER"));
        process.setProcessEnvironment(environment);
    }
    void Serve(int brokerPort)
    {
        Prepare(serve_, folder_.path());
        serve_.start(QStringLiteral(HEATPILOT_CLI_PATH),
                     {QStringLiteral("serve"), QStringLiteral("--listen"),
                      QStringLiteral("127.0.0.1:%1").arg(gateway::FreeLoopbackPort()),
                      QStringLiteral("--site"), WriteSite(), QStringLiteral("--mqtt"),
                      QStringLiteral("mqtt://127.0.0.1:%1").arg(brokerPort)});
        ASSERT_TRUE(serve_.waitForStarted(10000));
    }
    std::string Said() { return serve_.readAllStandardError().toStdString(); }
    // Every controller was only read: no command that writes or controls went out on the line.
    void ExpectOnlyReads()
    {
        for (int address = 1; address <= line_.Count(); ++address)
            for (const km3040::Request &request : line_.At(address).Requests())
                EXPECT_TRUE(std::string(km3040::CommandName(request.command)).ends_with("_RD"))
                    << "controller " << address << " was sent " << km3040::CommandName(request.command);
    }

    QTemporaryDir folder_;
    SimulatedLine line_{2};
    QProcess serve_;
};

QJsonObject Json(const Received &message)
{
    return QJsonDocument::fromJson(message.payload).object();
}

// The discovery config of a sensor of controller 3125's first loop, by the end of its state topic.
Received Discovery(const Watcher &watcher, const QByteArray &field)
{
    for (const Received &message : watcher.Messages())
        if (message.topic.startsWith("homeassistant/sensor/") && message.topic.endsWith("/config") &&
            Json(message)[QStringLiteral("state_topic")].toString().toUtf8() == kSite + "/3125/1/" + field)
            return message;
    return {};
}

bool Came(const Received &message)
{
    return !message.topic.isEmpty();
}

bool Has(const Watcher &watcher, const QByteArray &topic)
{
    for (const Received &message : watcher.Messages())
        if (message.topic == topic)
            return true;
    return false;
}

TEST_F(MqttAgent, HomeAssistantFindsEachControllerWithItsValuesAndAvailability)
{
    Broker broker(folder_.path());
    Watcher watcher(broker.Port(), "#");
    Serve(broker.Port());
    EXPECT_TRUE(Came(watcher.WaitFor(kSite + "/status", "online", 30000))) << Said();
    EXPECT_TRUE(Came(watcher.WaitFor(kSite + "/3125/status", "online", 30000))) << Said();
    EXPECT_TRUE(Came(watcher.WaitFor(kSite + "/3126/status", "online", 30000))) << Said();
    ASSERT_TRUE(WaitUntil([&] { return Has(watcher, kSite + "/3125/1/mode"); }, 10000));

    // Kept by the broker for a Home Assistant that subscribes later.
    {
        Watcher late(broker.Port(), "#");
        EXPECT_TRUE(late.WaitFor(kSite + "/status", "online").retained);
        EXPECT_TRUE(late.WaitFor(kSite + "/3125/status", "online").retained);
        EXPECT_TRUE(WaitUntil([&] { return Discovery(late, "mode").retained; }, 10000));
    }
    const Received mode = Discovery(watcher, "mode");
    ASSERT_FALSE(mode.topic.isEmpty());
    const QJsonObject config = Json(mode);
    EXPECT_EQ(config[QStringLiteral("unique_id")].toString(), QStringLiteral("heatpilot-boiler-3125-1-mode"));
    EXPECT_EQ(config[QStringLiteral("availability_mode")].toString(), QStringLiteral("all"));
    const QJsonArray availability = config[QStringLiteral("availability")].toArray();
    ASSERT_EQ(availability.size(), 2);
    EXPECT_EQ(availability[0].toObject()[QStringLiteral("topic")].toString().toUtf8(), kSite + "/status");
    EXPECT_EQ(availability[1].toObject()[QStringLiteral("topic")].toString().toUtf8(),
              kSite + "/3125/status");
    const QJsonObject device = config[QStringLiteral("device")].toObject();
    EXPECT_FALSE(device.isEmpty());
    EXPECT_TRUE(device[QStringLiteral("name")].toString().contains(QStringLiteral("3125")));
    EXPECT_FALSE(config.contains(QStringLiteral("device_class")));

    // A temperature with its unit and class; the value on its topic, a number in the C locale.
    Received temperature;
    for (const char *field : {"supply_water", "supply_air", "hot_water"})
        if (temperature = Discovery(watcher, field); !temperature.topic.isEmpty())
            break;
    ASSERT_FALSE(temperature.topic.isEmpty());
    EXPECT_EQ(Json(temperature)[QStringLiteral("device_class")].toString(), QStringLiteral("temperature"));
    EXPECT_EQ(Json(temperature)[QStringLiteral("unit_of_measurement")].toString(), QString::fromUtf8("°C"));
    const QByteArray valueTopic = Json(temperature)[QStringLiteral("state_topic")].toString().toUtf8();
    ASSERT_TRUE(WaitUntil([&] { return Has(watcher, valueTopic); }, 10000));
    for (const Received &message : watcher.Messages())
        if (message.topic == valueTopic) {
            bool number = false;
            message.payload.toDouble(&number);
            EXPECT_TRUE(number || message.payload == "None") << message.payload.toStdString();
            EXPECT_FALSE(message.payload.contains(','));
        }

    // A controller that stops answering goes offline, the other stays online.
    line_.At(2).AddFaultForAll({km3040::FaultKind::NoAnswer, 0, km3040::kAlways});
    EXPECT_TRUE(Came(watcher.WaitFor(kSite + "/3126/status", "offline", 30000))) << Said();

    // Home Assistant started again: the discovery goes out again, to those subscribed already.
    ASSERT_TRUE(watcher.Publish("homeassistant/status", "online"));
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const Received &message : watcher.Messages())
                if (message.topic == mode.topic && !message.retained)
                    return true;
            return false;
        },
        10000))
        << Said();

    // What anyone publishes under the agent's topics never reaches a controller.
    ASSERT_TRUE(watcher.Publish(kSite + "/3125/1/mode/set", "3"));
    ASSERT_TRUE(watcher.Publish(kSite + "/3125/1/mode", "3"));
    QThread::msleep(2500);
    ExpectOnlyReads();
}

TEST_F(MqttAgent, KilledAgentLeavesItsWillAndABrokerBackIsServedWithoutARestart)
{
    Broker broker(folder_.path());
    Serve(broker.Port());
    {
        Watcher watcher(broker.Port(), kSite + "/#");
        ASSERT_TRUE(Came(watcher.WaitFor(kSite + "/3125/status", "online", 30000))) << Said();
    }

    // The broker keeps nothing on disk: after its return only the agent can bring the topics back.
    broker.Stop();
    QThread::msleep(1500);
    ASSERT_TRUE(broker.Start()) << broker.Log().toStdString();
    Watcher again(broker.Port(), "#");
    EXPECT_TRUE(Came(again.WaitFor(kSite + "/status", "online", 40000))) << Said();
    EXPECT_TRUE(Came(again.WaitFor(kSite + "/3125/status", "online", 10000))) << Said();
    EXPECT_TRUE(WaitUntil([&] { return !Discovery(again, "mode").topic.isEmpty(); }, 10000));
    EXPECT_EQ(serve_.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(serve_.processId()), SIGKILL);
    serve_.waitForFinished(10000);
    EXPECT_TRUE(Came(again.WaitFor(kSite + "/status", "offline", 60000))) << broker.Log().toStdString();
    Watcher late(broker.Port(), kSite + "/status");
    EXPECT_TRUE(late.WaitFor(kSite + "/status", "offline").retained);
}

TEST_F(MqttAgent, StoppedAgentSaysOffline)
{
    Broker broker(folder_.path());
    Watcher watcher(broker.Port(), kSite + "/status");
    Serve(broker.Port());
    ASSERT_TRUE(Came(watcher.WaitFor(kSite + "/status", "online", 30000))) << Said();
    serve_.terminate();
    const CliRun run = FinishCli(serve_, 30000);
    EXPECT_EQ(run.code, 0) << run.Shown();
    EXPECT_TRUE(Came(watcher.WaitFor(kSite + "/status", "offline")));
}

// A broker's address that cannot be used is refused before anything is polled, naming where it came from.
TEST_F(MqttAgent, BadBrokerAddressIsRefused)
{
    struct Case {
        QStringList options;
        QByteArray siteSection;
        int code;
        QString said;
    };
    const std::vector<Case> cases{
        {{QStringLiteral("--mqtt"), QStringLiteral("http://127.0.0.1:1883")},
         {},
         2,
         QStringLiteral("--mqtt")},
        {{QStringLiteral("--mqtt"), QStringLiteral("mqtt://user:secret@127.0.0.1")},
         {},
         2,
         QStringLiteral("--mqtt")},
        {{}, "[Site]\r\nMQTT=mqtt://127.0.0.1:99999\r\n", 4, QStringLiteral("MQTT")},
    };
    for (const Case &each : cases) {
        QProcess process;
        Prepare(process, folder_.path());
        process.start(QStringLiteral(HEATPILOT_CLI_PATH),
                      QStringList{QStringLiteral("serve"), QStringLiteral("--listen"),
                                  QStringLiteral("127.0.0.1:%1").arg(gateway::FreeLoopbackPort()),
                                  QStringLiteral("--site"), WriteSite(each.siteSection)} +
                          each.options);
        const CliRun run = FinishCli(process, 30000);
        EXPECT_EQ(run.code, each.code) << run.Shown();
        EXPECT_TRUE(run.err.contains(each.said)) << run.Shown();
        EXPECT_FALSE(run.err.contains(QStringLiteral("secret"))) << run.Shown();
    }
    ExpectOnlyReads();
    for (int address = 1; address <= line_.Count(); ++address)
        EXPECT_TRUE(line_.At(address).Requests().empty()) << "controller " << address << " was polled";
}

} // namespace
