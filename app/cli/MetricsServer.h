// The agent's HTTP side: GET and HEAD of /metrics and /healthz, answered at once from what the agent
// holds, so a scrape never waits for a line; over TLS and behind a login when the web config says so. Everything a client can hold is bounded: a request's head
// (16 KB, 10 s), the connections open at once (a share of the descriptor limit; a new one drops the
// oldest idle one), and a failed accept (no descriptor left) pauses accepting instead of spinning.
#pragma once

#include "WebConfig.h"

#include <QByteArray>
#include <QSet>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

class MetricsServer : public QObject {
  public:
    // metrics gives the /metrics text each time it is asked for.
    explicit MetricsServer(std::function<QByteArray()> metrics, QObject *parent = nullptr);
    // Waits for the logins still being checked.
    ~MetricsServer() override;

    // Serves over TLS with the web config's certificate and asks its users' login. False with
    // ErrorString() set when the certificate or key cannot be read; call before Listen.
    bool Configure(const WebConfig &web);
    bool Tls() const { return qobject_cast<const QSslServer *>(server_.get()) != nullptr; }
    // False with ErrorString() set when the address cannot be taken.
    bool Listen(const QHostAddress &address, quint16 port);
    QString ErrorString() const { return error_.isEmpty() ? server_->errorString() : error_; }
    // The connections held at most: half of the descriptors the process may open, between 4 and 1000.
    static int MaxConnections();

  private:
    void Accept();
    void AcceptFailed();
    void Read(QTcpSocket &socket);
    void Answer(QTcpSocket &socket, const QByteArray &head);
    void Reply(QTcpSocket &socket, const QByteArray &status, const QByteArray &body, bool headOnly = false,
               const QByteArray &extraHeaders = {});
    void DropOldest();
    void Forget(QTcpSocket *socket);
    void Connect();
    // What a request's login is: open (no users, or one already admitted), refused, or one to check.
    struct Login {
        enum class Kind { Admitted, Refused, ToCheck } kind = Kind::Refused;
        QByteArray password, hash, digest; // ToCheck: what bcrypt compares, and the login's digest
    };
    Login LoginOf(const QByteArray &head) const;
    // Checks the login off this thread (bcrypt is slow on purpose: a flood of wrong passwords must not
    // hold up the scrapes of those admitted), then answers the request.
    void CheckLogin(QTcpSocket &socket, const QByteArray &head, const Login &login);
    void Refuse(QTcpSocket &socket, bool headOnly);

    std::function<QByteArray()> metrics_;
    std::unique_ptr<QTcpServer> server_;
    QString error_;
    std::map<QByteArray, QByteArray> users_; // name and bcrypt hash; empty: no login asked
    QSet<QByteArray> admitted_;              // digests of logins that matched: bcrypt is slow on purpose
    QSet<QByteArray> refused_;               // and of those that did not (cleared when it grows large)
    QThreadPool checks_;                     // where logins are checked
    int checking_ = 0;                       // logins being checked or waiting for it
    QTimer resumeAccepting_;
    // Open connections in the order they came; each one waits for its request or is closing.
    std::deque<QPointer<QTcpSocket>> connections_;
    const int maxConnections_;
};
