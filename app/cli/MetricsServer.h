// The agent's HTTP side: GET and HEAD of /metrics and /healthz, answered at once from what the agent
// holds, so a scrape never waits for a line. Everything a client can hold is bounded: a request's head
// (16 KB, 10 s), the connections open at once (a share of the descriptor limit; a new one drops the
// oldest idle one), and a failed accept (no descriptor left) pauses accepting instead of spinning.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <deque>
#include <functional>

class MetricsServer : public QObject {
  public:
    // metrics gives the /metrics text each time it is asked for.
    explicit MetricsServer(std::function<QByteArray()> metrics, QObject *parent = nullptr);

    // False with ErrorString() set when the address cannot be taken.
    bool Listen(const QHostAddress &address, quint16 port);
    QString ErrorString() const { return server_.errorString(); }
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

    std::function<QByteArray()> metrics_;
    QTcpServer server_;
    QTimer resumeAccepting_;
    // Open connections in the order they came; each one waits for its request or is closing.
    std::deque<QPointer<QTcpSocket>> connections_;
    const int maxConnections_;
};
