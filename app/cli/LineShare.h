// A line of the site lent to the engineer's tools while the agent keeps polling it: serve-line listens
// on the line's Share= address and speaks raw WAKE frames, as a raw TCP serial gateway does, so the
// window and heatpilot-cli reach it as tcp://HOST:PORT. Each whole, checked request of a client goes on
// the line as one exchange, taking its turn with the agent's own; its answer goes back to that client
// alone, and only while the client still waits for it.
#pragma once

#include "SiteFile.h"

#include <QHostAddress>
#include <QString>
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QThread;
class SerialLine;
class ShareServer;

// "HOST:PORT", "[IPV6]:PORT", ":PORT" or "PORT"; the host defaults to the loopback address.
std::optional<std::pair<QHostAddress, quint16>> ListenAddress(const QString &text);

struct ShareSettings {
    QHostAddress address;
    quint16 port = 0;
    std::vector<std::pair<QHostAddress, int>> allowed; // subnets admitted besides loopback
    int idleSeconds = 600;
};

// The line's share, checked: nothing (and no error) when the line is not shared; nothing with the
// refusal, worded as the site file's, for a bad address, a bad ShareAllow entry, or a share on a
// non-loopback address without ShareAllow.
std::optional<ShareSettings> ShareSettingsOf(const SiteLine &line, QString &error);
// "HOST:PORT" as a client dials it ("[::1]:9850" for IPv6).
QString ShareHostPort(const ShareSettings &settings);
// Whether a client from the address may use the share: loopback always, others when ShareAllow holds them.
bool ShareAdmits(const ShareSettings &settings, const QHostAddress &peer);

// The share of one line, served on a thread of its own. The client exchanges run there too, on the
// line the agent polls: the line's exchange lock gives the turns.
class LineShare {
  public:
    LineShare(SerialLine &line, QString lineName, ShareSettings settings);
    ~LineShare(); // stops serving

    // Starts listening; false, serving nothing, with the reason when the address cannot be taken.
    bool Start(QString &failure);
    void Stop();
    // Whether a client's write or control command went to the controller at the address since the
    // last call: its loop kinds may have changed. Clears the mark.
    bool TakeWritten(int address);

  private:
    SerialLine &line_;
    QString lineName_;
    ShareSettings settings_;
    std::unique_ptr<QThread> thread_;
    ShareServer *server_ = nullptr; // lives on thread_
    std::array<std::atomic<bool>, 128> written_{};
};
