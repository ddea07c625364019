// The chart's channels as plain data: which columns become lines and steps, markers and undated records
// as gaps, the corners of the relay steps, a wrapped ring in time order and an empty archive.
#include "Archive.h"
#include "ArchiveChart.h"
#include "ArchiveImages.h"
#include "ComData.h"
#include "Utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr std::int16_t E = kThermoError;
constexpr std::int16_t N = kThermoNoValue;

qint64 At(int minute)
{
    return SlotTime(minute).toMSecsSinceEpoch();
}

// A heating table of records a minute apart (unless `minutes` says otherwise), channel 0 and the
// status byte as given.
ArchTable Table(const std::vector<std::int16_t> &channel0, const std::vector<std::uint8_t> &status = {},
                const std::vector<int> &minutes = {}, const std::vector<int> &undated = {})
{
    ArchTable table;
    table.mode = 1;
    for (std::size_t r = 0; r < channel0.size(); ++r) {
        ArchRecord record;
        record.slot = static_cast<int>(r);
        record.time = SlotTime(minutes.empty() ? static_cast<int>(r) : minutes[r]);
        record.timeValid = std::find(undated.begin(), undated.end(), static_cast<int>(r)) == undated.end();
        record.channels.fill(200);
        record.channels[0] = channel0[r];
        record.status = status.empty() ? 0 : status[r];
        table.records.push_back(record);
    }
    table.archCount = static_cast<std::uint16_t>(table.records.size());
    return table;
}

const ChartChannel &Channel(const std::vector<ChartChannel> &channels, const char *caption)
{
    for (const ChartChannel &channel : channels)
        if (channel.caption == Q(caption))
            return channel;
    ADD_FAILURE() << "no channel " << caption;
    return channels.front();
}

TEST(ArchiveChart, ChannelsAreTheTablesTemperaturesAndRelays)
{
    struct Case {
        int mode;
        QStringList lines;
        QStringList steps;
    };
    const std::vector<Case> cases{
        {1,
         {Q("Тсеть"), Q("Тсм."), Q("Тобр."), Q("Туст."), Q("Тсм.т."), Q("Тобр.т."), Q("Тнар."), Q("Твн.1"),
          Q("Твн.2")},
         {Q("Реле"), Q("Попер.")}},
        {2,
         {Q("Тсеть"), Q("Твозд."), Q("Тобр."), Q("Туст."), Q("Твозд.т."), Q("Тобр.т."), Q("Тнар."),
          Q("Твн.1"), Q("Твн.2")},
         {Q("Реле"), Q("Жалюзи")}},
        {3,
         {Q("Тсеть"), Q("Тгвс"), Q("Тобр."), Q("Туст."), Q("Тканала т."), Q("Текущая ∆"), Q("Тсм."),
          Q("Тсм.max"), Q("Тобр.т.")},
         {Q("Реле"), Q("Попер.")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        ArchTable table; // no records: every channel is there, without runs
        table.mode = c.mode;
        QStringList lines, steps;
        for (const ChartChannel &channel : BuildArchiveChart(table)) {
            (channel.kind == ChartKind::Line ? lines : steps) << channel.caption;
            EXPECT_TRUE(channel.runs.empty());
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(steps, c.steps);
    }
    EXPECT_EQ(ChartTimeRange(BuildArchiveChart(ArchTable{})), (std::pair<qint64, qint64>{0, 0}));
}

TEST(ArchiveChart, MarkersAndUndatedRecordsAreGaps)
{
    struct Case {
        const char *name;
        std::vector<std::int16_t> channel0; // tenths of a degree or a marker, a record a minute
        std::vector<int> minutes;           // the records' minutes when not 0, 1, 2...
        std::vector<int> undated;           // records whose time did not decode
        std::vector<ChartRun> runs;
        std::size_t otherRuns; // of "Тсм.", 20,0 in every record: channel 0's markers are not its gaps
    };
    const std::vector<Case> cases{
        {"all values", {215, -55, 0}, {}, {}, {{{At(0), 21.5}, {At(1), -5.5}, {At(2), 0.0}}}, 1},
        {"fault in the middle",
         {100, E, 125, 130},
         {},
         {},
         {{{At(0), 10.0}}, {{At(2), 12.5}, {At(3), 13.0}}},
         1},
        {"no value at both ends", {N, 100, 110, N}, {}, {}, {{{At(1), 10.0}, {At(2), 11.0}}}, 1},
        {"only markers", {E, N, E}, {}, {}, {}, 1},
        {"undated record", {100, 110, 120}, {}, {1}, {{{At(0), 10.0}}, {{At(2), 12.0}}}, 2},
        {"clock set back",
         {100, 110, 120},
         {0, 10, 5},
         {},
         {{{At(0), 10.0}, {At(10), 11.0}}, {{At(5), 12.0}}},
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ChartChannel> channels =
            BuildArchiveChart(Table(c.channel0, {}, c.minutes, c.undated));
        EXPECT_EQ(Channel(channels, "Тсеть").runs, c.runs);
        EXPECT_EQ(Channel(channels, "Тсм.").runs.size(), c.otherRuns);
    }
}

TEST(ArchiveChart, RelaysAreStepsThatHoldTheirValueToTheNextRecord)
{
    // Bit 3 the main relay, bit 4 the alternating relay; bits 0..2 (flow) and 5, 6 do not count.
    const std::vector<std::uint8_t> status{0x00, 0x08 | 0x07, 0x18 | 0x60, 0x10, 0x10};
    const std::vector<ChartChannel> channels = BuildArchiveChart(Table({1, 1, 1, 1, 1}, status));
    const ChartChannel &relay = Channel(channels, "Реле");
    EXPECT_EQ(relay.kind, ChartKind::Step);
    EXPECT_EQ(relay.runs,
              (std::vector<ChartRun>{
                  {{At(0), 0}, {At(1), 0}, {At(1), 1}, {At(2), 1}, {At(3), 1}, {At(3), 0}, {At(4), 0}}}));
    EXPECT_EQ(
        Channel(channels, "Попер.").runs,
        (std::vector<ChartRun>{{{At(0), 0}, {At(1), 0}, {At(2), 0}, {At(2), 1}, {At(3), 1}, {At(4), 1}}}));

    // A record without a date breaks the step too: no corner is drawn across it.
    const std::vector<ChartChannel> undated =
        BuildArchiveChart(Table({1, 1, 1}, {0x08, 0x00, 0x00}, {}, {1}));
    EXPECT_EQ(Channel(undated, "Реле").runs, (std::vector<ChartRun>{{{At(0), 1}}, {{At(2), 0}}}));
}

TEST(ArchiveChart, WrappedRingIsDrawnInTimeOrder)
{
    // The ring wrapped: the oldest record is in the slot after the free one (slot 1000), the newest
    // before it; channel 0 counts the minutes from the oldest in half degrees.
    constexpr int kFree = 1000;
    ArchImage image(kArchImageSize, 0);
    for (int slot = 0; slot < kArchSlots; ++slot) {
        const int age = (slot - (kFree + 1) + kArchSlots) % kArchSlots;
        SetRecordTime(image, slot, Packed(SlotTime(age)));
        SlotBytes(image, slot)[4] = static_cast<std::uint8_t>(age % 100);
    }
    SlotBytes(image, kFree)[0] = kArchFreeMark;
    ArchHeader header;
    header.loopMode = 1;
    header.fills = 2;
    header.startIndex = 10;
    const ArchTable table = BuildArchiveTable(0, header, image, Clock(2026, 12, 16));
    ASSERT_EQ(table.archCount, kArchMaxRecords);

    const std::vector<ChartChannel> channels = BuildArchiveChart(table);
    const ChartChannel &supply = Channel(channels, "Тсеть");
    ASSERT_EQ(supply.runs.size(), 1u);
    const ChartRun &run = supply.runs.front();
    ASSERT_EQ(run.size(), static_cast<std::size_t>(kArchMaxRecords));
    for (int age : {0, 1, 99, 100, 2624, 2625, 3624}) {
        SCOPED_TRACE(age);
        EXPECT_EQ(run[static_cast<std::size_t>(age)], (ChartPoint{At(age), (age % 100) / 2.0}));
    }
    EXPECT_EQ(ChartTimeRange(channels), (std::pair<qint64, qint64>{At(0), At(kArchMaxRecords - 1)}));
}

} // namespace

// What a plot shows of a run: per pixel column the lowest and highest point in time order (and the last
// where it leaves at another value), the nearest point outside the range on each side, all in order.
TEST(ArchiveChart, DecimationKeepsEachColumnsExtremesAndItsSteps)
{
    struct Case {
        const char *what;
        std::vector<QPointF> run;
        double first, last;
        int columns;
        std::vector<QPointF> shown;
    };
    const std::vector<Case> cases = {
        {"a point a column stays as it is", {{0, 1}, {1, 5}, {2, 3}}, 0, 3, 3, {{0, 1}, {1, 5}, {2, 3}}},
        {"a column's low and high in time order, then its last value",
         {{0, 4}, {0.2, 9}, {0.4, 1}, {0.6, 5}, {1.5, 2}},
         0, 2, 2, {{0.2, 9}, {0.4, 1}, {0.6, 5}, {1.5, 2}}},
        {"a step stays a step", {{0, 0}, {0.5, 0}, {0.5, 1}, {0.9, 1}, {1.2, 1}}, 0, 2, 2,
         {{0, 0}, {0.5, 1}, {1.2, 1}}},
        {"the nearest points outside run the line to the edges", {{-5, 1}, {-3, 2}, {1, 3}, {8, 4}, {9, 5}}, 0,
         4, 4, {{-3, 2}, {1, 3}, {8, 4}}},
        {"nothing in range: the neighbours across it", {{-1, 1}, {9, 2}}, 0, 4, 4, {{-1, 1}, {9, 2}}},
        {"no width: every point in range", {{0, 1}, {0.1, 2}}, 0, 1, 0, {{0, 1}, {0.1, 2}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecimateRun(c.run, c.first, c.last, c.columns), c.shown) << c.what;

    // A full ring of one-minute records on a plot 700 pixels wide: at most three points a column.
    std::vector<QPointF> ring;
    for (int minute = 0; minute < 3625; ++minute)
        ring.emplace_back(minute, (minute * 37) % 101);
    const std::vector<QPointF> shown = DecimateRun(ring, 0, 3624, 700);
    EXPECT_LE(shown.size(), 3u * 701u);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); }));
    const auto [low, high] = std::minmax_element(shown.begin(), shown.end(), [](QPointF a, QPointF b) { return a.y() < b.y(); });
    EXPECT_EQ(low->y(), 0);
    EXPECT_EQ(high->y(), 100);
}
