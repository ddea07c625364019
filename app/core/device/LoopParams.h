// The configuration of one control loop: its 41 parameters, weekly schedule and return-water curve;
// the one field table that drives packing, the settings keys and the grids; the transfers to and
// from the controller and the loop sections of the settings file. Plain functions; no widgets.
#pragma once

#include "LoopKind.h"
#include "Transfer.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <variant>

class IniFile;
class SerialLine;

inline constexpr int kLoopCount = 3;
inline constexpr int kLoopParamCount = 41;
inline constexpr int kScheduleDays = 8; // row 0 holidays, rows 1..7 Monday..Sunday
inline constexpr int kSchedulePoints = 6;
inline constexpr int kCurvePoints = 51; // outdoor temperature -35 .. +15 °C
inline constexpr int kCurveLowest = -35;
inline constexpr std::uint16_t kEmptyPointTime = 0x1800; // hour 24: no switching point

// The parameter set. Field names are the keys of the settings file; the order is the controller's
// memory order (the parameter number counts from 0 in this order).
struct LoopParams {
    std::uint8_t mode = 0; // bits 0-3 channel mode, bit 4 PID, bit 6 ventilation (loops 1 and 2)
    std::int16_t t_cycle = 0;
    std::int16_t t_action = 0;
    std::uint8_t k_prop = 0;
    std::int16_t k_integr = 0;
    std::uint8_t k_diff = 0;
    std::uint8_t t_protect = 0;
    std::uint8_t relay_mode = 0;
    std::uint8_t t_pump_protect = 0;
    std::uint8_t relay_alternating = 0;
    std::uint8_t t_pump_work = 0;
    std::uint8_t t_psens_fail = 0;
    std::uint8_t flow_mode = 0;
    std::uint16_t flow_limit = 0;
    std::uint8_t k_slope1 = 0;
    std::uint8_t k_slope2 = 0;
    std::int16_t T_point = 0;
    std::int16_t T_start = 0;
    std::uint8_t T_quiet = 0;
    std::uint8_t k_corr = 0;
    std::int16_t T_min = 0;
    std::int16_t T_max = 0;
    std::int16_t T_back_crit = 0;
    std::uint8_t t_warmup = 0;
    std::int16_t T_max_back = 0;
    std::int16_t T_max_mixt = 0;
    std::int16_t T_summer = 0;
    std::uint8_t T_summer_hist = 0;
    std::uint8_t t_season_running = 0;
    std::uint8_t t_season_pulse = 0;
    std::uint8_t N_outsens = 0;
    std::int16_t t_arc = 0;
    std::uint8_t average_on = 0;
    std::uint8_t overwrite_on = 0;
    std::int16_t TR_outside = 0;
    std::int16_t TR_mixt = 0;
    std::int16_t TR_back = 0;
    std::int16_t TR_d_back = 0;
    std::int16_t TR_d_mixt = 0;
    std::uint8_t TR_d_mixt_mode = 0;
    std::uint8_t T_max_mixt_enable = 0;

    bool operator==(const LoopParams &) const = default;
};

// Parameter numbers the program's rules name.
enum LoopParamNo : int {
    kParamMode = 0,
    kParamCycle = 1,
    kParamAction = 2,
    kParamRelayMode = 7,
    kParamFlowMode = 12,
    kParamFlowLimit = 13,
};

struct SchedulePoint {
    std::uint16_t time = 0; // hour * 256 + minute; an hour of 24 or more is an empty point
    std::uint16_t temp = 0; // bits 0-14: 0.1 °C as 15-bit two's complement; bit 15: relay on
    bool operator==(const SchedulePoint &) const = default;
};
using ScheduleDay = std::array<SchedulePoint, kSchedulePoints>;

struct LoopRecord {
    LoopParams params;
    std::array<ScheduleDay, kScheduleDays> schedule{};
    std::array<std::int16_t, kCurvePoints> backWater{}; // index j: outdoor temperature j - 35 °C
    bool operator==(const LoopRecord &) const = default;
};

// Loop 3 (index 2) always controls hot water; loops 1 and 2 take bit 6 of mode.
LoopKind LoopKindOf(int loop, const LoopParams &params);

// --- The field table. ---
using U8Member = std::uint8_t LoopParams::*;
using S16Member = std::int16_t LoopParams::*;
using U16Member = std::uint16_t LoopParams::*;

struct LoopField {
    const char *key; // the field's name and its key in the settings file
    std::variant<U8Member, S16Member, U16Member> member;
    int part;         // the transfer part (1 or 2) that carries it
    int offset;       // its offset in that part's layout
    int defaultValue; // the settings file's default, in the stored unit
};

inline constexpr int kPart1Size = 40;
inline constexpr int kPart2Size = 19;
// Bytes of the parameter set in the controller's memory order (a settings-archive slot holds it at 4).
inline constexpr int kMemoryOrderSize = 59;

// The 41 fields by parameter number.
const std::array<LoopField, kLoopParamCount> &LoopFields();
// Bytes the field takes on the line and in memory (1 or 2).
int FieldSize(const LoopField &field);

// The stored value of a field: 0..255 for an 8-bit field, signed or unsigned as the field is.
int LoopParamValue(const LoopParams &params, int paramNo);
// Stores the low 8 or 16 bits of value into the field (the grid editors' way to store an entry).
void SetLoopParam(LoopParams &params, int paramNo, int value);
// Limits t_action to 70 % of t_cycle (integer arithmetic, truncating); returns the resulting t_action.
std::int16_t ClampActionTime(LoopParams &params);

// --- Byte layouts. Words little-endian. ---
// The layout of transfer part 1 or 2 (without the loop index of a write).
std::array<std::uint8_t, kPart1Size> PackPart1(const LoopParams &params);
std::array<std::uint8_t, kPart2Size> PackPart2(const LoopParams &params);
// Takes the fields of part 1 or 2 that lie wholly within the first length bytes of data; the others
// keep their values. Answers whether the whole layout was there.
bool UnpackPart(LoopParams &params, int part, const std::uint8_t *data, int length);
// The parameter set from kMemoryOrderSize bytes in the controller's memory order (settings archive).
LoopParams UnpackMemoryOrder(const std::uint8_t *bytes);
std::array<std::uint8_t, kMemoryOrderSize> PackMemoryOrder(const LoopParams &params);

// --- Schedule on the line: day row 0 (holidays) travels as day code 8. ---
int ScheduleDayCode(int dayRow);

// --- Transfers of one loop with the controller. A later step never hides an earlier failure: the
// result keeps the text of the first step that failed. ---
TransferResult ReadLoopParams(SerialLine &line, LoopParams &params, int loop);
// The steps of a loop write that went through and those that did not, by name, for its outcome.
struct LoopWriteSteps {
    QStringList written;
    QStringList failed;
    QStringList writtenDays; // of the schedule
    QStringList failedDays;
};
// Part 2 is sent whatever became of part 1. Where steps is given, each step is noted there.
TransferResult WriteLoopParams(SerialLine &line, const LoopParams &params, int loop,
                               LoopWriteSteps *steps = nullptr);
TransferResult ReadCurveAndSchedule(SerialLine &line, LoopRecord &record, int loop);
// The curve, then the schedule; either may be left out.
TransferResult WriteCurveAndSchedule(SerialLine &line, const LoopRecord &record, int loop, bool curve = true,
                                     bool schedule = true, LoopWriteSteps *steps = nullptr);

// A loop read: what it refreshed whole, and every step that failed (the text is the first one's).
struct LoopReadResult : TransferResult {
    bool paramsTaken = false;
    bool curveTaken = false;
    bool scheduleTaken = false;
    QStringList failures;
};
// Which parts of a loop a write sends.
struct LoopWriteParts {
    bool params = true;
    bool curve = true;
    bool schedule = true;
};
// The read and write buttons: parameters, then curve and schedule whatever the parameters gave. A write
// that went through in part says which steps failed and which were written.
LoopReadResult ReadLoop(SerialLine &line, LoopRecord &record, int loop);
TransferResult WriteLoop(SerialLine &line, const LoopRecord &record, int loop, LoopWriteParts parts = {});

// --- The loop sections of the settings file: LoopNParams, LoopNBackWater, LoopNSchedule. ---
QString LoopSection(int loop, const char *kind);
// The key of curve point index (0 for the lowest outdoor temperature) in the curve section.
QString CurveKey(int index);
void LoadLoopParams(const IniFile &ini, int loop, LoopParams &params);
void SaveLoopParams(IniFile &ini, int loop, const LoopParams &params);
void LoadCurveAndSchedule(const IniFile &ini, int loop, LoopRecord &record);
void SaveCurveAndSchedule(IniFile &ini, int loop, const LoopRecord &record);
// All three loops in order, as the window does at start and at close.
void LoadLoopSections(const IniFile &ini, std::array<LoopRecord, kLoopCount> &loops);
void SaveLoopSections(IniFile &ini, const std::array<LoopRecord, kLoopCount> &loops);
// One loop from the settings held in memory (the restore button).
void LoadLoopSection(const IniFile &ini, int loop, LoopRecord &record);
