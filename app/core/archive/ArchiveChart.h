// The chart of a loop's data archive: the table's temperature channels as lines and its relays as
// steps over time. Plain data for the window to draw; the columns and captions are the archive
// table's own (ArchColumns), so the chart and the grid never disagree about a loop type's channels.
#pragma once

#include "LoopArchive.h"

#include <QPointF>
#include <QTimeZone>
#include <QString>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

enum class ChartKind {
    Line, // a temperature in degrees
    Step, // a relay, 0 off and 1 on, holding its value until the next record
};

struct ChartPoint {
    // The record's wall-clock time as milliseconds since 1970-01-01 00:00 of the same clock (the
    // controller's clock has no time zone).
    qint64 time = 0;
    double value = 0;

    bool operator==(const ChartPoint &) const = default;
};

// Points drawn as one connected line.
using ChartRun = std::vector<ChartPoint>;

struct ChartChannel {
    QString caption; // the table's column caption
    ChartKind kind = ChartKind::Line;
    // Runs in time order, split where a value is missing (a sensor fault or no value), where a record's
    // time did not decode and where the clock went back. A step run carries the corners of its steps.
    std::vector<ChartRun> runs;
};

// The kind of chart a column makes, or nothing for columns the chart leaves out (number, date,
// actuator time, sensor flags, flow).
std::optional<ChartKind> ChartKindOf(const ArchColumn &column);
// One channel a charted column of the table, in the table's column order; every channel is there even
// when the table has no records (then without runs).
std::vector<ChartChannel> BuildArchiveChart(const ArchTable &table);
// The earliest and latest time of all runs; {0, 0} when there are none.
std::pair<qint64, qint64> ChartTimeRange(const std::vector<ChartChannel> &channels);

// What a plot `columns` pixels wide over [first, last] can show of a run (x ascending): per pixel
// column its lowest and highest point in time order, and its last point where that leaves the column at
// another value (so a step leaves at its level); points outside the range are dropped except the
// nearest one on each side, so the line still runs out to the plot's edges.
std::vector<QPointF> DecimateRun(std::span<const QPointF> points, double first, double last, int columns);

// Places records' wall-clock times (the controller's clock digits, kept as UTC) at the same digits in
// the local time zone, as QDateTime(date, time) does. The C library consults the zone file for every
// conversion when TZ is unset, so a span with one offset from UTC throughout is converted with that
// offset alone; only a span across a change of offset asks the zone for each time (once per time).
class LocalWallClock {
  public:
    // For wall-clock times within [firstWall, lastWall] (milliseconds as ChartPoint::time counts them).
    LocalWallClock(qint64 firstWall, qint64 lastWall);

    qint64 Msecs(qint64 wallMsecs);
    // Whether every time of the span is converted with one offset.
    bool OneOffset() const { return oneOffset_; }

  private:
    bool oneOffset_ = false;
    qint64 offsetMsecs_ = 0; // local time minus UTC, when one offset serves the span
    std::unordered_map<qint64, qint64> known_;
};
