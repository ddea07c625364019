// The line traffic log: every exchange with the controller, newest kept, for the "Обмен" view. The
// entries are made and worded at the edge (TrafficWording); the log only keeps them.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

struct TrafficEntry {
    QDateTime time;     // local time the exchange ended
    std::uint8_t address = 0; // the controller asked on a shared line; 0: none (or a dropped frame)
    QString command;    // the catalogue's name of the request's command
    QByteArray request; // command, length and data, as the frame carries them between start byte and CRC
    QByteArray answer;  // the same of the answer as received; empty when none arrived whole
    QString outcome;    // the exchange's outcome text
    bool ok = false;
    bool discarded = false; // no exchange: a stale frame or an echo dropped from the line (in answer)
};

// Thread-safe: the archive worker adds entries while the window reads them. Each entry gets a serial
// number that counts every entry ever added, so a reader can tell what is new and what has gone.
class TrafficLog {
  public:
    static constexpr int kCapacity = 10000;

    explicit TrafficLog(int capacity = kCapacity) : capacity_(capacity) {}

    // Adds the entry; past the capacity the oldest goes.
    void Add(TrafficEntry entry);
    void Clear();

    // The serials kept: [first, end). end counts every entry ever added.
    std::pair<std::uint64_t, std::uint64_t> Range() const;
    // The entry of this serial, or nothing when it has gone (or is yet to come).
    std::optional<TrafficEntry> At(std::uint64_t serial) const;
    // Every entry kept, oldest first.
    std::vector<TrafficEntry> Entries() const;

  private:
    const int capacity_;
    mutable std::mutex mutex_;
    std::deque<TrafficEntry> entries_;
    std::uint64_t end_ = 0;
};
