// The loop configuration without a window: the field table and byte layouts, the rules for typed
// parameters, curve and schedule, the cell texts in two locales, and the loop sections of the
// settings file.
#include "IniFile.h"
#include "LocaleScope.h"
#include "LoopGrids.h"
#include "LoopParams.h"
#include "Utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

namespace {

// Every field a value of its own; 16-bit fields negative where they are signed.
LoopParams DistinctParams()
{
    // SetLoopParam keeps only the bits that fit the field, so an 8-bit field given -307 (i = 1)
    // would hold 205. Compare against the returned struct, not against this formula.
    LoopParams params;
    for (int i = 0; i < kLoopParamCount; ++i)
        SetLoopParam(params, i, i % 2 ? -(300 + i * 7) : 17 + i);
    return params;
}

const GridRow &Row(LoopGrid grid, LoopKind type, int row)
{
    const GridRow *found = FindGridRow(grid, type, row);
    EXPECT_NE(found, nullptr) << row;
    static const GridRow none{"", RowKind::Number, {}};
    return found ? *found : none;
}

// --- Field table and layouts. ---

TEST(LoopFieldTable, PartsAndMemoryOrderHoldEveryFieldOnce)
{
    // Each layout byte belongs to exactly one field.
    std::vector<int> part1(kPart1Size, 0), part2(kPart2Size, 0);
    // A set drops duplicates, so two fields sharing one settings key would leave it smaller than
    // the field count.
    std::set<QString> keys;
    int memory = 0;
    for (const LoopField &field : LoopFields()) {
        std::vector<int> &bytes = field.part == 1 ? part1 : part2;
        // Counts how often each byte is claimed. The at() call throws if an offset plus size runs
        // past the layout, so a bad table entry fails the test instead of writing outside the
        // vector.
        for (int b = 0; b < FieldSize(field); ++b)
            ++bytes.at(static_cast<std::size_t>(field.offset + b));
        keys.insert(QLatin1String(field.key));
        memory += FieldSize(field);
    }
    // All ones means neither gaps nor overlaps: an unclaimed byte would show as 0, a doubly
    // claimed one as 2.
    EXPECT_EQ(part1, std::vector<int>(kPart1Size, 1));
    EXPECT_EQ(part2, std::vector<int>(kPart2Size, 1));
    EXPECT_EQ(keys.size(), std::size_t{kLoopParamCount});
    // The field sizes alone must fill the memory layout, which leaves no room for padding bytes.
    EXPECT_EQ(memory, kMemoryOrderSize);
}

TEST(LoopFieldTable, LayoutsCarryTheFieldsAtTheControllersOffsets)
{
    // The values are picked so that a wrong offset, byte order or sign shows up in single bytes.
    // As a 16-bit two's complement number, -50 is 0xFFCE, and 3600 is 0x0E10.
    LoopParams params;
    params.mode = 0x5A;
    params.T_point = -50;
    params.flow_limit = 0xFFFF;
    params.t_arc = 3600;
    params.T_max_mixt_enable = 1;
    params.relay_mode = 6;
    params.TR_d_mixt = 150;
    const auto p1 = PackPart1(params);
    EXPECT_EQ(p1[0], 0x5A);
    EXPECT_EQ(p1[16], 0xCE); // T_point -50, low byte first
    EXPECT_EQ(p1[17], 0xFF);
    EXPECT_EQ(p1[10], 3600 & 0xFF);
    EXPECT_EQ(p1[11], 3600 >> 8);
    EXPECT_EQ(p1[39], 1);
    const auto p2 = PackPart2(params);
    EXPECT_EQ(p2[0], 6);
    EXPECT_EQ(p2[11], 150);
    EXPECT_EQ(p2[17], 0xFF);
    EXPECT_EQ(p2[18], 0xFF);

    // Reading back checks signedness, which the bytes alone can't show: FF FF would be -1 in a
    // signed field, but must come out as 65535 both in the struct and through LoopParamValue.
    LoopParams back;
    UnpackPart(back, 2, p2.data(), kPart2Size);
    EXPECT_EQ(back.flow_limit, 0xFFFF) << "flow_limit is unsigned";
    EXPECT_EQ(LoopParamValue(back, kParamFlowLimit), 65535);
}

TEST(LoopFieldTable, EveryLayoutGivesBackWhatWasPacked)
{
    // Each part fills only its own fields, so the struct equals the original only after both
    // calls. The temporary arrays live until the end of the full expression, long enough for the
    // pointer from data().
    const LoopParams params = DistinctParams();
    LoopParams back;
    EXPECT_TRUE(UnpackPart(back, 1, PackPart1(params).data(), kPart1Size));
    EXPECT_TRUE(UnpackPart(back, 2, PackPart2(params).data(), kPart2Size));
    EXPECT_EQ(back, params);
    EXPECT_EQ(UnpackMemoryOrder(PackMemoryOrder(params).data()), params);
    // A settings-archive slot starts with mode, then t_cycle low byte first.
    const auto memory = PackMemoryOrder(params);
    EXPECT_EQ(memory[0], params.mode);
    // The mask also yields the right byte for a negative t_cycle, which is widened to int with its
    // sign first.
    EXPECT_EQ(memory[1], params.t_cycle & 0xFF);
    // The same field is at byte 39 in part 1, so the memory order and the part layouts can't be
    // used in place of each other.
    EXPECT_EQ(memory[58], params.T_max_mixt_enable);
}

TEST(LoopFieldTable, AShortLayoutTakesOnlyTheFieldsItCarriesWhole)
{
    // T_point takes bytes 16 and 17, and a length of 17 ends after byte 16. UnpackPart then
    // returns false but still stores the fields before it, so a false result doesn't mean that
    // nothing changed.
    const LoopParams sent = DistinctParams();
    LoopParams params; // zeros
    const auto p1 = PackPart1(sent);
    // 17 bytes: up to T_point's low byte - T_point itself is not whole.
    EXPECT_FALSE(UnpackPart(params, 1, p1.data(), 17));
    EXPECT_EQ(params.mode, sent.mode);
    EXPECT_EQ(params.k_slope2, sent.k_slope2); // offset 15
    // Still exactly zero, so the one byte that did arrive was not merged into the field.
    EXPECT_EQ(params.T_point, 0);
    EXPECT_EQ(params.T_start, 0);
    EXPECT_EQ(params.relay_mode, 0) << "part 1 carries no part-2 field";
}

TEST(LoopParamRules, StoresLowBitsAndClampsTheActionTime)
{
    // Values too large for a field wrap instead of being limited: 0x1FF loses its ninth bit, and
    // 70000 - 65536 leaves 4464.
    LoopParams params;
    SetLoopParam(params, kParamMode, 0x1FF);
    EXPECT_EQ(params.mode, 0xFF);
    SetLoopParam(params, kParamCycle, 70000);
    EXPECT_EQ(params.t_cycle, 4464);

    // The action time may be at most 70 % of the cycle: 5000 allows 3500, and 15 allows 10,5,
    // which is stored as 10. Values at or below the limit stay as they are.
    const struct {
        int cycle, action, clamped;
    } cases[] = {{5000, 3600, 3500}, {15, 11, 10}, {100, 70, 70}, {100, 50, 50}};
    for (const auto &c : cases) {
        params.t_cycle = static_cast<std::int16_t>(c.cycle);
        params.t_action = static_cast<std::int16_t>(c.action);
        // ClampActionTime both returns the limited value and writes it into the struct, so both
        // are checked.
        EXPECT_EQ(ClampActionTime(params), c.clamped) << c.cycle << "/" << c.action;
        EXPECT_EQ(params.t_action, c.clamped);
    }
}

TEST(LoopParamRules, LoopThreeIsAlwaysHotWater)
{
    LoopParams params;
    params.mode = 0x40;
    EXPECT_EQ(LoopKindOf(0, params), kVentilation);
    EXPECT_EQ(LoopKindOf(1, params), kVentilation);
    EXPECT_EQ(LoopKindOf(2, params), kHotWater);
    params.mode = 0xBF;
    EXPECT_EQ(LoopKindOf(0, params), kHeating);
    EXPECT_EQ(LoopKindOf(2, params), kHotWater);
}

// --- Grid rows. ---

TEST(LoopGridRows, RowCountsAndCaptionsFollowTheLoopType)
{
    EXPECT_EQ(GridRows(LoopGrid::Params, kHeating).size(), 25u);
    EXPECT_EQ(GridRows(LoopGrid::Params, kVentilation).size(), 25u);
    EXPECT_EQ(GridRows(LoopGrid::Params, kHotWater).size(), 17u);
    EXPECT_EQ(GridRows(LoopGrid::Relay, kHeating).size(), 11u);
    EXPECT_EQ(GridRows(LoopGrid::Relay, kVentilation).size(), 3u);
    EXPECT_EQ(GridRows(LoopGrid::Relay, kHotWater).size(), 5u);
    EXPECT_EQ(RowCaption(Row(LoopGrid::Params, kVentilation, 16)),
              Q("Мин. температура теплоносителя воздуха, °C"));
    EXPECT_EQ(RowCaption(Row(LoopGrid::Params, kHotWater, 14)),
              Q("Работа по температуре смеш.теплоносителя"));
    EXPECT_EQ(RowCaption(Row(LoopGrid::Relay, kVentilation, 1)),
              Q("Защитный интервал работы вентилятора, мин."));
    EXPECT_EQ(FindGridRow(LoopGrid::Relay, kVentilation, 3), nullptr);
    // Every number row edits a field within the table and has a step that tiles its range.
    for (const LoopGrid grid : {LoopGrid::Params, LoopGrid::Relay})
        for (const LoopKind type : {kHeating, kVentilation, kHotWater})
            for (const GridRow &row : GridRows(grid, type)) {
                ASSERT_LT(row.limits.paramNo, kLoopParamCount);
                EXPECT_EQ((row.limits.max - row.limits.min) % row.limits.step, 0) << row.caption;
            }
}

TEST(LoopGridRows, CellTextsOfStoredValues)
{
    // Values are stored as scaled integers, and the row decides the decimals: 60 is shown whole,
    // 300 with two places as 3,00, and -50 with one as -5,0.
    LoopParams params;
    params.t_arc = 60;
    params.k_integr = 300;
    params.T_point = -50;
    params.flow_limit = 0xFFFF;
    params.mode = 0x13;    // "Отоп.по ГО", PID
    params.average_on = 7; // no such item
    EXPECT_EQ(CellText(params, kHeating, Row(LoopGrid::Params, kHeating, 9)), Q("60"));
    EXPECT_EQ(CellText(params, kHeating, Row(LoopGrid::Params, kHeating, 6)), Q("3,00"));
    EXPECT_EQ(CellText(params, kHeating, Row(LoopGrid::Params, kHeating, 14)), Q("-5,0"));
    EXPECT_EQ(CellText(params, kHeating, Row(LoopGrid::Params, kHeating, 0)), Q("Отопление"));
    EXPECT_EQ(CellText(params, kHeating, Row(LoopGrid::Params, kHeating, 1)), Q("Отоп.по ГО"));
    EXPECT_EQ(CellText(params, kHeating, Row(LoopGrid::Params, kHeating, 2)), Q("ПИД"));
    EXPECT_EQ(CellText(params, kHeating, Row(LoopGrid::Params, kHeating, 10)), QString())
        << "index without item";
    // The low bits of mode still hold 3, which is an item in the heating list but not in the
    // ventilation list, so the cell is empty.
    EXPECT_EQ(CellText(params, kVentilation, Row(LoopGrid::Params, kVentilation, 1)), QString());
    EXPECT_EQ(CellText(params, kHotWater, Row(LoopGrid::Params, kHotWater, 0)), Q("ГВС"));
    EXPECT_EQ(FixedText(0xFFFF, 1), Q("6553,5"));
    {
        // The stored values don't change with the locale, only the separator in the text does.
        LocaleScope english(English());
        EXPECT_EQ(CellText(params, kHeating, Row(LoopGrid::Params, kHeating, 6)), Q("3.00"));
        EXPECT_EQ(CellText(params, kHeating, Row(LoopGrid::Params, kHeating, 14)), Q("-5.0"));
        EXPECT_EQ(FixedText(12345, 1), Q("1234.5")) << "no group separator";
    }
}

TEST(LoopGridRows, ListChoicesKeepTheOtherBitsOfMode)
{
    LoopParams params;
    // This makes 0xB3. The steps below build on each other, so their order matters: each expected
    // value starts from the mode left by the previous call.
    params.mode = 0xA3 | 0x10;                                   // bits 5 and 7, PID, channel mode 3
    SetListIndex(params, Row(LoopGrid::Params, kHeating, 0), 1); // to ventilation
    EXPECT_EQ(params.mode, 0xA0 | 0x10 | 0x40) << "channel mode back to 0, law kept";
    // Sets the channel mode to 1 in the low bits: 0xF0 becomes 0xF1.
    SetListIndex(params, Row(LoopGrid::Params, kVentilation, 1), 1);
    EXPECT_EQ(params.mode, 0xF1);
    // Choosing the first control law clears bit 0x10 only: 0xF1 becomes 0xE1.
    SetListIndex(params, Row(LoopGrid::Params, kVentilation, 2), 0);
    EXPECT_EQ(params.mode, 0xE1);
    // Going back to heating clears 0x40 and again resets the channel mode, so 0xE1 becomes 0xA0.
    // Bits 5 and 7 have survived every step.
    SetListIndex(params, Row(LoopGrid::Params, kVentilation, 0), 0);
    EXPECT_EQ(params.mode, 0xA0);
    // This list row has a field of its own, and the neighbouring switch must stay untouched.
    SetListIndex(params, Row(LoopGrid::Relay, kHeating, 8), 1);
    EXPECT_EQ(params.relay_alternating, 1);
    EXPECT_EQ(params.overwrite_on, 0);
}

TEST(LoopGridRows, VentilationReplacesHeatingRelayModes)
{
    // The three calls share one struct. Ventilation has to come last because it is the call that
    // overwrites the value.
    LoopParams params;
    params.relay_mode = 4;
    FitRelayMode(params, kHeating);
    EXPECT_EQ(params.relay_mode, 4);
    FitRelayMode(params, kHotWater);
    EXPECT_EQ(params.relay_mode, 4) << "hot water shows an empty cell, the value stays";
    EXPECT_EQ(CellText(params, kHotWater, Row(LoopGrid::Relay, kHotWater, 0)), QString());
    // The ventilation list has only three items, so 4 can't be shown there and is replaced by 1.
    FitRelayMode(params, kVentilation);
    EXPECT_EQ(params.relay_mode, 1);
    EXPECT_EQ(RelayModeItems(kHeating).size(), 7);
    EXPECT_EQ(RelayModeItems(kVentilation).size(), 3);
}

// --- Typed parameters. ---

struct EditCase {
    LoopGrid grid;
    LoopKind type;
    int row;
    const char *text;
    std::optional<int> stored; // nothing: refused with "Недопустимое число"
    // Cell text after the entry. It is not compared for refused entries, which leave the loop
    // earlier.
    const char *shown;
};

TEST(LoopParamEditing, EntriesAreRoundedLimitedAndSnapped)
{
    using enum LoopGrid;
    // An entry is scaled to the field's unit, rounded half to even, limited to the row's range and
    // snapped to a step counted from the minimum. For "12,3" that is 123, which is 23 above 100;
    // the nearest multiple of 25 gives 125. The huge number must be limited while still in a wide
    // type, as it doesn't fit an int.
    const EditCase cases[] = {
        {Params, kHeating, 3, "12,3", 125, "12,5"}, // 123 snapped from 100 by 25
        {Params, kHeating, 3, "1", 100, "10,0"},    // below the range
        {Params, kHeating, 3, "99999999999", 20000, "2000,0"},
        {Params, kHeating, 4, "9", 70, "7,0"},       // 70 % of a 10,0 s cycle
        {Params, kHeating, 4, "6,55", 66, "6,6"},    // 65,5 -> 66 (even)
        {Params, kVentilation, 7, "2,4", 20, "2,0"}, // step 10
        {Params, kVentilation, 7, "2,5", 20, "2,0"}, // 2,5 -> 2 (even)
        {Params, kVentilation, 7, "3,5", 40, "4,0"},
        {Params, kHeating, 14, "-40", -350, "-35,0"}, // break point
        {Params, kHeating, 9, "25", 20, "20"},        // archive period: 2,5 -> 2 tens
        {Params, kHeating, 9, "35", 40, "40"},
        {Params, kHeating, 6, "3,005", 300, "3,00"}, // 300,5 -> 300 (even)
        {Params, kHotWater, 13, "90,3", 905 - 5, "90,0"},
        {Params, kVentilation, 17, "64", 640, "64,0"},
        {Relay, kHeating, 4, "-30,25", -300, "-30,0"},
        {Relay, kHeating, 1, "-7", -50, "-5,0"},
        {Relay, kVentilation, 2, "61", 60, "60"},
        {Params, kHeating, 3, "", std::nullopt, ""},
        {Params, kHeating, 3, ",", std::nullopt, ""},
        {Params, kHeating, 3, "12.3", std::nullopt, ""}, // not this locale's separator
        {Params, kHeating, 3, "abc", std::nullopt, ""},
    };
    for (const EditCase &c : cases) {
        LoopParams params;
        // A cycle of 100 puts the action limit at 70. That is why "9" (90) ends at 70 in row 4
        // while "6,55" passes as 66.
        params.t_cycle = 100;
        params.t_action = 5;
        const GridRow &row = Row(c.grid, c.type, c.row);
        // A copy of the whole struct, so that a refused entry is shown to leave every field alone,
        // not just the edited one.
        const LoopParams before = params;
        const Checked<int> result = ApplyGridEntry(params, row, Q(c.text));
        if (!c.stored) {
            EXPECT_FALSE(result) << c.text;
            EXPECT_EQ(result.error, Q("Недопустимое число"));
            EXPECT_EQ(params, before) << c.text;
            continue;
        }
        // Must be an ASSERT, since the next line dereferences the value.
        ASSERT_TRUE(result) << c.text;
        // The returned number, the stored field and the cell text must agree. The result therefore
        // reports what was stored after limiting and snapping, not what was typed.
        EXPECT_EQ(*result.value, *c.stored) << c.text;
        EXPECT_EQ(LoopParamValue(params, row.limits.paramNo), *c.stored) << c.text;
        EXPECT_EQ(CellText(params, c.type, row), Q(c.shown)) << c.text;
    }
}

TEST(LoopParamEditing, ShorterCyclePullsTheActionTimeDown)
{
    // Editing the cycle also changes a second field: "20" stores 200, whose 70 % is 140, so the
    // action time drops from 500 to 140.
    LoopParams params;
    params.t_cycle = 5000;
    params.t_action = 500;
    ASSERT_TRUE(ApplyGridEntry(params, Row(LoopGrid::Params, kHeating, 3), Q("20")));
    EXPECT_EQ(params.t_cycle, 200);
    EXPECT_EQ(params.t_action, 140);
    EXPECT_EQ(CellText(params, kHeating, Row(LoopGrid::Params, kHeating, 4)), Q("14,0"));
    // A longer cycle leaves it.
    ASSERT_TRUE(ApplyGridEntry(params, Row(LoopGrid::Params, kHeating, 3), Q("500")));
    // A cycle of 5000 would allow 3500, but the limit only lowers the action time and never
    // restores the earlier 500.
    EXPECT_EQ(params.t_action, 140);
}

TEST(LoopParamEditing, EnglishLocaleTakesThePoint)
{
    // Must come before the entries below, which are parsed and shown with the locale in force at
    // the time.
    LocaleScope english(English());
    LoopParams params;
    const Checked<int> cycle = ApplyGridEntry(params, Row(LoopGrid::Params, kHeating, 3), Q("12.3"));
    ASSERT_TRUE(cycle);
    EXPECT_EQ(*cycle.value, 125);
    EXPECT_EQ(CellText(params, kHeating, Row(LoopGrid::Params, kHeating, 3)), Q("12.5"));
    // In English the comma groups thousands. The entry has to be refused rather than read as 123.
    EXPECT_FALSE(ApplyGridEntry(params, Row(LoopGrid::Params, kHeating, 3), Q("12,3")));
    // 25,5 tenths round to the even 26.
    EXPECT_EQ(*CheckFlowLimit(Q("2.55")).value, 26);
}

TEST(LoopParamEditing, FlowLimitIsAtLeastOneTenth)
{
    // Stored in tenths, from 1 to 1250. Rounding comes before the lower limit: "0,05" is half a
    // tenth, rounds to 0 and is raised to 1. "0,15" goes from 1,5 to 2 and "12,25" from 122,5 to
    // 122.
    const struct {
        const char *text;
        std::optional<int> stored;
    } cases[] = {{"0", 1},    {"-3", 1},      {"200", 1250},      {"25", 250},         {"0,05", 1},
                 {"0,15", 2}, {"12,25", 122}, {"", std::nullopt}, {",", std::nullopt}, {"x", std::nullopt}};
    for (const auto &c : cases) {
        const Checked<std::uint16_t> result = CheckFlowLimit(Q(c.text));
        if (c.stored) {
            ASSERT_TRUE(result) << c.text;
            EXPECT_EQ(*result.value, *c.stored) << c.text;
        } else {
            EXPECT_EQ(result.error, Q("Недопустимое число")) << c.text;
        }
    }
    EXPECT_EQ(FixedText(1, 1), Q("0,1"));
}

// --- Curve and schedule. ---

TEST(LoopCurve, RowsRunFromPlusFifteenDownAndEntriesSnapToHalfDegrees)
{
    EXPECT_EQ(CurveRowCaption(0), Q("Тнв.+15,0"));
    EXPECT_EQ(CurveRowCaption(14), Q("Тнв.+1,0"));
    EXPECT_EQ(CurveRowCaption(15), Q("Тнв.0,0"));
    EXPECT_EQ(CurveRowCaption(16), Q("Тнв.-1,0"));
    EXPECT_EQ(CurveRowCaption(50), Q("Тнв.-35,0"));
    EXPECT_EQ(CurveIndexOfRow(0), 50);
    EXPECT_EQ(CurveIndexOfRow(50), 0);

    const struct {
        LoopKind type;
        const char *text;
        std::optional<int> stored;
    } cases[] = {{kHeating, "12", 150},     {kHeating, "33,3", 335},     {kHeating, "95", 900},
                 {kHotWater, "33,24", 330}, {kVentilation, "5", 100},    {kVentilation, "99", 990},
                 {kVentilation, "12", 120}, {kHeating, "", std::nullopt}};
    for (const auto &c : cases) {
        const Checked<std::int16_t> result = CheckCurveEntry(Q(c.text), c.type);
        if (c.stored)
            EXPECT_EQ(result.value, std::optional<std::int16_t>(static_cast<std::int16_t>(*c.stored)))
                << c.text;
        else
            EXPECT_EQ(result.error, Q("Недопустимое число"));
    }
}

TEST(LoopSchedule, TextsOfPoints)
{
    // The high byte is the hour and the low byte the minute. Hours from 24 on (0x18, 0x1F here)
    // show as an unused point.
    EXPECT_EQ(FormatScheduleTime(0x0705), Q("07:05"));
    EXPECT_EQ(FormatScheduleTime(0x1800), Q("--:--"));
    EXPECT_EQ(FormatScheduleTime(0x1F00), Q("--:--"));
    // Bit 15 holds the relay and the lower 15 bits the temperature in tenths, so 0xC8 is 200, or
    // 20,0.
    EXPECT_EQ(FormatScheduleTemp(0x80C8), Q("20,0"));
    EXPECT_EQ(ScheduleRelayMark(0x80C8), Q("Р"));
    EXPECT_EQ(ScheduleRelayMark(0x00C8), Q("-"));
    // With bit 15 set aside, 0x7FF6 is 32758, and 32758 - 32768 is -10, or -1,0. Reading the word
    // as a plain 16-bit number would give 3275,8.
    EXPECT_EQ(FormatScheduleTemp(0x7FF6), Q("-1,0")) << "bit 14 is the sign";
    // Rows count from 1 with six points a day, the holiday first: row 48 is (48 - 1) / 6 = day 7
    // with remainder 5, the sixth point of Sunday.
    EXPECT_EQ(ScheduleRowCaption(1), Q("Праздн. 1"));
    EXPECT_EQ(ScheduleRowCaption(7), Q("ПНД 1"));
    EXPECT_EQ(ScheduleRowCaption(48), Q("ВСК 6"));
    // The holiday is day 0 in the table but has code 8.
    EXPECT_EQ(ScheduleDayCode(0), 8);
    EXPECT_EQ(ScheduleDayCode(7), 7);
    LocaleScope english(English());
    EXPECT_EQ(FormatScheduleTemp(0x7FF6), Q("-1.0"));
}

TEST(LoopSchedule, EntriesAndTheirMessages)
{
    struct Case {
        int column;
        const char *text;
        std::optional<std::uint16_t> stored;
        const char *error = "";
    };
    const std::uint16_t old = 0x80C8; // 20,0 °C, relay on
    const Case cases[] = {
        {1, "07:05", 0x0705},
        {1, "7:5", 0x0705},
        {1, "23:59", 0x173B},
        {1, "--:--", 0x1800},
        {1, "-", 0x1800},
        {1, "24:00", std::nullopt, "Недопустимое время 24:0"},
        {1, "12:60", std::nullopt, "Недопустимое время 12:60"},
        {1, "0615", 0x060F}, // without the colon
        {1, "615", 0x060F},
        {1, " 06:15 ", 0x060F},
        {1, "2400", std::nullopt, "Недопустимое время 24:0"},
        {1, "12.30", std::nullopt, "Недопустимое время"},
        {1, "12345", std::nullopt, "Недопустимое время"},
        {1, "ab:10", std::nullopt, "Недопустимое число"},
        {1, ":", std::nullopt, "Недопустимое число"},
        {2, "0,5", 0x8000 | 10},
        {2, "57,3", 0x8000 | 575},
        {2, "5000", 0x8000 | 1000},
        {2, "21,25", 0x8000 | 210}, // 212,5 -> 212 -> 42,4 -> 42 halves
        {2, "", std::nullopt, "Недопустимое число"},
        {3, "r", 0x80C8},
        {3, "Р", 0x80C8},
        {3, "р", 0x80C8},
        {3, "1", 0x80C8},
        {3, "0", 0x00C8},
        {3, "-", 0x00C8},
        {3, "", 0x00C8},
        {3, "x", std::nullopt, "Недопустимый символ"},
    };
    for (const Case &c : cases) {
        const Checked<std::uint16_t> result = c.column == 1   ? CheckScheduleTime(Q(c.text))
                                              : c.column == 2 ? CheckScheduleTemp(Q(c.text), old)
                                                              : CheckScheduleRelay(Q(c.text), old);
        if (c.stored) {
            ASSERT_TRUE(result) << c.text << ": " << result.error.toStdString();
            EXPECT_EQ(*result.value, *c.stored) << c.text;
        } else {
            EXPECT_FALSE(result) << c.text;
            EXPECT_EQ(result.error, Q(c.error)) << c.text;
        }
    }
}

// --- Settings sections. ---

TEST(LoopSettings, MissingKeysGiveTheDefaults)
{
    // With an empty file, each value has to come from the defaults, and the zeros in the records
    // must be overwritten.
    IniFile ini{QString{}};
    std::array<LoopRecord, kLoopCount> loops{};
    LoadLoopSections(ini, loops);
    for (const LoopRecord &loop : loops) {
        EXPECT_EQ(loop.params.t_cycle, 5000);
        EXPECT_EQ(loop.params.T_point, -50);
        EXPECT_EQ(loop.params.TR_d_back, -10);
        EXPECT_EQ(loop.params.flow_limit, 250);
        EXPECT_EQ(loop.params.overwrite_on, 1);
        EXPECT_EQ(loop.backWater[0], 520);  // -35 °C
        EXPECT_EQ(loop.backWater[17], 580); // -18 °C
        EXPECT_EQ(loop.backWater[35], 420); // 0 °C
        EXPECT_EQ(loop.backWater[50], 310); // +15 °C
        // The default point is unused (hour 24) and holds 20,0 °C with the relay bit clear.
        for (const ScheduleDay &day : loop.schedule)
            for (const SchedulePoint &point : day)
                EXPECT_EQ(point, (SchedulePoint{0x1800, 200}));
    }
    EXPECT_EQ(CellText(loops[0].params, kHeating, Row(LoopGrid::Params, kHeating, 1)), Q("Выкл."));
}

TEST(LoopSettings, SectionsAreWrittenInOrderAndReadBack)
{
    std::array<LoopRecord, kLoopCount> loops{};
    loops[1].params = DistinctParams();
    // Above 32767 on purpose: written as a signed number it would appear as -25536.
    loops[1].params.flow_limit = 40000;
    loops[1].backWater[0] = -12;
    // Times are written unsigned and temperatures signed: 0x0705 is 1797, and 0x80C8 is 32968 -
    // 65536 = -32568.
    loops[1].schedule[0][0] = {0x0705, 0x80C8}; // relay on, 20,0 °C
    // The last point of the last day, with a time that is no real clock time: saving must pass the
    // raw word through unchanged.
    loops[2].schedule[7][5] = {0xFFFF, 0x7FF6};

    IniFile ini{QString{}};
    SaveLoopSections(ini, loops);
    const QString text = QString::fromUtf8(ini.Serialize());
    EXPECT_TRUE(text.contains(QStringLiteral("[Loop2Params]\r\nmode=")));
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nflow_limit=40000\r\nk_slope1=")));
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nTR_d_back=-")));
    // The key carries the outdoor temperature, not the array index, so element 0 is Temp_-35.
    EXPECT_TRUE(text.contains(QStringLiteral("[Loop2BackWater]\r\nTemp_-35=-12\r\nTemp_-34=")));
    EXPECT_TRUE(text.contains(QStringLiteral("Temp_0=0\r\nTemp_1=0\r\n")));
    EXPECT_TRUE(
        text.contains(QStringLiteral("[Loop2Schedule]\r\nDay0_point0_time=1797\r\nDay0_point0_temp=-32568\r\n"
                                     "Day0_point1_time=")));
    EXPECT_TRUE(text.contains(QStringLiteral("Day7_point5_time=65535\r\nDay7_point5_temp=32758")));
    const QStringList sections{QStringLiteral("[Loop1Params]"), QStringLiteral("[Loop1BackWater]"),
                               QStringLiteral("[Loop1Schedule]"), QStringLiteral("[Loop2Params]"),
                               QStringLiteral("[Loop3Schedule]")};
    // Sections must appear in this order. indexOf gives -1 for a missing one, which fails the
    // comparison when it is the later of the pair.
    for (int i = 1; i < sections.size(); ++i)
        EXPECT_LT(text.indexOf(sections[i - 1]), text.indexOf(sections[i])) << sections[i].toStdString();

    // A fresh object parsed from the bytes, so nothing can be carried over from the first one in
    // memory.
    IniFile reread{QString{}};
    reread.Parse(ini.Serialize());
    std::array<LoopRecord, kLoopCount> back{};
    LoadLoopSections(reread, back);
    // The untouched records count too: their zeros must have been written, because a missing
    // t_cycle key would load as 5000.
    EXPECT_EQ(back, loops);
}

TEST(LoopSettings, ValuesAreCutToTheirWidthWithoutRangeChecks)
{
    IniFile ini{QString{}};
    ini.Parse("[Loop2Params]\nmode=65\nt_cycle=70000\nk_prop=300\nT_point=x\n"
              "[Loop2Schedule]\nDay3_point2_temp=-32568\n");
    LoopRecord loop;
    LoadLoopSection(ini, 1, loop);
    EXPECT_EQ(LoopKindOf(1, loop.params), kVentilation);
    EXPECT_EQ(CellText(loop.params, kVentilation, Row(LoopGrid::Params, kVentilation, 1)),
              Q("ПВ по графику"));
    EXPECT_EQ(loop.params.t_cycle, 4464);
    EXPECT_EQ(loop.params.k_prop, 44);
    EXPECT_EQ(loop.params.T_point, -50) << "not a number: the default";
    EXPECT_EQ(loop.schedule[3][2].temp, 0x80C8);
}

} // namespace
