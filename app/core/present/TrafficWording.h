// The traffic log's words: an exchange's entry as the "Обмен" view and the saved log tell it, and the
// recorder that fills a log from the line.
#pragma once

#include "TrafficLog.h"
#include "Wake.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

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

// Writes every entry of the log as text to the file, whole or not at all; error gets the reason.
bool SaveTrafficLog(const TrafficLog &log, const QString &path, QString &error);

// A traffic log that the line tells of its exchanges (SerialLine::SetExchangeObserver): each one, and
// the frames it dropped, becomes a worded entry.
class TrafficRecorder : public TrafficLog, public ExchangeObserver {
  public:
    using TrafficLog::TrafficLog;

    void ExchangeMade(const ExchangeReport &report) override;
};
