// The agent's topics on an MQTT broker and Home Assistant's discovery of its sensors.
//
// Topics (every <…> is a segment made by TopicSegment):
//   heatpilot/<site>/status                   the agent: "online", or "offline" as its last will
//   heatpilot/<site>/<serial>/status          a controller: "online" while it answers, else "offline"
//   heatpilot/<site>/<serial>/<loop>/<field>  a loop's value
//   homeassistant/sensor/<node>/<object>/config  the discovery of one sensor (retained)
// A sensor is available to Home Assistant only while both the agent and its controller say "online".
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// One topic level from a free text (a site name, a serial): the characters that would change what the
// topic means ('+', '#', '/', NUL) and every other control character become '_', a leading '$' (the
// broker's own topics) becomes '_', an empty text becomes "_", and the text is cut to 64 characters.
// Other characters, Cyrillic too, stay as they are (topics are UTF-8).
QString TopicSegment(const QString &text);

// An identifier part from a free text, of [A-Za-z0-9_] only and the same for the same text: letters and
// digits of ASCII stay, every other UTF-8 byte (also '_' and '-') becomes "_XX" in upper-case hex. Two
// different texts never give the same part, and parts joined with '-' stay apart.
QString IdentifierPart(const QString &text);

QByteArray AgentStatusTopic(const QString &site);
QByteArray ControllerStatusTopic(const QString &site, const QString &serial);
QByteArray ValueTopic(const QString &site, const QString &serial, int loop, const QString &field);
// What Home Assistant publishes when it starts ("online") and stops: the agent subscribes to it and
// sends its discovery again.
QByteArray HomeAssistantStatusTopic();

struct DiscoveryController {
    QString serial;       // the controller's serial number, as read from it
    QString version;      // its firmware version ("sw_version"); may be empty
    QString name;         // the device's name in Home Assistant; empty: the model and the serial
    QString model = QStringLiteral("КМ-3040");
    QString manufacturer; // may be empty
};

struct DiscoverySensor {
    QString field;       // the value's key, the last level of its topic
    QString name;        // the entity's name in Home Assistant, as given (it names the loop if it should)
    QString unit;        // "unit_of_measurement"; empty: none
    QString deviceClass; // "device_class"; empty: none
    QString stateClass;  // "state_class"; empty: none

    // The usual kinds of a heating controller's values.
    static DiscoverySensor Temperature(const QString &field, const QString &name); // °C, measurement
    static DiscoverySensor Percent(const QString &field, const QString &name);     // %, measurement
    static DiscoverySensor Plain(const QString &field, const QString &name);       // no unit, no class
};

struct DiscoveryMessage {
    QByteArray topic;
    QByteArray payload; // compact JSON, UTF-8
};

// The retained discovery messages of one loop's sensors, in the order given: unique_id
// "heatpilot-<site>-<serial>-<loop>-<field>" (each part by IdentifierPart), a device block per
// controller, the value topic as state_topic and the agent's and the controller's status topics as
// availability (mode "all"). A sensor with an empty field is left out.
std::vector<DiscoveryMessage> SensorDiscovery(const QString &site, const DiscoveryController &controller, int loop,
                                              const std::vector<DiscoverySensor> &sensors);
