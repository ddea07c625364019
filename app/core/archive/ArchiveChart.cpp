#include "ArchiveChart.h"

#include "Archive.h"
#include "ComData.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The value a column shows of a record; nothing where the table shows a marker.
std::optional<double> ChartValue(const ArchRecord &record, const ArchColumn &column)
{
    if (column.value == ArchValue::StatusBit)
        return record.StatusBit(column.index) ? 1.0 : 0.0;
    const std::int16_t tenths = record.channels[static_cast<std::size_t>(column.index)];
    if (tenths == kThermoError || tenths == kThermoNoValue)
        return std::nullopt;
    return tenths / 10.0;
}

qint64 WallMsecs(const QDateTime &time)
{
    return time.toMSecsSinceEpoch(); // the image's wall-clock values are kept as UTC
}

// Adds a point to the open run, or opens a new run after a gap or when the clock went back.
class RunBuilder {
  public:
    RunBuilder(ChartKind kind, std::vector<ChartRun> &runs) : kind_(kind), runs_(runs) {}

    void Gap() { open_ = false; }
    void Add(ChartPoint point)
    {
        if (open_ && point.time < runs_.back().back().time)
            open_ = false;
        if (!open_) {
            runs_.emplace_back();
            open_ = true;
        }
        ChartRun &run = runs_.back();
        // A step holds the last value until this record: its corner comes first.
        if (kind_ == ChartKind::Step && !run.empty() && run.back().value != point.value)
            run.push_back({point.time, run.back().value});
        run.push_back(point);
    }

  private:
    ChartKind kind_;
    std::vector<ChartRun> &runs_;
    bool open_ = false;
};

ChartChannel BuildChannel(const ArchTable &table, const ArchColumn &column, ChartKind kind)
{
    ChartChannel channel{QString::fromUtf8(column.caption), kind, {}};
    RunBuilder runs(kind, channel.runs);
    for (const ArchRecord &record : table.records) {
        const std::optional<double> value = ChartValue(record, column);
        if (!record.timeValid || !value)
            runs.Gap(); // a record without its own time has no place on the time axis
        else
            runs.Add({WallMsecs(record.time), *value});
    }
    return channel;
}

} // namespace

std::optional<ChartKind> ChartKindOf(const ArchColumn &column)
{
    switch (column.value) {
    case ArchValue::Channel: return ChartKind::Line;
    case ArchValue::StatusBit: return ChartKind::Step;
    default: return std::nullopt;
    }
}

std::vector<ChartChannel> BuildArchiveChart(const ArchTable &table)
{
    std::vector<ChartChannel> channels;
    for (const ArchColumn &column : ArchColumns(table.mode))
        if (const std::optional<ChartKind> kind = ChartKindOf(column))
            channels.push_back(BuildChannel(table, column, *kind));
    return channels;
}

std::pair<qint64, qint64> ChartTimeRange(const std::vector<ChartChannel> &channels)
{
    qint64 first = std::numeric_limits<qint64>::max();
    qint64 last = std::numeric_limits<qint64>::min();
    for (const ChartChannel &channel : channels)
        for (const ChartRun &run : channel.runs)
            for (const ChartPoint &point : run) {
                first = std::min(first, point.time);
                last = std::max(last, point.time);
            }
    if (first > last)
        return {0, 0};
    return {first, last};
}

std::vector<QPointF> DecimateRun(std::span<const QPointF> points, double first, double last, int columns)
{
    const auto byX = [](const QPointF &point, double x) { return point.x() < x; };
    auto begin = std::lower_bound(points.begin(), points.end(), first, byX);
    auto end = std::lower_bound(begin, points.end(), std::nextafter(last, std::numeric_limits<double>::max()), byX);
    if (begin != points.begin())
        --begin;
    if (end != points.end())
        ++end;
    std::vector<QPointF> shown;
    if (columns <= 0 || !(last > first)) {
        shown.assign(begin, end);
        return shown;
    }
    const double perMsec = columns / (last - first);
    const auto columnOf = [&](const QPointF &point) { return std::floor((point.x() - first) * perMsec); };
    for (auto point = begin; point != end;) {
        const double column = columnOf(*point);
        auto low = point;
        auto high = point;
        auto final = point;
        for (; point != end && columnOf(*point) == column; ++point) {
            if (point->y() < low->y())
                low = point;
            if (point->y() > high->y())
                high = point;
            final = point;
        }
        shown.push_back(*std::min(low, high));
        if (low != high)
            shown.push_back(*std::max(low, high));
        if (final->y() != shown.back().y())
            shown.push_back(*final);
    }
    return shown;
}

namespace {

qint64 LocalMsecs(qint64 wallMsecs)
{
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(wallMsecs, Qt::UTC);
    return QDateTime(wall.date(), wall.time()).toMSecsSinceEpoch();
}

constexpr qint64 kDayMsecs = 24 * 60 * 60 * 1000;

// Whether the system's zone keeps one offset from UTC over the span (a day of margin each side, so a
// wall time near an end cannot fall across a change).
bool ZoneKeepsOneOffset(qint64 firstUtc, qint64 lastUtc)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (!zone.isValid())
        return false;
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(firstUtc - kDayMsecs, Qt::UTC);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(lastUtc + kDayMsecs, Qt::UTC);
    if (zone.hasTransitions())
        return zone.transitions(from, to).isEmpty();
    return !zone.hasDaylightTime() && zone.offsetFromUtc(from) == zone.offsetFromUtc(to);
}

} // namespace

LocalWallClock::LocalWallClock(qint64 firstWall, qint64 lastWall)
{
    if (firstWall > lastWall)
        return;
    const qint64 first = LocalMsecs(firstWall);
    const qint64 last = LocalMsecs(lastWall);
    // The zone's own account and the C library's must agree at both ends.
    if (firstWall - first == lastWall - last && ZoneKeepsOneOffset(first, last)) {
        oneOffset_ = true;
        offsetMsecs_ = firstWall - first;
    }
}

qint64 LocalWallClock::Msecs(qint64 wallMsecs)
{
    if (oneOffset_)
        return wallMsecs - offsetMsecs_;
    const auto [known, added] = known_.try_emplace(wallMsecs, 0);
    if (added)
        known->second = LocalMsecs(wallMsecs);
    return known->second;
}
