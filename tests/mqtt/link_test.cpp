// The agent's MQTT link against Debian's mosquitto on loopback: "online" kept by the broker, the last
// will when the agent is killed, "offline" when it stops, the Home Assistant status taken in, and a
// connection that comes back by itself after the broker was away.
#include "MosquittoBroker.h"
#include "MqttLink.h"

#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using mqtt_test::Broker;
using mqtt_test::Watcher;
using mqtt_test::WaitUntil;

MqttLinkOptions Options(int port, const QByteArray &id)
{
    MqttLinkOptions options;
    options.broker = {QStringLiteral("127.0.0.1"), port};
    options.clientId = id;
    options.statusTopic = "heatpilot/test/" + id + "/status";
    return options;
}

class MqttLinkTest : public ::testing::Test {
  protected:
    QTemporaryDir folder_;
};

TEST_F(MqttLinkTest, KilledAgentLeavesItsWillRetained)
{
    ASSERT_TRUE(folder_.isValid());
    Broker broker(folder_.path());
    ASSERT_TRUE(mqtt_test::Listening(broker.Port())) << broker.Log().toStdString();
    const QByteArray status = "heatpilot/test/killed/status";
    Watcher watcher(broker.Port(), status);

    QProcess agent;
    agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    agent.start(QStringLiteral(HEATPILOT_MQTT_HELPER_PATH),
                {QString::number(broker.Port()), QStringLiteral("killed"), QString::fromUtf8(status)});
    ASSERT_TRUE(agent.waitForStarted(10000));
    EXPECT_FALSE(watcher.WaitFor(status, "online").topic.isEmpty());
    {
        Watcher late(broker.Port(), status); // came after: sees what the broker keeps
        const mqtt_test::Received kept = late.WaitFor(status, "online");
        EXPECT_TRUE(kept.retained);
    }

    agent.kill(); // SIGKILL: no word from the agent, the broker sends its will
    agent.waitForFinished(5000);
    EXPECT_FALSE(watcher.WaitFor(status, "offline").topic.isEmpty());
    Watcher late(broker.Port(), status);
    const mqtt_test::Received kept = late.WaitFor(status, "offline");
    EXPECT_EQ(kept.payload, QByteArray("offline"));
    EXPECT_TRUE(kept.retained);
}

TEST_F(MqttLinkTest, PublishesSubscribesAndSaysOfflineWhenStopped)
{
    ASSERT_TRUE(folder_.isValid());
    Broker broker(folder_.path());
    Watcher watcher(broker.Port(), "heatpilot/#");
    std::mutex mutex;
    std::vector<QByteArray> homeAssistant;
    {
        MqttLink link(Options(broker.Port(), "stops"));
        link.Subscribe("homeassistant/status", [&](const QByteArray &topic, const QByteArray &payload) {
            std::lock_guard lock(mutex);
            homeAssistant.push_back(topic + " " + payload);
        });
        QString error;
        ASSERT_TRUE(link.Start(&error)) << error.toStdString();
        ASSERT_TRUE(WaitUntil([&] { return link.Connected(); }, 10000));
        EXPECT_TRUE(link.Publish("heatpilot/test/stops/1/t", "21.5", 0, false));
        EXPECT_TRUE(link.Publish("heatpilot/test/stops/1/u", "7", 1, true));
        EXPECT_FALSE(link.Publish("heatpilot/+/bad", "x", 0, false)); // a wildcard is no topic to publish
        EXPECT_FALSE(link.Publish("heatpilot/test/q", "x", 3, false));
        EXPECT_FALSE(watcher.WaitFor("heatpilot/test/stops/1/t", "21.5").topic.isEmpty());
        EXPECT_FALSE(watcher.WaitFor("heatpilot/test/stops/1/u", "7").topic.isEmpty());

        Watcher homeAssistantSide(broker.Port(), "nothing/here");
        ASSERT_TRUE(homeAssistantSide.Publish("homeassistant/status", "online"));
        EXPECT_TRUE(WaitUntil(
            [&] {
                std::lock_guard lock(mutex);
                return !homeAssistant.empty();
            },
            10000));
    }
    EXPECT_FALSE(watcher.WaitFor("heatpilot/test/stops/status", "offline").topic.isEmpty());
    // Said by the link itself on a clean disconnect, not left to its will.
    const QString log = broker.Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Client stops disconnected"))) << log.toStdString();
    std::lock_guard lock(mutex);
    EXPECT_EQ(homeAssistant, std::vector<QByteArray>{"homeassistant/status online"});
}

TEST_F(MqttLinkTest, ComesBackAfterTheBrokerWasAway)
{
    ASSERT_TRUE(folder_.isValid());
    Broker broker(folder_.path());
    broker.Stop(); // not up yet when the agent starts
    std::atomic<int> connects{0};
    MqttLink link(Options(broker.Port(), "returns"));
    link.OnConnected([&] {
        ++connects;
        link.Publish("heatpilot/test/returns/discovery", QByteArray::number(connects.load()), 1, true);
    });
    QString error;
    ASSERT_TRUE(link.Start(&error)) << error.toStdString();
    EXPECT_TRUE(WaitUntil([&] { return !link.Problem().isEmpty(); }, 5000)); // connection refused
    EXPECT_FALSE(link.Connected());
    EXPECT_FALSE(link.Publish("heatpilot/test/returns/v", "1", 0, false)); // nothing kept while away

    ASSERT_TRUE(broker.Start());
    ASSERT_TRUE(WaitUntil([&] { return connects == 1; }, 40000));
    broker.Stop();
    ASSERT_TRUE(WaitUntil([&] { return !link.Connected(); }, 10000));
    ASSERT_TRUE(broker.Start());
    ASSERT_TRUE(WaitUntil([&] { return connects == 2; }, 40000)) << broker.Log().toStdString();

    // The broker keeps nothing across its restart: what it holds now the link sent again on its own.
    Watcher watcher(broker.Port(), "heatpilot/test/returns/#");
    EXPECT_TRUE(watcher.WaitFor("heatpilot/test/returns/status", "online").retained);
    EXPECT_TRUE(watcher.WaitFor("heatpilot/test/returns/discovery", "2").retained);
}

TEST_F(MqttLinkTest, LogsInWithItsPassword)
{
    ASSERT_TRUE(folder_.isValid());
    const QString passwords = folder_.filePath(QStringLiteral("passwords"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("mosquitto_passwd"),
                                {QStringLiteral("-b"), QStringLiteral("-c"), passwords, QStringLiteral("agent"),
                                  QStringLiteral("s3cret-pass")}),
              0);
    Broker broker(folder_.path(), "allow_anonymous false\npassword_file " + passwords.toUtf8() + "\n");
    const struct {
        QByteArray password;
        bool connects;
    } cases[] = {{"s3cret-pass", true}, {"wrong", false}, {"", false}};
    int n = 0;
    for (const auto &c : cases) {
        MqttLinkOptions options = Options(broker.Port(), "login-" + QByteArray::number(++n));
        options.login = MqttLogin{"agent", c.password};
        MqttLink link(options);
        QString error;
        ASSERT_TRUE(link.Start(&error)) << error.toStdString();
        EXPECT_EQ(WaitUntil([&] { return link.Connected(); }, c.connects ? 10000 : 1500), c.connects)
            << c.password.toStdString();
        EXPECT_FALSE(link.BrokerName().contains(QStringLiteral("s3cret")));
        if (c.connects)
            EXPECT_TRUE(link.Problem().isEmpty()) << link.Problem().toStdString();
        else
            EXPECT_TRUE(WaitUntil([&] { return !link.Problem().isEmpty(); }, 5000));
        EXPECT_FALSE(link.Problem().contains(QStringLiteral("s3cret")));
    }
    EXPECT_FALSE(broker.Log().contains(QStringLiteral("s3cret"))) << "the password reached the broker's log";
}

TEST_F(MqttLinkTest, RefusesUnusableOptions)
{
    for (const QByteArray &status : {QByteArray(), QByteArray("a/+/status"), QByteArray("a/#")}) {
        MqttLinkOptions options = Options(1883, "refused");
        options.statusTopic = status;
        MqttLink link(options);
        QString error;
        EXPECT_FALSE(link.Start(&error)) << status.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("127.0.0.1:1883"))) << error.toStdString();
    }
    MqttLinkOptions options = Options(1883, "");
    MqttLink link(options);
    EXPECT_FALSE(link.Start(nullptr));
}

} // namespace
