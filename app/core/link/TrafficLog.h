// The line traffic log: every exchange with the controller, newest kept, for the "Обмен" view.
#pragma once

#include "Wake.h"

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

// The entry of one exchange at this time.
TrafficEntry MakeTrafficEntry(const ExchangeReport &report, const QDateTime &time);
// The entry of a frame that the exchange dropped, the frame as the answer: "Отброшено" for a stale
// one, "Эхо" for the adapter's echo of the request.
TrafficEntry MakeDiscardedEntry(const DroppedFrame &dropped, const QDateTime &time);

// What follows the command of a read asked again: ", повтор 1".
QString TrafficRepeatText(int repeat);
// Bytes as the table and the text show them: "19 01 01".
QString HexText(const QByteArray &bytes);
// The time of an entry in the locale's long time format with milliseconds ("10:20:30,125").
QString TrafficTimeText(const QDateTime &time);
// The controller's address as the log shows it; empty where none was used.
QString TrafficAddressText(const TrafficEntry &entry);
// The columns of an entry as the view shows them: time, address, command, request, answer, outcome.
std::vector<QString> TrafficFields(const TrafficEntry &entry);
// One entry as one tab-separated line without its line end: the same columns, the time with its date
// (a saved log is read on another day).
QString TrafficLine(const TrafficEntry &entry);
// Entries as lines, each ended by a line feed.
QString TrafficText(const std::vector<TrafficEntry> &entries);

// Thread-safe: the archive worker adds entries while the window reads them. Each entry gets a serial
// number that counts every entry ever added, so a reader can tell what is new and what has gone.
class TrafficLog : public ExchangeObserver {
  public:
    static constexpr int kCapacity = 10000;

    explicit TrafficLog(int capacity = kCapacity) : capacity_(capacity) {}

    void ExchangeMade(const ExchangeReport &report) override;
    // Adds the entry; past the capacity the oldest goes.
    void Add(TrafficEntry entry);
    void Clear();

    // The serials kept: [first, end). end counts every entry ever added.
    std::pair<std::uint64_t, std::uint64_t> Range() const;
    // The entry of this serial, or nothing when it has gone (or is yet to come).
    std::optional<TrafficEntry> At(std::uint64_t serial) const;
    // Every entry kept, oldest first.
    std::vector<TrafficEntry> Entries() const;

    // Writes every entry as text to the file, whole or not at all; error gets the reason.
    bool Save(const QString &path, QString &error) const;

  private:
    const int capacity_;
    mutable std::mutex mutex_;
    std::deque<TrafficEntry> entries_;
    std::uint64_t end_ = 0;
};
