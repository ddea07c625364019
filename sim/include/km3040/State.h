// The data a КМ-3040 controller holds, as the simulator keeps it. Every field is plain and public:
// tests read what a write stored and set what a read should return (Controller::With).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace km3040 {

inline constexpr int kLoopCount = 3;
inline constexpr int kSensorCount = 14;
inline constexpr int kFlowCount = 3;
inline constexpr int kHolidayCount = 16;
inline constexpr int kScheduleDays = 8; // row 0 holidays (day code 8 on the line), rows 1..7 Monday..Sunday
inline constexpr int kSchedulePoints = 6;
inline constexpr int kCurvePoints = 51; // outdoor temperature -35 .. +15 °C
inline constexpr int kParamCount = 41;

inline constexpr int kSettingsSlots = 4;
inline constexpr int kSettingsSlotSize = 64;
inline constexpr int kSettingsArchiveSize = kSettingsSlots * kSettingsSlotSize; // offsets 0..255
inline constexpr int kArchiveRecords = 3626;
inline constexpr int kArchiveRecordSize = 18;
// A loop's archive memory as the block read addresses it: settings archive, then the data ring.
inline constexpr int kArchiveMemorySize = kSettingsArchiveSize + kArchiveRecords * kArchiveRecordSize;

inline constexpr std::int16_t kSensorFault = -32768; // 0x8000: the sensor reports an error
inline constexpr std::int16_t kNoValue = -32767;     // 0x8001: no value
inline constexpr std::uint8_t kFreeSlot = 0xE6;      // byte 0 of the ring slot after the newest record
inline constexpr std::uint8_t kErased = 0xFF;        // archive memory that was never written
inline constexpr std::uint16_t kEmptyPointTime = 0x1800;

// Status codes of a refused write or request (answer CMD_STATUS with this first byte).
enum Refusal : std::uint8_t {
    kUnknownCommand = 1,
    kBadLength = 2,  // request data of the wrong length
    kOutOfRange = 3, // loop, sensor, day, date, address or archive range out of bounds
    kBadGuard = 4,   // network address written without the right guard code
};

// The controller's calendar clock (local time, no zone).
using LocalTime = std::chrono::local_seconds;

// The loop parameter set, in the controller's memory order (the order of the settings archive).
// Units: times in 0.1 s unless noted, temperatures in 0.1 °C, coefficients in 0.1 (k_integr 0.01).
struct LoopParams {
    std::uint8_t mode = 0; // bits 0-3 channel mode, bit 4 PID, bit 6 ventilation (loops 1 and 2)
    std::int16_t t_cycle = 0;
    std::int16_t t_action = 0;
    std::uint8_t k_prop = 0;
    std::int16_t k_integr = 0;
    std::uint8_t k_diff = 0;
    std::uint8_t t_protect = 0;
    std::uint8_t relay_mode = 0;
    std::uint8_t t_pump_protect = 0; // minutes
    std::uint8_t relay_alternating = 0;
    std::uint8_t t_pump_work = 0;  // hours
    std::uint8_t t_psens_fail = 0; // seconds
    std::uint8_t flow_mode = 0;
    std::uint16_t flow_limit = 0; // 0.1 m3/h
    std::uint8_t k_slope1 = 0;
    std::uint8_t k_slope2 = 0;
    std::int16_t T_point = 0;
    std::int16_t T_start = 0;
    std::uint8_t T_quiet = 0;
    std::uint8_t k_corr = 0;
    std::int16_t T_min = 0;
    std::int16_t T_max = 0;
    std::int16_t T_back_crit = 0;
    std::uint8_t t_warmup = 0; // minutes
    std::int16_t T_max_back = 0;
    std::int16_t T_max_mixt = 0;
    std::int16_t T_summer = 0;
    std::uint8_t T_summer_hist = 0;
    std::uint8_t t_season_running = 0; // days
    std::uint8_t t_season_pulse = 0;   // minutes
    std::uint8_t N_outsens = 1;        // 1 or 2: the outdoor sensor the loop uses
    std::int16_t t_arc = 0;            // archive period in seconds, 0 = off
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

enum LoopType : std::uint8_t { kHeating = 0, kVentilation = 1, kHotWater = 2 };
// Loop 3 (index 2) is always hot water; loops 1 and 2 take bit 6 of mode.
LoopType TypeOfLoop(int loop, const LoopParams &params);

struct SchedulePoint {
    std::uint16_t time = kEmptyPointTime; // hour * 256 + minute; hour 24 or more = empty point
    std::uint16_t temp = 0;               // bits 0-14: 0.1 °C (15-bit two's complement), bit 15: relay on
    bool operator==(const SchedulePoint &) const = default;
};
using ScheduleDay = std::array<SchedulePoint, kSchedulePoints>;

struct Sensor {
    std::int16_t value = 0;      // measured, 0.1 °C, or kSensorFault / kNoValue
    std::int16_t correction = 0; // added to the measurement, 0.1 °C
    std::uint8_t status = 0;     // code reported with the value (meaningful with kSensorFault)
};

struct FlowMeter {
    std::int16_t value = 0;  // 0.1 m3/h
    std::uint16_t scale = 0; // pulses per litre
};

// Manual control of a loop's three actuators (commands 27, 28, 34).
struct ManualControl {
    bool valve = false;
    std::uint8_t valveAction = 0; // 0 stop, 1 open, 2 close
    bool relay = false;
    bool relayOn = false;
    bool alter = false;
    bool alterOn = false;
    // The "manual control" byte of the state answer: bit 0 valve, bit 1 main relay, bit 2 alternating relay.
    std::uint8_t Bits() const { return static_cast<std::uint8_t>(valve | relay << 1 | alter << 2); }
};

// The loop's working values that the state answer (34 bytes) and the control data (12 bytes) report
// besides the sensors. The simulation keeps them moving while State::simulate is set.
struct LoopLive {
    std::int16_t curveTemp = 0;      // return water by the curve, 0.1 °C
    std::int16_t setpoint = 0;       // current set-point from the schedule
    std::int16_t required = 0;       // required channel temperature
    std::int16_t actionTime = 0;     // valve action time of this cycle, 0.1 s
    std::int16_t delta = 0;          // required minus measured
    std::uint8_t valveState = 0;     // 0 stopped, 1 opening, 2 closing
    std::uint16_t valvePosition = 0; // 0..1000 per mille open
    std::uint8_t returnFlag = 0;     // regulating by the return water
    std::uint8_t alarm = 0;
    std::uint8_t pump = 0;     // main relay (pump or fan)
    std::uint8_t alter = 0;    // alternating relay or shutters
    std::uint8_t dryRun = 0;   // 0 = sensor fine
    std::uint8_t pressure = 0; // 0 = sensor fine
    // Control data.
    std::uint8_t vstat = 0;
    std::int16_t cycleCounter = 0; // 0.1 s left of the main cycle
    std::uint8_t relayDemand = 0;
    std::int16_t pumpProtectCounter = 0;
    std::int16_t pressureCounter = 0;
    std::int32_t standbyCounter = 0; // seconds the stand-by pump has run
};

struct ArchiveHeader {
    std::uint8_t running = 0;
    std::uint8_t loopMode = 0;   // 0 off, 1 heating, 2 ventilation, 3 hot water
    std::int16_t period = 0;     // seconds
    std::uint8_t fills = 0;      // times the ring was filled completely
    std::uint32_t startTime = 0; // PackedTime, 0 = not defined
    std::uint16_t startIndex = 0;
};

// One loop's archives: header and archive memory (settings slots at 0, data ring from 256 on).
struct LoopArchive {
    ArchiveHeader header;
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(kArchiveMemorySize, kErased);
};

struct Loop {
    LoopParams params;
    std::array<ScheduleDay, kScheduleDays> schedule{};
    std::array<std::int16_t, kCurvePoints> backWater{}; // index j: outdoor j - 35 °C
    LoopLive live;
    ManualControl manual;
    LoopArchive archive;
};

struct State {
    // While set, the clock runs, temperatures follow the valves and the archives record.
    // Clear it to freeze every value at what a test sets.
    bool simulate = true;

    std::uint16_t serial = 0;
    std::vector<std::uint8_t> version; // Windows-1251 bytes
    std::vector<std::uint8_t> comment; // Windows-1251 bytes
    std::uint16_t password = 0;
    std::uint8_t linkAddr = 0;
    LocalTime clock{};
    std::array<std::uint16_t, kHolidayCount> holidays{}; // month * 256 + day; day 0 = empty
    std::array<Sensor, kSensorCount> sensors{};
    // Set by the test-temperature command: replaces the 14 measurements until reset.
    std::optional<std::array<std::int16_t, kSensorCount>> testTemps;
    std::array<FlowMeter, kFlowCount> flows{};
    std::array<Loop, kLoopCount> loops{};
};

// The believable start state of a fresh controller whose clock shows now (see the README of sim/).
State MakeStartState(LocalTime now, std::uint32_t seed = 3040);

// The controller's packed timestamp: ((((y-2000)*13+mo)*32+d)*24+h)*3600+mi*60+s.
std::uint32_t PackTime(LocalTime time);
std::optional<LocalTime> UnpackTime(std::uint32_t packed);
// The computer's local time now, whole seconds.
LocalTime LocalNow();

} // namespace km3040
