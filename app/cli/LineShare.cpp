#include "LineShare.h"

#include "Console.h"
#include "ExchangeWording.h"
#include "Numbers.h"
#include "SerialLine.h"
#include "SiteMetrics.h"
#include "Wake.h"
#include "wake_codec.h"

#include <QDateTime>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <deque>
#include <map>

namespace {

const QString kShareKey = QStringLiteral("Share");
const QString kShareAllowKey = QStringLiteral("ShareAllow");

// More clients than an engineer's tools would open are refused at connect.
constexpr int kMostClients = 16;

} // namespace

std::optional<std::pair<QHostAddress, quint16>> ListenAddress(const QString &text)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    QString host = colon < 0 ? QString() : text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return std::nullopt;
    const QHostAddress address(host.isEmpty() ? QStringLiteral("127.0.0.1") : host);
    if (address.isNull())
        return std::nullopt;
    return std::pair{address, static_cast<quint16>(port)};
}

std::optional<ShareSettings> ShareSettingsOf(const SiteLine &line, QString &error)
{
    error.clear();
    if (line.share.isEmpty())
        return std::nullopt;
    const auto listen = ListenAddress(line.share);
    if (!listen) {
        error = SiteFileRefusal(line.name, kShareKey,
                                QStringLiteral("адрес «%1» недопустим: нужен ПОРТ или АДРЕС:ПОРТ").arg(line.share));
        return std::nullopt;
    }
    ShareSettings settings{listen->first, listen->second, {}, line.shareIdleSeconds};
    for (const QString &item : line.shareAllow.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString entry = item.trimmed();
        std::pair<QHostAddress, int> subnet = QHostAddress::parseSubnet(entry);
        if (subnet.first.isNull()) {
            error = SiteFileRefusal(line.name, kShareAllowKey,
                                    QStringLiteral("«%1» — не адрес и не диапазон CIDR").arg(entry));
            return std::nullopt;
        }
        settings.allowed.push_back(subnet);
    }
    if (!settings.address.isLoopback() && settings.allowed.empty()) {
        error = SiteFileRefusal(line.name, kShareKey,
                                QStringLiteral("доступ на адресе %1 открыт не только этой машине: укажите ShareAllow=")
                                    .arg(settings.address.toString()));
        return std::nullopt;
    }
    return settings;
}

QString ShareHostPort(const ShareSettings &settings)
{
    return settings.address.protocol() == QAbstractSocket::IPv6Protocol
               ? QStringLiteral("[%1]:%2").arg(settings.address.toString()).arg(settings.port)
               : QStringLiteral("%1:%2").arg(settings.address.toString()).arg(settings.port);
}

bool ShareAdmits(const ShareSettings &settings, const QHostAddress &peer)
{
    // A listener on "::" sees IPv4 clients as ::ffff:a.b.c.d.
    bool mapped = false;
    const quint32 v4 = peer.toIPv4Address(&mapped);
    const QHostAddress client = mapped ? QHostAddress(v4) : peer;
    if (client.isLoopback())
        return true;
    for (const auto &subnet : settings.allowed)
        if (client.isInSubnet(subnet))
            return true;
    return false;
}

namespace {

// A client's request as it goes on the line.
struct ClientRequest {
    std::uint8_t address = 0;
    std::uint8_t command = 0;
    WakeRequest data;
};

// Frames out of a client's byte stream: bytes before a frame's start are noise, a frame that breaks
// (bad escape, bad CRC, too long) is dropped, and a frame cut short is simply replaced by the next one.
class RequestReader {
  public:
    RequestReader() { wake_decoder_start(&decoder_, buffer_, sizeof buffer_); }

    // Takes the byte; a whole, checked frame when it completes one.
    std::optional<ClientRequest> Feed(std::uint8_t byte)
    {
        if (!inFrame_) {
            if (byte == WAKE_FEND) {
                wake_decoder_start(&decoder_, buffer_, sizeof buffer_);
                inFrame_ = true;
            }
            return std::nullopt;
        }
        switch (wake_decoder_feed(&decoder_, byte)) {
        case WAKE_MORE: return std::nullopt;
        case WAKE_FAILED:
            inFrame_ = false;
            ++dropped_;
            return std::nullopt;
        case WAKE_DONE: break;
        }
        inFrame_ = false;
        ClientRequest request;
        request.address = decoder_.addr;
        request.command = decoder_.cmd;
        request.data.length = decoder_.len;
        std::copy_n(buffer_, decoder_.len, request.data.data);
        return request;
    }
    void CountDropped() { ++dropped_; }
    int Dropped() const { return dropped_; }

  private:
    wake_decoder decoder_{};
    std::uint8_t buffer_[WAKE_BUFFER_SIZE] = {};
    bool inFrame_ = false;
    int dropped_ = 0; // frames broken or refused, told when the client leaves
};

struct ShareClient {
    quint64 id = 0;
    QPointer<QTcpSocket> socket;
    QString name; // address:port, as the audit lines name it
    RequestReader reader;
    std::optional<ClientRequest> pending; // the newest request not yet on the line
    quint64 asked = 0;                    // counts its requests: an answer to an older one is not sent
    std::unique_ptr<QTimer> idle;
};

QString PeerName(const QTcpSocket &socket)
{
    const QHostAddress peer = socket.peerAddress();
    return peer.protocol() == QAbstractSocket::IPv6Protocol
               ? QStringLiteral("[%1]:%2").arg(peer.toString()).arg(socket.peerPort())
               : QStringLiteral("%1:%2").arg(peer.toString()).arg(socket.peerPort());
}

QString ControllerText(std::uint8_t address)
{
    return address == 0 ? QStringLiteral("регулятору без адреса")
                        : QStringLiteral("регулятору с адресом %1").arg(address);
}

QString CommandName(std::uint8_t command)
{
    const char *name = WakeCommandName(command);
    return name ? QString::fromLatin1(name) : QStringLiteral("команда %1").arg(command);
}

// How a client's write ended, for the audit line.
QString WriteOutcome(const ExchangeResult &result)
{
    if (result.ok)
        return QStringLiteral("выполнена");
    if (result.answered)
        return QStringLiteral("не выполнена (%1)").arg(AnswerDescription(result.answer));
    return QStringLiteral("без ответа");
}

} // namespace

class ShareServer : public QObject {
  public:
    ShareServer(SerialLine &line, QString lineName, ShareSettings settings,
                std::array<std::atomic<bool>, 128> &written)
        : line_(line), lineName_(std::move(lineName)), settings_(std::move(settings)), written_(written)
    {
        connect(&server_, &QTcpServer::newConnection, this, &ShareServer::Accept);
    }

    bool Listen(QString &failure)
    {
        if (server_.listen(settings_.address, settings_.port)) {
            ReportClients();
            return true;
        }
        failure = server_.errorString();
        return false;
    }

    void Close()
    {
        server_.close();
        while (!clients_.empty())
            Drop(clients_.begin()->first, QStringLiteral("агент остановлен"));
    }

  private:
    void Say(const QString &what) const
    {
        PrintMessage(QStringLiteral("%1 Линия «%2»: %3").arg(ClockText(QDateTime::currentDateTime()), lineName_, what));
    }

    void ReportClients() const { PrintResult(LineClientsJson(static_cast<int>(clients_.size()))); }

    void Accept()
    {
        while (QTcpSocket *socket = server_.nextPendingConnection()) {
            const QString name = PeerName(*socket);
            if (!ShareAdmits(settings_, socket->peerAddress()) || clients_.size() >= kMostClients) {
                Say(QStringLiteral("клиент %1 отклонён: %2")
                        .arg(name, clients_.size() >= kMostClients ? QStringLiteral("слишком много клиентов")
                                                                   : QStringLiteral("адрес не разрешён (ShareAllow)")));
                socket->abort();
                socket->deleteLater();
                continue;
            }
            auto client = std::make_unique<ShareClient>();
            client->id = ++lastId_;
            client->socket = socket;
            client->name = name;
            client->idle = std::make_unique<QTimer>();
            client->idle->setSingleShot(true);
            client->idle->setInterval(settings_.idleSeconds * 1000);
            const quint64 id = client->id;
            connect(client->idle.get(), &QTimer::timeout, this, [this, id] {
                Drop(id, QStringLiteral("молчал %1 с").arg(settings_.idleSeconds));
            });
            connect(socket, &QTcpSocket::readyRead, this, [this, id] { TakeInput(id); });
            connect(socket, &QTcpSocket::disconnected, this, [this, id] { Drop(id, QStringLiteral("отключился")); });
            client->idle->start();
            clients_[id] = std::move(client);
            Say(QStringLiteral("подключился клиент %1").arg(name));
            ReportClients();
        }
    }

    void Drop(quint64 id, const QString &why)
    {
        const auto found = clients_.find(id);
        if (found == clients_.end())
            return;
        std::unique_ptr<ShareClient> client = std::move(found->second);
        clients_.erase(found);
        std::erase(waiting_, id);
        const int dropped = client->reader.Dropped();
        Say(QStringLiteral("клиент %1 %2%3")
                .arg(client->name, why,
                     dropped ? QStringLiteral(" (отброшено кадров: %1)").arg(dropped) : QString()));
        if (client->socket) {
            client->socket->disconnect(this);
            client->socket->abort();
            client->socket->deleteLater();
        }
        ReportClients();
    }

    // Reads what the client sent; each whole request replaces the one it has waiting, and one that is
    // already on the line will not be answered to it.
    void TakeInput(quint64 id)
    {
        const auto found = clients_.find(id);
        if (found == clients_.end() || !found->second->socket)
            return;
        ShareClient &client = *found->second;
        client.idle->start();
        const QByteArray bytes = client.socket->readAll();
        for (const char byte : bytes) {
            std::optional<ClientRequest> request = client.reader.Feed(static_cast<std::uint8_t>(byte));
            if (!request)
                continue;
            if (!FindCommand(request->command)) {
                client.reader.CountDropped(); // nothing the program never sends goes on the line
                continue;
            }
            client.pending = *request;
            ++client.asked;
            if (std::find(waiting_.begin(), waiting_.end(), id) == waiting_.end())
                waiting_.push_back(id);
        }
        ScheduleTurn();
    }

    void ScheduleTurn()
    {
        if (turnScheduled_ || waiting_.empty())
            return;
        turnScheduled_ = true;
        // Through the event loop, so the clients' input and connections are taken between two turns.
        QTimer::singleShot(0, this, [this] {
            turnScheduled_ = false;
            RunTurn();
            ScheduleTurn();
        });
    }

    // The exchange of the client whose turn it is; it goes behind the others when it asks again.
    void RunTurn()
    {
        if (waiting_.empty())
            return;
        const quint64 id = waiting_.front();
        waiting_.pop_front();
        ShareClient *client = Client(id);
        if (!client || !client->pending)
            return;
        const ClientRequest request = *std::exchange(client->pending, std::nullopt);
        const quint64 asked = client->asked;
        const QString name = client->name;

        const WakeCommandInfo &info = *FindCommand(request.command);
        const bool writes = info.test == AnswerTest::Status;
        // A client that sent a newer request waits for this answer no more: the line is freed for it.
        const ExchangeResult result = ExchangeForAsker(line_, request.address, request.command, request.data, [&] {
            return Superseded(id, asked);
        });
        if (writes) {
            written_[request.address] = true;
            Say(QStringLiteral("клиент %1: %2 %3 — %4")
                    .arg(name, CommandName(request.command), ControllerText(request.address), WriteOutcome(result)));
        }
        // No answer: the client's own wait tells it. A request that came while this one was on the line
        // makes its answer stale for the client.
        if (!result.answered || Superseded(id, asked))
            return;
        client = Client(id);
        std::uint8_t frame[WAKE_MAX_FRAME];
        const std::size_t size =
            wake_encode(request.address, result.answer.command, result.answer.length, result.answer.data, frame);
        client->socket->write(reinterpret_cast<const char *>(frame), static_cast<qint64>(size));
    }

    // Whether the client has gone or sent a request after the one it asked as `asked`; takes what it
    // sent meanwhile.
    bool Superseded(quint64 id, quint64 asked)
    {
        if (ShareClient *client = Client(id); client && client->socket) {
            client->socket->waitForReadyRead(0);
            TakeInput(id);
        }
        const ShareClient *client = Client(id);
        return !client || !client->socket || client->asked != asked;
    }

    ShareClient *Client(quint64 id)
    {
        const auto found = clients_.find(id);
        return found == clients_.end() ? nullptr : found->second.get();
    }

    SerialLine &line_;
    QString lineName_;
    ShareSettings settings_;
    std::array<std::atomic<bool>, 128> &written_;
    QTcpServer server_{this}; // a child: it moves to the share's thread with it
    std::map<quint64, std::unique_ptr<ShareClient>> clients_;
    std::deque<quint64> waiting_; // clients with a request, in the order of their turns
    quint64 lastId_ = 0;
    bool turnScheduled_ = false;
};

LineShare::LineShare(SerialLine &line, QString lineName, ShareSettings settings)
    : line_(line), lineName_(std::move(lineName)), settings_(std::move(settings))
{
}

LineShare::~LineShare()
{
    Stop();
}

bool LineShare::Start(QString &failure)
{
    Stop();
    thread_ = std::make_unique<QThread>();
    server_ = new ShareServer(line_, lineName_, settings_, written_);
    server_->moveToThread(thread_.get());
    QObject::connect(thread_.get(), &QThread::finished, server_, &QObject::deleteLater);
    thread_->start();
    bool listening = false;
    QMetaObject::invokeMethod(server_, [&] { listening = server_->Listen(failure); }, Qt::BlockingQueuedConnection);
    if (!listening)
        Stop();
    return listening;
}

void LineShare::Stop()
{
    if (!thread_)
        return;
    QMetaObject::invokeMethod(server_, [this] { server_->Close(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    thread_.reset();
    server_ = nullptr;
}

bool LineShare::TakeWritten(int address)
{
    if (address < 0 || address >= static_cast<int>(written_.size()))
        return false;
    return written_[static_cast<std::size_t>(address)].exchange(false);
}
