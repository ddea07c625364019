// The agent's link to an MQTT broker (libmosquitto): one connection that keeps itself up, announces the
// agent "online" (retained) on each connect and leaves "offline" (retained, QoS 1) behind as its last
// will when it goes away without a word. Read-only by design: the only messages it takes in are those
// of the topics the owner subscribes to (Home Assistant's status); nothing received is ever sent to a
// controller.
//
// Threads: libmosquitto runs the connection on a thread of its own. The connect and message handlers
// are called on that thread, never on the owner's: an owner with a Qt event loop hands the work over
// (QMetaObject::invokeMethod with Qt::QueuedConnection) and never blocks in a handler. Publish and
// Connected may be called from any thread at any time; the handlers and subscriptions are set before
// Start and not changed afterwards. No call waits on the network, but the destructor: it waits for a
// name lookup in progress and up to 2 s for "offline" to leave. No handler is called once it began.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Whether this build has the MQTT output (the Windows build has no libmosquitto). Without it MqttLink
// exists, but Start refuses with MqttUnavailableText().
bool MqttAvailable();
QString MqttUnavailableText();

struct MqttBroker {
    QString host; // a host name, an IPv4 address or an IPv6 address (without brackets)
    int port = 1883;
};

struct MqttBrokerParse {
    std::optional<MqttBroker> broker; // set when the URL is accepted
    QString error;                    // why it was refused, naming the URL; empty when accepted
};

// Reads mqtt://HOST[:PORT] (port 1..65535, 1883 when left out; an IPv6 host in brackets). A login,
// path, query or fragment in the URL is refused rather than passed over (a password belongs in a file
// or the environment, never in argv), and mqtts:// by name: this build has no TLS to the broker.
MqttBrokerParse ParseMqttUrl(const QString &url);

struct MqttLogin {
    QByteArray user;
    QByteArray password; // never logged or shown
};

struct MqttLoginRead {
    std::optional<MqttLogin> login; // none: no login asked for (or refused: error set)
    QString error;                  // names the file or the variable, never the password
};

// The login with the password from the first line of a file (its line break dropped): an empty or
// unreadable file, or one of more than 4 KiB, is refused.
MqttLoginRead ReadMqttLogin(const QByteArray &user, const QString &passwordFile);
// The login from the environment: HEATPILOT_MQTT_USER with HEATPILOT_MQTT_PASSWORD_FILE (read as
// above) or HEATPILOT_MQTT_PASSWORD. No login when HEATPILOT_MQTT_USER is unset or empty; a password
// without a user is refused.
MqttLoginRead MqttLoginFromEnvironment();

struct MqttLinkOptions {
    MqttBroker broker;
    QByteArray clientId;      // unique per broker; a second client with the same id pushes the first off
    QByteArray statusTopic;   // "online" on each connect, "offline" as the last will; both retained, QoS 1
    std::optional<MqttLogin> login;
    int keepAliveSeconds = 30; // the broker sends the will this long (times 1.5) after the agent vanished
};

class MqttLink {
  public:
    using ConnectHandler = std::function<void()>;
    using MessageHandler = std::function<void(const QByteArray &topic, const QByteArray &payload)>;

    explicit MqttLink(MqttLinkOptions options);
    // Says "offline" (retained) and disconnects cleanly when connected, then stops the loop thread.
    ~MqttLink();
    MqttLink(const MqttLink &) = delete;
    MqttLink &operator=(const MqttLink &) = delete;

    // Called on the loop thread after each (re)connect, once "online" is sent and the subscriptions are
    // renewed: the owner republishes what the broker should hold (discovery, last values).
    void OnConnected(ConnectHandler handler);
    // Messages of the topic filter (QoS 1) go to the handler, on the loop thread. The payload is the
    // broker's, unchecked: the handler checks it before using it.
    void Subscribe(const QByteArray &topicFilter, MessageHandler handler);

    // Starts the loop thread and the first connect. A broker that cannot be reached yet is not an
    // error: the link retries on its own, 1 s at first, growing to 30 s. False (and error set, naming
    // the broker) when the options are unusable or the build has no MQTT; nothing is started then.
    bool Start(QString *error);

    // Queues a message for the broker (qos 0..2). False while the broker is away or when the topic or
    // qos is invalid: nothing is kept for later, the owner republishes from the connect handler.
    bool Publish(const QByteArray &topic, const QByteArray &payload, int qos, bool retain);
    bool Connected() const;
    // Why the link is down, in libmosquitto's words (the broker's refusal, a lost connection, a refused
    // connect); empty while connected and before the first attempt. For the owner's log: it holds no
    // login.
    QString Problem() const;

    // The broker in messages: host and port, never the login.
    QString BrokerName() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};
