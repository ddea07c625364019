/*
 * Builds the MQTT topics and JSON payloads that introduce a controller's sensors to Home
 * Assistant; it only computes values, sending nothing and keeping no state between calls. Free
 * text takes one of two paths: cleaned into topic levels, which stay readable, or encoded into
 * identifiers, which stay distinct. SensorDiscovery joins both, taking its state and availability
 * topics from the same functions a publisher can call, so the announced topics match the published
 * ones.
 */
#include "MqttDiscovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Counted in UTF-16 units, not bytes: 64 Cyrillic letters fill 128 bytes of the topic.
constexpr int kSegmentLength = 64;

QByteArray Topic(const QStringList &segments)
{
    // Only the join adds slashes, since TopicSegment replaces those in the text: a site "a/b"
    // stays one level, "heatpilot/a_b/status".
    QStringList levels{QStringLiteral("heatpilot")};
    for (const QString &segment : segments)
        levels << TopicSegment(segment);
    return levels.join(QLatin1Char('/')).toUtf8();
}

QString Identifier(const QStringList &parts)
{
    // The parts hold no '-' once encoded, so the joins stay unambiguous: site "A-1" with serial
    // "77" gives "heatpilot-A_2D1-77".
    QStringList encoded{QStringLiteral("heatpilot")};
    for (const QString &part : parts)
        encoded << IdentifierPart(part);
    return encoded.join(QLatin1Char('-'));
}

void SetIfAny(QJsonObject &object, const QString &key, const QString &value)
{
    // An empty value leaves the key out, so Home Assistant sees it as not given rather than as an
    // empty string.
    if (!value.isEmpty())
        object.insert(key, value);
}

QJsonObject Availability(const QByteArray &topic)
{
    return {{QStringLiteral("topic"), QString::fromUtf8(topic)},
            {QStringLiteral("payload_available"), QStringLiteral("online")},
            {QStringLiteral("payload_not_available"), QStringLiteral("offline")}};
}

QJsonObject Device(const QString &site, const DiscoveryController &controller)
{
    // The identifier depends on site and serial, not on the loop, so Home Assistant groups the
    // sensors of all loops under one device. Renaming the site makes a new device.
    QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{Identifier({site, controller.serial})}},
        {QStringLiteral("name"), controller.name.isEmpty()
                                     ? QStringLiteral("%1 %2").arg(controller.model, controller.serial)
                                     : controller.name},
        {QStringLiteral("serial_number"), controller.serial},
    };
    SetIfAny(device, QStringLiteral("model"), controller.model);
    SetIfAny(device, QStringLiteral("manufacturer"), controller.manufacturer);
    SetIfAny(device, QStringLiteral("sw_version"), controller.version);
    return device;
}

} // namespace

QString TopicSegment(const QString &text)
{
    QString segment = text.left(kSegmentLength);
    // The cut may fall inside a surrogate pair; the stray first half is dropped, leaving 63 units,
    // because it has no valid UTF-8 form.
    if (segment.size() == kSegmentLength && segment.back().isHighSurrogate())
        segment.chop(1);
    for (QChar &c : segment)
        if (c == QLatin1Char('+') || c == QLatin1Char('#') || c == QLatin1Char('/') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    if (segment.startsWith(QLatin1Char('$')))
        segment[0] = QLatin1Char('_');
    return segment.isEmpty() ? QStringLiteral("_") : segment;
}

QString IdentifierPart(const QString &text)
{
    QString part;
    for (const char byte : text.toUtf8()) {
        // Where char is signed, a byte such as 0xD0 would be negative and give wrong hex. "К"
        // (bytes D0 9A) becomes "_D0_9A".
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            part += QLatin1Char(char(c));
        else
            part += QStringLiteral("_%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
    }
    // A lone "_" can't clash with encoded text, where two hex digits follow each underscore.
    return part.isEmpty() ? QStringLiteral("_") : part;
}

QByteArray AgentStatusTopic(const QString &site) { return Topic({site, QStringLiteral("status")}); }

QByteArray ControllerStatusTopic(const QString &site, const QString &serial)
{
    return Topic({site, serial, QStringLiteral("status")});
}

QByteArray ValueTopic(const QString &site, const QString &serial, int loop, const QString &field)
{
    return Topic({site, serial, QString::number(loop), field});
}

QByteArray HomeAssistantStatusTopic() { return QByteArrayLiteral("homeassistant/status"); }

DiscoverySensor DiscoverySensor::Temperature(const QString &field, const QString &name)
{
    return {field, name, QStringLiteral("°C"), QStringLiteral("temperature"), QStringLiteral("measurement")};
}

DiscoverySensor DiscoverySensor::Percent(const QString &field, const QString &name)
{
    return {field, name, QStringLiteral("%"), {}, QStringLiteral("measurement")};
}

DiscoverySensor DiscoverySensor::Plain(const QString &field, const QString &name) { return {field, name, {}, {}, {}}; }

std::vector<DiscoveryMessage> SensorDiscovery(const QString &site, const DiscoveryController &controller, int loop,
                                              const std::vector<DiscoverySensor> &sensors)
{
    const QString node = Identifier({site, controller.serial});
    const QJsonObject device = Device(site, controller);
    const QJsonArray availability{Availability(AgentStatusTopic(site)),
                                  Availability(ControllerStatusTopic(site, controller.serial))};
    std::vector<DiscoveryMessage> messages;
    for (const DiscoverySensor &sensor : sensors) {
        // Both encoders turn an empty field into "_", so such sensors would otherwise share one
        // topic and one unique_id.
        if (sensor.field.isEmpty())
            continue;
        const QString loopText = QString::number(loop);
        QJsonObject config{
            {QStringLiteral("name"), sensor.name},
            {QStringLiteral("unique_id"), Identifier({site, controller.serial, loopText, sensor.field})},
            {QStringLiteral("state_topic"), QString::fromUtf8(ValueTopic(site, controller.serial, loop, sensor.field))},
            {QStringLiteral("availability"), availability},
            {QStringLiteral("availability_mode"), QStringLiteral("all")},
            {QStringLiteral("device"), device},
        };
        SetIfAny(config, QStringLiteral("unit_of_measurement"), sensor.unit);
        SetIfAny(config, QStringLiteral("device_class"), sensor.deviceClass);
        SetIfAny(config, QStringLiteral("state_class"), sensor.stateClass);
        // Loop 1 with field "t_out" gives "1-t_5Fout"; the loop number keeps equal fields of
        // different loops on separate config topics.
        const QString object = IdentifierPart(loopText) + QLatin1Char('-') + IdentifierPart(sensor.field);
        messages.push_back({QStringLiteral("homeassistant/sensor/%1/%2/config").arg(node, object).toUtf8(),
                            QJsonDocument(config).toJson(QJsonDocument::Compact)});
    }
    return messages;
}
