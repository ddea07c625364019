/*
 * Reads an MQTT broker address and login, then keeps one libmosquitto connection alive on a thread
 * of its own. Start checks the options, creates the client with its callbacks, will and login, and
 * only then launches State::Run, which connects, serves and retries. The callbacks reach State
 * through the user pointer given to mosquitto_new; they record whether the broker accepted the
 * client and pass messages to the subscribed handlers. Handlers and subscriptions must be in place
 * before Start, because the loop thread reads them without a lock. A build without libmosquitto
 * gets stubs with the same interface.
 */
#include "MqttLink.h"

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#if HEATPILOT_MQTT
#include <mosquitto.h>
#endif

namespace {

const QByteArray kOnline = QByteArrayLiteral("online");
const QByteArray kOffline = QByteArrayLiteral("offline");

QString Refused(const QString &url, const QString &why)
{
    return QStringLiteral("Адрес брокера MQTT «%1» не принят: %2").arg(url, why);
}

// A DNS name: labels of letters, digits and hyphens, none starting or ending with a hyphen.
bool IsHostName(const QString &host)
{
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    if (host.isEmpty() || host.size() > 253)
        return false;
    // Empty parts are kept by split, so "a..b" and a trailing dot give an empty label, which the
    // pattern refuses.
    const QStringList labels = host.split(QLatin1Char('.'));
    for (const QString &part : labels)
        if (!label.match(part).hasMatch())
            return false;
    return true;
}

} // namespace

MqttBrokerParse ParseMqttUrl(const QString &url)
{
    // The groups are scheme, host (bracketed or plain), port digits and one optional slash. "@",
    // "?" and "#" cannot occur in a plain host, so a URL with a login, query or fragment does not
    // match at all.
    static const QRegularExpression form(
        QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://(\\[[0-9A-Fa-f:.]+\\]|[^:/?#@\\[\\]]*)(?::([0-9]*))?(/?)\\z"));
    // The URL as the message repeats it: a login it may hold stays out.
    static const QRegularExpression login(QStringLiteral("^([^:/]*://)[^/@]*@"));
    // The login is removed before the cut to 200 characters: cutting first could drop the "@" that
    // the pattern needs to find it.
    const QString shown = QString(url).replace(login, QStringLiteral("\\1")).left(200);
    // Tested before the general form, so an mqtts URL gets the TLS message even if the rest of it
    // is malformed.
    if (url.startsWith(QStringLiteral("mqtts://"), Qt::CaseInsensitive))
        return {std::nullopt, Refused(shown, QStringLiteral("mqtts:// (TLS) эта сборка не поддерживает"))};
    const QRegularExpressionMatch match = form.match(url);
    if (!match.hasMatch())
        return {std::nullopt,
                Refused(shown, QStringLiteral("ожидается mqtt://УЗЕЛ:ПОРТ без имени, пароля и пути"))};
    if (match.captured(1).compare(QStringLiteral("mqtt"), Qt::CaseInsensitive) != 0)
        return {std::nullopt, Refused(shown, QStringLiteral("схема должна быть mqtt://"))};

    MqttBroker broker;
    QString host = match.captured(2);
    if (host.startsWith(QLatin1Char('['))) {
        // The brackets only separate the address from the port; QHostAddress needs the bare
        // address, and BrokerName puts them back. An IPv4 address in brackets is refused by the
        // protocol test.
        host = host.mid(1, host.size() - 2);
        if (QHostAddress(host).protocol() != QAbstractSocket::IPv6Protocol)
            return {std::nullopt, Refused(shown, QStringLiteral("неверный адрес IPv6"))};
    } else if (!IsHostName(host)) {
        return {std::nullopt, Refused(shown, QStringLiteral("неверное имя узла"))};
    }
    broker.host = host;
    if (match.hasCaptured(3)) {
        const QString digits = match.captured(3);
        bool ok = false;
        // More than five digits are refused by length, so "0001883" fails although its value is in
        // range; "70000" is parsed and then fails the upper bound.
        const int port = digits.size() <= 5 ? digits.toInt(&ok) : 0;
        if (!ok || port < 1 || port > 65535)
            return {std::nullopt, Refused(shown, QStringLiteral("порт должен быть от 1 до 65535"))};
        broker.port = port;
    }
    return {broker, {}};
}

MqttLoginRead ReadMqttLogin(const QByteArray &user, const QString &passwordFile)
{
    const auto refused = [&](const QString &why) {
        return MqttLoginRead{std::nullopt, QStringLiteral("Файл пароля брокера MQTT %1: %2").arg(passwordFile, why)};
    };
    constexpr qint64 kMostBytes = 4096;
    QFile file(passwordFile);
    if (!file.open(QIODevice::ReadOnly))
        return refused(file.errorString());
    // One byte beyond the limit is enough to tell a file that is too long from one of exactly 4096
    // bytes, without reading the rest. The limit is for the whole file, not just its first line.
    const QByteArray text = file.read(kMostBytes + 1);
    if (text.size() > kMostBytes)
        return refused(QStringLiteral("больше 4 КиБ"));
    // Only the first line counts: "abc\r\nnote" gives "abc". Other white space is kept as part of
    // the password.
    QByteArray password = text.left(text.indexOf('\n') < 0 ? text.size() : text.indexOf('\n'));
    if (password.endsWith('\r'))
        password.chop(1);
    // A NUL is refused because the password later goes to libmosquitto as a C string, which would
    // end there. A file that starts with a line break has an empty first line and is refused too.
    if (password.isEmpty() || password.contains('\0'))
        return refused(QStringLiteral("в первой строке нет пароля"));
    return {MqttLogin{user, password}, {}};
}

MqttLoginRead MqttLoginFromEnvironment()
{
    const QByteArray user = qgetenv("HEATPILOT_MQTT_USER");
    const QByteArray passwordFile = qgetenv("HEATPILOT_MQTT_PASSWORD_FILE");
    const QByteArray password = qgetenv("HEATPILOT_MQTT_PASSWORD");
    if (user.isEmpty()) {
        if (!passwordFile.isEmpty() || !password.isEmpty())
            return {std::nullopt, QStringLiteral("Пароль брокера MQTT задан без имени (HEATPILOT_MQTT_USER)")};
        // Neither a login nor an error: the caller connects anonymously.
        return {};
    }
    // The file wins when both password variables are set. With neither set, the login below has an
    // empty password, which Start turns into a user name without a password.
    if (!passwordFile.isEmpty())
        return ReadMqttLogin(user, QString::fromLocal8Bit(passwordFile));
    return {MqttLogin{user, password}, {}};
}

#if HEATPILOT_MQTT

namespace {

// For MOSQ_ERR_ERRNO the cause is in errno, so this must be called before anything else can
// overwrite it.
QString MosquittoText(int rc)
{
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

// The library's initialisation is global to the process and not meant to run concurrently;
// call_once lets several links start from different threads.
void InitialiseLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

bool MqttAvailable() { return true; }

// Shared between the owner's threads and the loop thread. It lives on the heap behind state_, so
// its address, held by the client and the thread, stays the same until the link is destroyed.
struct MqttLink::State {
    MqttLinkOptions options;
    mosquitto *client = nullptr;
    std::thread loop;
    // True from the broker's acceptance of the login, not from the mere TCP connection. Atomic
    // because the loop thread writes it while Publish and Connected read it elsewhere.
    std::atomic<bool> connected{false};
    ConnectHandler onConnected;
    std::vector<std::pair<QByteArray, MessageHandler>> subscriptions;

    mutable std::mutex problemMutex;
    QString problem; // under problemMutex

    void SetProblem(const QString &why)
    {
        std::lock_guard lock(problemMutex);
        problem = why;
    }

    std::mutex stopMutex;
    std::condition_variable stopAsked;
    bool stopping = false; // under stopMutex

    // Waits, unless the link is being stopped; true when it is.
    bool StoppedWithin(std::chrono::seconds delay)
    {
        std::unique_lock lock(stopMutex);
        // The predicate covers a stop requested before the wait began and wakes without cause;
        // without it the thread could sleep out the full delay.
        return stopAsked.wait_for(lock, delay, [this] { return stopping; });
    }

    // The loop thread: connect, serve the connection, and after any failure (refused, unreachable, a
    // name that does not resolve yet, a broker that went away) wait and connect again, 1 s at first,
    // doubling to 30 s. libmosquitto's own loop gives up on some of these; an agent must not.
    void Run()
    {
        const QByteArray host = options.broker.host.toUtf8();
        auto delay = std::chrono::seconds(1);
        // The first attempt hands host, port and keep-alive to the client; later ones reuse what
        // the client holds.
        bool hostSet = false;
        while (true) {
            // Not blocking on the connect itself (only on the name lookup), so a stop is not held up by
            // a host that does not answer.
            const int rc = hostSet ? mosquitto_reconnect_async(client)
                                   : mosquitto_connect_async(client, host.constData(), options.broker.port,
                                                             options.keepAliveSeconds);
            hostSet = true;
            if (rc != MOSQ_ERR_SUCCESS)
                SetProblem(MosquittoText(rc));
            if (rc == MOSQ_ERR_SUCCESS) {
                int served = MOSQ_ERR_SUCCESS;
                // Each turn waits at most 500 ms for traffic, so a stop is noticed within about
                // half a second. The loop ends with the first error, which is kept in served.
                while (!Stopping() && (served = mosquitto_loop(client, 500, 1)) == MOSQ_ERR_SUCCESS) {
                    // The delay falls back to 1 s only once the broker has accepted the client. A
                    // broker that takes the TCP connection but refuses the login therefore still
                    // meets growing pauses.
                    if (connected)
                        delay = std::chrono::seconds(1);
                }
                if (Stopping())
                    break; // still connected: Stop says "offline" and disconnects
                if (connected || served != MOSQ_ERR_CONN_REFUSED)
                    SetProblem(MosquittoText(served)); // a refusal keeps the broker's reason
                connected = false;
            }
            if (Stopping() || StoppedWithin(delay))
                break;
            // Successive waits are 1, 2, 4, 8, 16 and then 30 s, as 32 is capped.
            delay = std::min(delay * 2, std::chrono::seconds(30));
        }
    }
    bool Stopping()
    {
        std::lock_guard lock(stopMutex);
        return stopping;
    }
    // Sends "offline" and the disconnect before the thread ends.
    void Stop()
    {
        {
            std::lock_guard lock(stopMutex);
            stopping = true;
        }
        // The flag is set under the mutex first, so a loop thread about to wait either sees it or
        // receives this wake-up.
        stopAsked.notify_all();
        if (loop.joinable())
            loop.join();
        // The last turns of the loop below run on the stopping thread: no handler is called there.
        onConnected = nullptr;
        // Cleared only after the join: until then the loop thread may be reading them.
        subscriptions.clear();
        if (connected) {
            // A clean disconnect makes the broker discard the will, so "offline" has to be
            // published explicitly, and before the disconnect.
            mosquitto_publish(client, nullptr, options.statusTopic.constData(), int(kOffline.size()),
                              kOffline.constData(), 1, true);
            mosquitto_disconnect(client);
            // With the loop thread gone, this thread has to drive the client to get the queued
            // packets out. It ends when the closed connection makes the loop fail, or after 20
            // turns of up to 100 ms, about 2 s.
            for (int i = 0; i < 20 && mosquitto_loop(client, 100, 1) == MOSQ_ERR_SUCCESS; ++i) {
            }
            connected = false;
        }
    }

    // libmosquitto's callbacks, on the loop thread.
    static void Connected(mosquitto *client, void *self, int rc)
    {
        auto *state = static_cast<State *>(self);
        if (rc != 0) {
            // refused (login, client id): the loop tries again after its delay
            state->SetProblem(QString::fromUtf8(mosquitto_connack_string(rc)));
            return;
        }
        state->SetProblem({});
        // Retained, so it replaces the "offline" that the will or an earlier stop left on the
        // topic.
        mosquitto_publish(client, nullptr, state->options.statusTopic.constData(), int(kOnline.size()),
                          kOnline.constData(), 1, true);
        // Needed on every connect: the client uses clean sessions, so the broker forgets its
        // subscriptions when the connection ends.
        for (const auto &[filter, handler] : state->subscriptions)
            mosquitto_subscribe(client, nullptr, filter.constData(), 1);
        // Set before the handler runs, since Publish refuses everything while this is false.
        state->connected = true;
        if (state->onConnected)
            state->onConnected();
    }
    static void Disconnected(mosquitto *, void *self, int)
    {
        static_cast<State *>(self)->connected = false;
    }
    static void Message(mosquitto *, void *self, const mosquitto_message *message)
    {
        auto *state = static_cast<State *>(self);
        if (!message || !message->topic || message->payloadlen < 0)
            return;
        // Copied, because libmosquitto frees the message when the callback returns.
        const QByteArray topic(message->topic);
        const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
        // Every matching filter gets the message, so overlapping filters each have their handler
        // called.
        for (const auto &[filter, handler] : state->subscriptions) {
            bool matches = false;
            if (mosquitto_topic_matches_sub(filter.constData(), message->topic, &matches) == MOSQ_ERR_SUCCESS &&
                matches)
                handler(topic, payload);
        }
    }
};

MqttLink::MqttLink(MqttLinkOptions options) : state_(std::make_unique<State>())
{
    state_->options = std::move(options);
}

MqttLink::~MqttLink()
{
    // No client means Start was never called or failed before creating one, so there is neither a
    // thread to join nor anything to free.
    if (!state_->client)
        return;
    state_->Stop();
    mosquitto_destroy(state_->client);
}

void MqttLink::OnConnected(ConnectHandler handler) { state_->onConnected = std::move(handler); }

void MqttLink::Subscribe(const QByteArray &topicFilter, MessageHandler handler)
{
    state_->subscriptions.emplace_back(topicFilter, std::move(handler));
}

bool MqttLink::Start(QString *error)
{
    const MqttLinkOptions &options = state_->options;
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("Брокер MQTT %1: %2").arg(BrokerName(), why);
        return false;
    };
    if (state_->client)
        return fail(QStringLiteral("связь уже запущена"));
    // A topic to publish on must not contain wildcards; subscription filters, checked next, may.
    if (options.clientId.isEmpty() || options.statusTopic.isEmpty() ||
        mosquitto_pub_topic_check(options.statusTopic.constData()) != MOSQ_ERR_SUCCESS)
        return fail(QStringLiteral("неверный идентификатор клиента или тема состояния"));
    for (const auto &[filter, handler] : state_->subscriptions)
        if (!handler || mosquitto_sub_topic_check(filter.constData()) != MOSQ_ERR_SUCCESS)
            return fail(QStringLiteral("неверная тема подписки"));

    InitialiseLibraryOnce();
    mosquitto *client = mosquitto_new(options.clientId.constData(), true, state_.get());
    if (!client)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // Stored before the calls that can still fail, so the destructor frees the client in those
    // cases as well.
    state_->client = client;
    // Tells the library that threads are managed here rather than by mosquitto_loop_start; Publish
    // may then run beside the loop thread.
    mosquitto_threaded_set(client, true);
    mosquitto_connect_callback_set(client, &State::Connected);
    mosquitto_disconnect_callback_set(client, &State::Disconnected);
    mosquitto_message_callback_set(client, &State::Message);
    // The will travels in the connect packet, so it must be set before the thread makes its first
    // attempt.
    int rc = mosquitto_will_set(client, options.statusTopic.constData(), int(kOffline.size()), kOffline.constData(),
                                1, true);
    if (rc == MOSQ_ERR_SUCCESS && options.login)
        rc = mosquitto_username_pw_set(client, options.login->user.constData(),
                                       options.login->password.isEmpty() ? nullptr : options.login->password.constData());
    if (rc != MOSQ_ERR_SUCCESS)
        return fail(MosquittoText(rc));
    // Last step: from here on the loop thread uses the client, the options and the handlers.
    state_->loop = std::thread([state = state_.get()] { state->Run(); });
    return true;
}

bool MqttLink::Publish(const QByteArray &topic, const QByteArray &payload, int qos, bool retain)
{
    if (!state_->client || !state_->connected || qos < 0 || qos > 2 ||
        mosquitto_pub_topic_check(topic.constData()) != MOSQ_ERR_SUCCESS)
        return false;
    return mosquitto_publish(state_->client, nullptr, topic.constData(), int(payload.size()), payload.constData(),
                             qos, retain) == MOSQ_ERR_SUCCESS;
}

bool MqttLink::Connected() const { return state_->connected; }

QString MqttLink::Problem() const
{
    std::lock_guard lock(state_->problemMutex);
    return state_->problem;
}

#else // no libmosquitto in this build: the link refuses to start

bool MqttAvailable() { return false; }

// Only the options are kept, because BrokerName below is shared by both builds and reads them.
struct MqttLink::State {
    MqttLinkOptions options;
};

MqttLink::MqttLink(MqttLinkOptions options) : state_(std::make_unique<State>())
{
    state_->options = std::move(options);
}
MqttLink::~MqttLink() = default;
void MqttLink::OnConnected(ConnectHandler) {}
void MqttLink::Subscribe(const QByteArray &, MessageHandler) {}
bool MqttLink::Start(QString *error)
{
    if (error)
        *error = MqttUnavailableText();
    return false;
}
bool MqttLink::Publish(const QByteArray &, const QByteArray &, int, bool) { return false; }
bool MqttLink::Connected() const { return false; }
QString MqttLink::Problem() const { return MqttUnavailableText(); }

#endif

QString MqttUnavailableText() { return QStringLiteral("Вывод MQTT в этой сборке недоступен"); }

QString MqttLink::BrokerName() const
{
    const MqttBroker &broker = state_->options.broker;
    // A colon in the host means IPv6: "::1" with port 1883 is shown as "[::1]:1883", so the port
    // stays distinguishable.
    const QString host = broker.host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(broker.host) : broker.host;
    return QStringLiteral("%1:%2").arg(host).arg(broker.port);
}
