// The broker's URL, the agent's topics and the Home Assistant discovery payloads, without a broker.
#include "MqttDiscovery.h"
#include "MqttLink.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

namespace {

TEST(MqttLinkBuild, WithoutLibmosquittoTheLinkRefusesToStart)
{
    EXPECT_EQ(MqttAvailable(), bool(HEATPILOT_MQTT_BUILT));
    if (MqttAvailable())
        return;
    MqttLink link(MqttLinkOptions{{QStringLiteral("127.0.0.1"), 1883}, "agent", "heatpilot/s/status", {}, 30});
    QString error;
    EXPECT_FALSE(link.Start(&error));
    EXPECT_EQ(error, MqttUnavailableText());
    EXPECT_FALSE(link.Publish("heatpilot/s/x", "1", 0, false));
}

TEST(MqttUrl, AcceptsHostAndPort)
{
    const struct {
        const char *url;
        const char *host;
        int port;
    } cases[] = {
        {"mqtt://broker.example:1884", "broker.example", 1884},
        {"mqtt://127.0.0.1", "127.0.0.1", 1883},
        {"MQTT://broker/", "broker", 1883},
        {"mqtt://[::1]:65535", "::1", 65535},
        {"mqtt://h-1.lan:1", "h-1.lan", 1},
    };
    for (const auto &c : cases) {
        const MqttBrokerParse parsed = ParseMqttUrl(QString::fromUtf8(c.url));
        ASSERT_TRUE(parsed.broker) << c.url << ": " << parsed.error.toStdString();
        EXPECT_EQ(parsed.broker->host, QString::fromUtf8(c.host)) << c.url;
        EXPECT_EQ(parsed.broker->port, c.port) << c.url;
        EXPECT_TRUE(parsed.error.isEmpty());
    }
}

TEST(MqttUrl, RefusesAnythingElse)
{
    const char *refused[] = {
        "",
        "broker:1883",                      // no scheme
        "tcp://broker:1883",                // another scheme
        "mqtts://broker:8883",              // TLS is not built
        "mqtt://",                          // no host
        "mqtt://broker:0",                  // port out of range
        "mqtt://broker:65536",
        "mqtt://broker:000001883",
        "mqtt://broker:",                   // empty port
        "mqtt://broker:-1",
        "mqtt://broker:18x3",
        "mqtt://user:secret@broker:1883",   // a login in argv
        "mqtt://broker:1883/heatpilot",     // a path
        "mqtt://broker:1883?x=1",           // a query
        "mqtt://broker:1883#top",           // a fragment
        "mqtt://bro ker:1883",              // not a host name
        "mqtt://-broker:1883",
        "mqtt://broker..lan:1883",
        "mqtt://[zz::1]:1883",              // not an IPv6 address
        "mqtt://::1:1883",                  // IPv6 without brackets
        "mqtt://broker:1883\n",
    };
    for (const char *url : refused) {
        const MqttBrokerParse parsed = ParseMqttUrl(QString::fromUtf8(url));
        EXPECT_FALSE(parsed.broker) << url;
        EXPECT_FALSE(parsed.error.isEmpty()) << url;
    }
    EXPECT_TRUE(ParseMqttUrl(QStringLiteral("mqtts://broker:8883")).error.contains(QStringLiteral("mqtts://")));
    // The password is not repeated in the message.
    EXPECT_FALSE(ParseMqttUrl(QStringLiteral("mqtt://user:secret@broker")).error.contains(QStringLiteral("secret")));
}

TEST(MqttLogin, PasswordFromTheFirstLineOfItsFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const struct {
        QByteArray content; // none: no file
        QByteArray password; // empty: refused
    } cases[] = {
        {"pass word\r\nsecond line\n", "pass word"},
        {"p\n", "p"},
        {"last", "last"},
        {"", ""},
        {"\nsecret-on-line-2\n", ""},
        {QByteArray("a\0b\n", 4), ""},
        {QByteArray(5000, 'x'), ""},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString path = folder.filePath(QStringLiteral("password%1").arg(++n));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        const MqttLoginRead read = ReadMqttLogin("agent", path);
        if (c.password.isEmpty()) {
            EXPECT_FALSE(read.login) << n;
            EXPECT_TRUE(read.error.contains(path)) << n;
            EXPECT_FALSE(read.error.contains(QStringLiteral("secret"))) << n;
        } else {
            ASSERT_TRUE(read.login) << n << read.error.toStdString();
            EXPECT_EQ(read.login->user, QByteArray("agent"));
            EXPECT_EQ(read.login->password, c.password) << n;
        }
    }
    const MqttLoginRead missing = ReadMqttLogin("agent", folder.filePath(QStringLiteral("none")));
    EXPECT_FALSE(missing.login);
    EXPECT_FALSE(missing.error.isEmpty());
}

TEST(MqttLogin, FromTheEnvironment)
{
    const char *names[] = {"HEATPILOT_MQTT_USER", "HEATPILOT_MQTT_PASSWORD", "HEATPILOT_MQTT_PASSWORD_FILE"};
    for (const char *name : names)
        qunsetenv(name);
    EXPECT_FALSE(MqttLoginFromEnvironment().login);
    EXPECT_TRUE(MqttLoginFromEnvironment().error.isEmpty());
    qputenv("HEATPILOT_MQTT_PASSWORD", "secret");
    EXPECT_FALSE(MqttLoginFromEnvironment().login); // a password without a user
    EXPECT_FALSE(MqttLoginFromEnvironment().error.contains(QStringLiteral("secret")));
    qputenv("HEATPILOT_MQTT_USER", "agent");
    const MqttLoginRead read = MqttLoginFromEnvironment();
    ASSERT_TRUE(read.login);
    EXPECT_EQ(read.login->password, QByteArray("secret"));
    for (const char *name : names)
        qunsetenv(name);
}

TEST(MqttTopics, SegmentsCannotChangeTheTopic)
{
    const struct {
        QString text;
        QString segment;
    } cases[] = {
        {QStringLiteral("Котельная №2"), QStringLiteral("Котельная №2")},
        {QStringLiteral("a/b"), QStringLiteral("a_b")},
        {QStringLiteral("a+b#"), QStringLiteral("a_b_")},
        {QStringLiteral("$SYS"), QStringLiteral("_SYS")},
        {QString(QChar(0)) + QStringLiteral("x\n"), QStringLiteral("_x_")},
        {QString(), QStringLiteral("_")},
        {QString(100, QLatin1Char('x')), QString(64, QLatin1Char('x'))},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TopicSegment(c.text), c.segment) << c.text.toStdString();
    // A cut never leaves half of a character outside the basic plane.
    const QString emoji = QString(63, QLatin1Char('x')) + QString::fromUtf8("\xF0\x9F\x94\xA5");
    EXPECT_EQ(TopicSegment(emoji), QString(63, QLatin1Char('x')));

    EXPECT_EQ(AgentStatusTopic(QStringLiteral("North/1")), QByteArray("heatpilot/North_1/status"));
    EXPECT_EQ(ControllerStatusTopic(QStringLiteral("s"), QStringLiteral("12#4")), QByteArray("heatpilot/s/12_4/status"));
    EXPECT_EQ(ValueTopic(QStringLiteral("s"), QStringLiteral("1234"), 2, QStringLiteral("t_supply")),
              QByteArray("heatpilot/s/1234/2/t_supply"));
}

TEST(MqttTopics, IdentifierPartsAreDistinctAndPlain)
{
    const QString texts[] = {QStringLiteral("a_b"), QStringLiteral("a-b"), QStringLiteral("a b"), QStringLiteral("a_2Db"),
                             QStringLiteral("Котельная"), QStringLiteral("Котельнаяя"), QStringLiteral(""),
                             QStringLiteral("_")};
    std::set<QString> seen;
    for (const QString &text : texts) {
        const QString part = IdentifierPart(text);
        EXPECT_TRUE(seen.insert(part).second) << text.toStdString() << " -> " << part.toStdString();
        for (const QChar c : part)
            EXPECT_TRUE((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_'))
                << part.toStdString();
    }
    EXPECT_EQ(IdentifierPart(QStringLiteral("Ab9")), QStringLiteral("Ab9"));
    EXPECT_EQ(IdentifierPart(QStringLiteral("a-b")), QStringLiteral("a_2Db"));
}

QJsonObject Payload(const DiscoveryMessage &message)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(message.payload, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << message.payload.toStdString();
    return document.object();
}

TEST(MqttDiscovery, SensorConfigField_by_field)
{
    DiscoveryController controller;
    controller.serial = QStringLiteral("10234");
    controller.version = QStringLiteral("3.12");
    controller.name = QStringLiteral("Котельная: КМ-3040 №10234");
    controller.manufacturer = QStringLiteral("Maker");
    const std::vector<DiscoveryMessage> messages = SensorDiscovery(
        QStringLiteral("North site"), controller, 1,
        {DiscoverySensor::Temperature(QStringLiteral("t_supply"), QStringLiteral("Контур 1: T подачи")),
         DiscoverySensor::Percent(QStringLiteral("valve"), QStringLiteral("Клапан")),
         DiscoverySensor::Plain(QStringLiteral("mode"), QStringLiteral("Режим")), DiscoverySensor{}});
    ASSERT_EQ(messages.size(), 3u); // the sensor without a field is left out

    EXPECT_EQ(messages[0].topic, QByteArray("homeassistant/sensor/heatpilot-North_20site-10234/1-t_5Fsupply/config"));
    const QJsonObject config = Payload(messages[0]);
    EXPECT_EQ(config.value(QStringLiteral("name")).toString(), QStringLiteral("Контур 1: T подачи"));
    EXPECT_EQ(config.value(QStringLiteral("unique_id")).toString(), QStringLiteral("heatpilot-North_20site-10234-1-t_5Fsupply"));
    EXPECT_EQ(config.value(QStringLiteral("state_topic")).toString(), QStringLiteral("heatpilot/North site/10234/1/t_supply"));
    EXPECT_EQ(config.value(QStringLiteral("unit_of_measurement")).toString(), QStringLiteral("°C"));
    EXPECT_EQ(config.value(QStringLiteral("device_class")).toString(), QStringLiteral("temperature"));
    EXPECT_EQ(config.value(QStringLiteral("state_class")).toString(), QStringLiteral("measurement"));
    EXPECT_FALSE(config.contains(QStringLiteral("availability_topic"))); // not together with availability
    EXPECT_EQ(config.value(QStringLiteral("availability_mode")).toString(), QStringLiteral("all"));
    const QJsonArray availability = config.value(QStringLiteral("availability")).toArray();
    ASSERT_EQ(availability.size(), 2);
    const QString topics[] = {QStringLiteral("heatpilot/North site/status"), QStringLiteral("heatpilot/North site/10234/status")};
    for (int i = 0; i < 2; ++i) {
        const QJsonObject entry = availability[i].toObject();
        EXPECT_EQ(entry.value(QStringLiteral("topic")).toString(), topics[i]);
        EXPECT_EQ(entry.value(QStringLiteral("payload_available")).toString(), QStringLiteral("online"));
        EXPECT_EQ(entry.value(QStringLiteral("payload_not_available")).toString(), QStringLiteral("offline"));
    }
    const QJsonObject device = config.value(QStringLiteral("device")).toObject();
    EXPECT_EQ(device.value(QStringLiteral("identifiers")).toArray(), QJsonArray{QStringLiteral("heatpilot-North_20site-10234")});
    EXPECT_EQ(device.value(QStringLiteral("name")).toString(), controller.name);
    EXPECT_EQ(device.value(QStringLiteral("model")).toString(), QStringLiteral("КМ-3040"));
    EXPECT_EQ(device.value(QStringLiteral("manufacturer")).toString(), QStringLiteral("Maker"));
    EXPECT_EQ(device.value(QStringLiteral("sw_version")).toString(), QStringLiteral("3.12"));
    EXPECT_EQ(device.value(QStringLiteral("serial_number")).toString(), QStringLiteral("10234"));

    const QJsonObject valve = Payload(messages[1]);
    EXPECT_EQ(valve.value(QStringLiteral("unit_of_measurement")).toString(), QStringLiteral("%"));
    EXPECT_FALSE(valve.contains(QStringLiteral("device_class")));
    EXPECT_EQ(valve.value(QStringLiteral("device")).toObject(), device); // one device per controller
    const QJsonObject mode = Payload(messages[2]);
    for (const char *key : {"unit_of_measurement", "device_class", "state_class"})
        EXPECT_FALSE(mode.contains(QString::fromUtf8(key))) << key;
}

TEST(MqttDiscovery, HostileNamesStayInTheirPlace)
{
    DiscoveryController controller;
    controller.serial = QStringLiteral("1/#");
    const std::vector<DiscoveryMessage> messages =
        SensorDiscovery(QStringLiteral("+/\"}"), controller, 3, {DiscoverySensor::Plain(QStringLiteral("a/b+"), QStringLiteral("\"x\""))});
    ASSERT_EQ(messages.size(), 1u);
    const QByteArray topic = messages[0].topic;
    EXPECT_EQ(topic.count('/'), 4) << topic.toStdString();
    EXPECT_FALSE(topic.contains('+') || topic.contains('#')) << topic.toStdString();
    const QJsonObject config = Payload(messages[0]);
    EXPECT_EQ(config.value(QStringLiteral("name")).toString(), QStringLiteral("\"x\""));
    EXPECT_EQ(config.value(QStringLiteral("state_topic")).toString(), QStringLiteral("heatpilot/__\"}/1__/3/a_b_"));
    // Without a name the device is called by its model and serial.
    EXPECT_EQ(config.value(QStringLiteral("device")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("КМ-3040 1/#"));
}

} // namespace
