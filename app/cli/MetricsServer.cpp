#include "MetricsServer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

constexpr qint64 kLongestRequestHead = 16 * 1024;
constexpr int kRequestHeadMs = 10000; // a client that never finishes its request is not waited for
constexpr int kHandshakeMs = 5000;
constexpr int kAcceptPauseMs = 100;   // after an accept failed for want of descriptors
constexpr int kDrainAfterRefusalMs = 1000;
constexpr int kMostLoginChecks = 8;     // waiting at once; more are answered "busy"
constexpr int kMostRememberedRefusals = 1024;
const char *const kAnswered = "answered"; // a socket's property once its reply is on the way

// The end of the request's head, or -1 while it has not come.
qsizetype HeadEnd(const QByteArray &request)
{
    const qsizetype crlf = request.indexOf("\r\n\r\n");
    const qsizetype lf = request.indexOf("\n\n");
    if (crlf < 0)
        return lf;
    return lf < 0 ? crlf : std::min(crlf, lf);
}

// Whether the bytes so far may begin "METHOD ": another protocol (TLS, a raw probe) is told at once,
// not after its head fails to end.
bool CouldStartRequest(const QByteArray &request)
{
    constexpr qsizetype kLongestMethod = 16;
    const qsizetype space = request.indexOf(' ');
    if (space == 0 || space > kLongestMethod)
        return false;
    const QByteArray method = request.left(space < 0 ? std::min(request.size(), kLongestMethod) : space);
    return std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// "METHOD TARGET HTTP/1.x": anything else is no HTTP request.
bool IsRequestLine(const QList<QByteArray> &words)
{
    if (words.size() != 3 || words[0].isEmpty() || !words[1].startsWith('/') || !words[2].startsWith("HTTP/1."))
        return false;
    return std::all_of(words[0].begin(), words[0].end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

} // namespace

MetricsServer::MetricsServer(std::function<QByteArray()> metrics, QObject *parent)
    : QObject(parent), metrics_(std::move(metrics)), server_(std::make_unique<QTcpServer>()),
      maxConnections_(MaxConnections())
{
    resumeAccepting_.setSingleShot(true);
    resumeAccepting_.setInterval(kAcceptPauseMs);
    checks_.setMaxThreadCount(2);
    Connect();
}

MetricsServer::~MetricsServer()
{
    checks_.waitForDone();
}

void MetricsServer::Connect()
{
    // A TLS server hands over its connections once their handshake is done.
    if (auto *tls = qobject_cast<QSslServer *>(server_.get()))
        connect(tls, &QSslServer::pendingConnectionAvailable, this, &MetricsServer::Accept);
    else
        connect(server_.get(), &QTcpServer::newConnection, this, &MetricsServer::Accept);
    connect(server_.get(), &QTcpServer::acceptError, this, &MetricsServer::AcceptFailed);
    connect(&resumeAccepting_, &QTimer::timeout, server_.get(), &QTcpServer::resumeAccepting);
}

bool MetricsServer::Configure(const WebConfig &web)
{
    users_ = web.users;
    if (!web.Tls())
        return true;
    QFile certFile(web.certFile);
    QFile keyFile(web.keyFile);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("сертификат или ключ не читается: %1")
                     .arg(certFile.isOpen() ? keyFile.fileName() : certFile.fileName());
        return false;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    const QByteArray keyPem = keyFile.readAll();
    QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
    if (chain.isEmpty() || key.isNull()) {
        error_ = QStringLiteral("сертификат или ключ не в формате PEM: %1, %2").arg(web.certFile, web.keyFile);
        return false;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(tls);
    // Connections in their handshake count as pending: as many as may be held, each for a few seconds.
    server->setHandshakeTimeout(kHandshakeMs);
    server->setMaxPendingConnections(maxConnections_);
    server_->disconnect(this);
    server_ = std::move(server);
    Connect();
    return true;
}

int MetricsServer::MaxConnections()
{
    int limit = 1024;
#ifdef Q_OS_UNIX
    rlimit descriptors{};
    if (getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY)
        limit = static_cast<int>(std::min<rlim_t>(descriptors.rlim_cur, 1 << 20));
#endif
    return std::clamp(limit / 2, 4, 1000);
}

bool MetricsServer::Listen(const QHostAddress &address, quint16 port)
{
    error_.clear();
    return server_->listen(address, port);
}

void MetricsServer::Accept()
{
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        if (static_cast<int>(connections_.size()) >= maxConnections_)
            DropOldest();
        connections_.emplace_back(socket);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Forget(socket); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(*socket); });
        QTimer::singleShot(kRequestHeadMs, socket, [this, socket] {
            if (!socket->property(kAnswered).toBool())
                Forget(socket);
        });
    }
}

// No descriptor left (or another failure of accept): Qt has paused accepting. An idle connection is
// given up to make room, and accepting resumes a moment later rather than at once.
void MetricsServer::AcceptFailed()
{
    server_->pauseAccepting();
    DropOldest();
    if (!resumeAccepting_.isActive())
        resumeAccepting_.start();
}

void MetricsServer::DropOldest()
{
    while (!connections_.empty()) {
        QPointer<QTcpSocket> oldest = connections_.front();
        connections_.pop_front();
        if (oldest) {
            Forget(oldest.data());
            return;
        }
    }
}

void MetricsServer::Forget(QTcpSocket *socket)
{
    const auto held = std::find(connections_.begin(), connections_.end(), socket);
    if (held != connections_.end())
        connections_.erase(held);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void MetricsServer::Read(QTcpSocket &socket)
{
    if (socket.property(kAnswered).toBool()) {
        socket.readAll(); // the rest of a refused request, read so the refusal is not lost to a reset
        return;
    }
    QByteArray request = socket.property("request").toByteArray() + socket.read(kLongestRequestHead + 1);
    const qsizetype end = HeadEnd(request);
    if (!CouldStartRequest(request)) {
        Reply(socket, "400 Bad Request", "not an HTTP request\n");
        return;
    }
    if (end < 0 && request.size() <= kLongestRequestHead) {
        socket.setProperty("request", request);
        return;
    }
    socket.setProperty("request", QVariant());
    if (end < 0 || end > kLongestRequestHead) {
        Reply(socket, "431 Request Header Fields Too Large", "request head too large\n");
        return;
    }
    Answer(socket, request.left(end));
}

void MetricsServer::Answer(QTcpSocket &socket, const QByteArray &head)
{
    const qsizetype lineEnd = head.indexOf('\n');
    const QList<QByteArray> words = (lineEnd < 0 ? head : head.left(lineEnd)).trimmed().split(' ');
    if (!IsRequestLine(words)) {
        Reply(socket, "400 Bad Request", "not an HTTP request\n");
        return;
    }
    const QByteArray &method = words[0];
    const QByteArray target = words[1].split('?').value(0);
    const bool headOnly = method == "HEAD";
    const Login login = LoginOf(head);
    if (login.kind == Login::Kind::ToCheck)
        CheckLogin(socket, head, login);
    else if (login.kind == Login::Kind::Refused)
        Refuse(socket, headOnly);
    else if (method != "GET" && !headOnly)
        Reply(socket, "405 Method Not Allowed", "GET or HEAD only\n", false, "Allow: GET, HEAD\r\n");
    else if (target == "/metrics")
        Reply(socket, "200 OK", metrics_(), headOnly, "Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n");
    else if (target == "/healthz")
        Reply(socket, "200 OK", "ok\n", headOnly);
    else
        Reply(socket, "404 Not Found", "not found\n");
}

// Basic authentication against the web config's users; everything is open when it names none.
MetricsServer::Login MetricsServer::LoginOf(const QByteArray &head) const
{
    using Kind = Login::Kind;
    if (users_.empty())
        return {Kind::Admitted, {}, {}, {}};
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != "authorization")
            continue;
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (!value.toLower().startsWith("basic "))
            return {};
        const QByteArray login = QByteArray::fromBase64(value.mid(6).trimmed());
        const qsizetype split = login.indexOf(':');
        const auto user = users_.find(login.left(split));
        if (split < 0 || user == users_.end())
            return {};
        const QByteArray digest = QCryptographicHash::hash(login + '\0' + user->second, QCryptographicHash::Sha256);
        if (admitted_.contains(digest))
            return {Kind::Admitted, {}, {}, {}};
        if (refused_.contains(digest))
            return {};
        return {Kind::ToCheck, login.mid(split + 1), user->second, digest};
    }
    return {};
}

void MetricsServer::CheckLogin(QTcpSocket &socket, const QByteArray &head, const Login &login)
{
    if (checking_ >= kMostLoginChecks) {
        Reply(socket, "503 Service Unavailable", "too many logins at once\n", false, "Retry-After: 1\r\n");
        return;
    }
    ++checking_;
    socket.setProperty(kAnswered, true); // what else it sends is read and dropped meanwhile
    QPointer<QTcpSocket> asker(&socket);
    checks_.start([this, asker, head, login] {
        const bool matches = PasswordMatchesHash(login.password, login.hash);
        // Back on the server's thread; the destructor waits for this task, so `this` is still there.
        QMetaObject::invokeMethod(this, [this, asker, head, digest = login.digest, matches] {
            --checking_;
            if (matches) {
                admitted_.insert(digest);
            } else {
                if (refused_.size() >= kMostRememberedRefusals)
                    refused_.clear();
                refused_.insert(digest);
            }
            if (asker)
                Answer(*asker, head); // the login is known now
        });
    });
}

void MetricsServer::Refuse(QTcpSocket &socket, bool headOnly)
{
    Reply(socket, "401 Unauthorized", "login required\n", headOnly, "WWW-Authenticate: Basic realm=\"heatpilot\"\r\n");
}

void MetricsServer::Reply(QTcpSocket &socket, const QByteArray &status, const QByteArray &body, bool headOnly,
                          const QByteArray &extraHeaders)
{
    const bool typed = extraHeaders.contains("Content-Type:");
    QByteArray reply = "HTTP/1.1 " + status + "\r\n" + (typed ? QByteArray() : "Content-Type: text/plain; charset=utf-8\r\n") +
                       extraHeaders + "Content-Length: " + QByteArray::number(body.size()) +
                       "\r\nConnection: close\r\n\r\n";
    if (!headOnly)
        reply += body;
    socket.setProperty(kAnswered, true);
    socket.write(reply);
    if (status.startsWith("200") || status.startsWith("404") || status.startsWith("401")) {
        socket.disconnectFromHost();
        return;
    }
    // A refused client may still be sending (a body, the rest of a long head): closed now, its
    // connection would be reset under the reply. What it sends is read and dropped for a moment.
    QPointer<QTcpSocket> guarded(&socket);
    QTimer::singleShot(kDrainAfterRefusalMs, this, [guarded] {
        if (guarded)
            guarded->disconnectFromHost();
    });
}
