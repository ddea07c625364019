// What the loop pages show and accept: the rows of the parameter and relay grids by loop type with
// their edit limits, the list items, every cell text, and the rules for typed parameters, flow limit,
// return-water curve and schedule. Plain functions over the loop image; no widgets.
#pragma once

#include "LoopParams.h"
#include "Numbers.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <span>
#include <utility>

enum class LoopGrid { Params, Relay };

// What a row's value cell holds and which editor opens on it.
enum class RowKind {
    Number,      // the edit field, with the row's limits
    TypeList,    // bit 6 of mode: "Отопление" / "Вентиляция"
    ModeList,    // bits 0-3 of mode: the mode list of the loop type
    LawList,     // bit 4 of mode
    AverageList, // average_on
    YesNoList,   // a 0/1 field
    RelayList,   // relay_mode: the relay modes of the loop type
    HotWater,    // the fixed type text of loop 3; cannot be selected
};

// The limits of a typed value, in the stored unit.
struct EditLimits {
    std::int16_t min = 0;
    std::int16_t max = 0;
    std::int16_t step = 1; // counted from min
    std::uint8_t decimals = 0;
    std::uint8_t paramNo = 0; // the field the row edits
};

struct GridRow {
    const char *caption;
    RowKind kind;
    EditLimits limits;
    const char *exportCaption = nullptr; // the settings archive export's caption where it differs
};

// The rows of a grid for a loop type, top to bottom.
std::span<const GridRow> GridRows(LoopGrid grid, LoopKind type);
// The row, or nullptr when the grid of that type has no such row.
const GridRow *FindGridRow(LoopGrid grid, LoopKind type, int row);
QString RowCaption(const GridRow &row);
QString ExportCaption(const GridRow &row);

// --- List items. ---
QStringList LoopTypeItems();
QStringList ModeItems(LoopKind type);
QStringList ControlLawItems();
QStringList AverageItems();
QStringList YesNoItems();
QStringList RelayModeItems(LoopKind type);
QStringList FlowModeItems();
QString HotWaterText();
// The items of a list row (empty for a number row).
QStringList RowItems(const GridRow &row, LoopKind type);

// The stored index a list row shows.
int ListIndex(const LoopParams &params, const GridRow &row);
// Stores a chosen item of a list row. The mode byte's other bits are kept; a new loop type starts
// with channel mode 0.
void SetListIndex(LoopParams &params, const GridRow &row, int index);

// A ventilation loop offers relay modes 0..2 only: a higher one becomes 1 ("Откл.") in the image.
void FitRelayMode(LoopParams &params, LoopKind type);

// --- Cell texts (the user's decimal separator). ---
// The value cell of a row; a list index without an item shows an empty cell.
QString CellText(const LoopParams &params, LoopKind type, const GridRow &row);

// --- Values from outside (the controller, a file) are stored as they come; these find the ones that
// an editor would not accept. ---
// Whether a row's stored value lies within the row's limits (a list row: whether its index has an item).
bool RowValueInRange(const LoopParams &params, LoopKind type, const GridRow &row);
// The captions of the rows of both grids whose stored values lie outside their limits, top to bottom.
QStringList RowsOutOfRange(const LoopParams &params, LoopKind type);
// The same rows named by their keys with the stored value and what the row accepts, for a file's
// checks: "t_cycle=70000: допустимо 100..6000".
QStringList KeysOutOfRange(const LoopParams &params, LoopKind type);

// --- Typed parameters. ---
// Parses, scales, rounds halves to even, limits, snaps to the row's step and stores the entry; the
// action time never exceeds 70 % of the cycle time, and a new cycle time pulls the action time down.
// The stored value, or "Недопустимое число" with the image untouched.
Checked<int> ApplyGridEntry(LoopParams &params, const GridRow &row, const QString &text);
// The flow limit in tenths of m3/h: at least 0,1, at most 125,0, no step.
Checked<std::uint16_t> CheckFlowLimit(const QString &text);

// --- Return-water curve. Grid row r stands for the outdoor temperature 15 - r. ---
inline constexpr int kCurveRows = kCurvePoints;
int CurveIndexOfRow(int row);
QString CurveRowCaption(int row);
// 15,0..90,0 °C (10,0..99,0 °C for ventilation) in steps of 0,5.
Checked<std::int16_t> CheckCurveEntry(const QString &text, LoopKind type);
// What a curve point of the loop type accepts, in tenths of a degree.
std::pair<int, int> CurveLimits(LoopKind type);

// --- Weekly schedule. Grid row 0 is the header; row r >= 1 is day (r-1)/6, point (r-1)%6. ---
inline constexpr int kScheduleRows = kScheduleDays * kSchedulePoints + 1;
QString ScheduleDayName(int dayRow);
QString ScheduleRowCaption(int row);
QString FormatScheduleTime(std::uint16_t time);
QString FormatScheduleTemp(std::uint16_t temp);
QString ScheduleRelayMark(std::uint16_t temp);
// The two header lines of each schedule column.
std::array<QString, 2> ScheduleHeader(int column);
// "-..." is an empty point; otherwise hours:minutes within a day.
Checked<std::uint16_t> CheckScheduleTime(const QString &text);
// The temperature bits 0-14 (1,0..100,0 °C in steps of 0,5); the relay flag of old stays.
Checked<std::uint16_t> CheckScheduleTemp(const QString &text, std::uint16_t old);
// The relay flag: "r", "R", "1", "р", "Р" on; "", "-", "0" off; the temperature of old stays.
Checked<std::uint16_t> CheckScheduleRelay(const QString &text, std::uint16_t old);
