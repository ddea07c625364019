// Debian's mosquitto on a free loopback port with a configuration of its own (anonymous, nothing kept
// on disk), stopped and started again on the same port as a broker that goes away for a while; and a
// watcher, a plain libmosquitto client that records what the broker hands its subscribers.
#pragma once

#include "Ser2NetGateway.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <arpa/inet.h>
#include <condition_variable>
#include <functional>
#include <mosquitto.h>
#include <mutex>
#include <netinet/in.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace mqtt_test {

inline bool Listening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool up = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return up;
}

inline bool WaitUntil(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > milliseconds)
            return false;
        QThread::msleep(50);
    }
    return true;
}

class Broker {
  public:
    // Writes the configuration into folder (a test's temporary folder) and starts the broker; access
    // is the configuration of who may connect.
    explicit Broker(const QString &folder, const QByteArray &access = "allow_anonymous true\n")
        : port_(gateway::FreeLoopbackPort())
    {
        config_ = QDir(folder).filePath(QStringLiteral("mosquitto.conf"));
        QFile file(config_);
        // Started as root, mosquitto would change to its own user; it stays the user who runs the test.
        const passwd *user = ::getpwuid(::geteuid());
        const QByteArray text = "listener " + QByteArray::number(port_) +
                                " 127.0.0.1\npersistence false\nlog_dest stderr\n" + access +
                                (user ? QByteArray("user ") + user->pw_name + "\n" : QByteArray());
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            throw std::runtime_error("mosquitto configuration not written");
        file.close();
        Start();
    }
    ~Broker() { Stop(); }
    Broker(const Broker &) = delete;
    Broker &operator=(const Broker &) = delete;

    // Starts it on the same port; true once it listens.
    bool Start()
    {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral(HEATPILOT_MOSQUITTO_PATH), {QStringLiteral("-c"), config_});
        return WaitUntil([this] { return Listening(port_); }, 10000);
    }
    void Stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(5000);
    }
    int Port() const { return port_; }
    // What the broker said so far (it logs to its standard error, merged into the output).
    QString Log()
    {
        while (process_.waitForReadyRead(200))
            log_ += process_.readAll();
        log_ += process_.readAll();
        return QString::fromLocal8Bit(log_);
    }

  private:
    int port_;
    QString config_;
    QProcess process_;
    QByteArray log_;
};

struct Received {
    QByteArray topic;
    QByteArray payload;
    bool retained = false;
};

// A subscriber of one topic filter, connected before the constructor returns.
class Watcher {
  public:
    Watcher(int port, const QByteArray &filter)
    {
        mosquitto_lib_init();
        static int serial = 0;
        const QByteArray id = "watcher-" + QByteArray::number(::getpid()) + "-" + QByteArray::number(++serial);
        client_ = mosquitto_new(id.constData(), true, this);
        if (!client_)
            throw std::runtime_error("no mosquitto client");
        mosquitto_message_callback_set(client_, &Watcher::OnMessage);
        if (mosquitto_connect(client_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
            mosquitto_subscribe(client_, nullptr, filter.constData(), 1) != MOSQ_ERR_SUCCESS ||
            mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS)
            throw std::runtime_error("watcher not connected");
    }
    ~Watcher()
    {
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
        mosquitto_destroy(client_);
    }
    Watcher(const Watcher &) = delete;
    Watcher &operator=(const Watcher &) = delete;

    std::vector<Received> Messages() const
    {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // Waits for a message of the topic with this payload; answers it (topic empty when none came).
    Received WaitFor(const QByteArray &topic, const QByteArray &payload, int milliseconds = 10000)
    {
        std::unique_lock lock(mutex_);
        Received found;
        arrived_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
            for (const Received &message : messages_)
                if (message.topic == topic && message.payload == payload) {
                    found = message;
                    return true;
                }
            return false;
        });
        return found;
    }
    bool Publish(const QByteArray &topic, const QByteArray &payload, bool retain = false)
    {
        return mosquitto_publish(client_, nullptr, topic.constData(), int(payload.size()), payload.constData(), 1,
                                 retain) == MOSQ_ERR_SUCCESS;
    }

  private:
    static void OnMessage(mosquitto *, void *self, const mosquitto_message *message)
    {
        auto *watcher = static_cast<Watcher *>(self);
        {
            std::lock_guard lock(watcher->mutex_);
            watcher->messages_.push_back({QByteArray(message->topic),
                                          QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
                                          message->retain});
        }
        watcher->arrived_.notify_all();
    }

    mosquitto *client_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Received> messages_;
};

} // namespace mqtt_test
