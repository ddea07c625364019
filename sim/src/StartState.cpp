// A controller as an engineer would meet it on site: three loops set up and running for weeks.
#include "Archive.h"
#include "Model.h"
#include "Random.h"

#include <cmath>
#include <numbers>

namespace km3040 {

using namespace std::chrono;

namespace {

// Hour in the high byte, minute in the low one: 8:30 gives 8 * 256 + 30 = 2078. Later times of a
// day are therefore larger numbers.
constexpr std::uint16_t Point(int hour, int minute)
{
    return static_cast<std::uint16_t>(hour * 256 + minute);
}
constexpr std::uint16_t Temp(int tenths, bool relay)
{
    return static_cast<std::uint16_t>((tenths & 0x7FFF) | (relay ? 0x8000 : 0));
}

// Takes int so that character literals and codes above 0x7F can stand in one list without a
// narrowing error.
std::vector<std::uint8_t> Cp1251(std::initializer_list<int> bytes)
{
    return {bytes.begin(), bytes.end()};
}

// Also the base of the other two sets: a value changed here reaches ventilation and hot water too,
// unless they set it themselves.
LoopParams HeatingParams()
{
    LoopParams p;
    p.mode = 0x02; // heating by the curve, three-position valve
    p.t_cycle = 300, p.t_action = 150, p.k_prop = 20, p.k_integr = 50, p.k_diff = 5, p.t_protect = 10;
    p.relay_mode = 1, p.t_pump_protect = 3, p.relay_alternating = 1, p.t_pump_work = 24, p.t_psens_fail = 10;
    p.flow_mode = 0, p.flow_limit = 250, p.k_slope1 = 15, p.k_slope2 = 5, p.T_point = 0, p.T_start = 180;
    p.T_quiet = 10, p.k_corr = 10, p.T_min = 250, p.T_max = 950, p.T_back_crit = 300, p.t_warmup = 5;
    p.T_max_back = 700, p.T_max_mixt = 900, p.T_summer = 180, p.T_summer_hist = 10;
    p.t_season_running = 7, p.t_season_pulse = 10, p.N_outsens = 1, p.t_arc = 600, p.average_on = 1;
    p.overwrite_on = 1, p.TR_outside = 50, p.TR_mixt = 400, p.TR_back = 300, p.TR_d_back = 0,
    p.TR_d_mixt = 50;
    p.TR_d_mixt_mode = 0, p.T_max_mixt_enable = 0;
    return p;
}

// What is not set here stays as for heating, for example T_max_back, T_max_mixt and the TR_
// values.
LoopParams VentilationParams()
{
    LoopParams p = HeatingParams();
    p.mode = 0x51; // ventilation, supply by the curve, PID
    p.t_cycle = 100, p.t_action = 50, p.k_prop = 30, p.k_integr = 20, p.k_diff = 10, p.t_protect = 5;
    p.relay_mode = 1, p.t_pump_protect = 2, p.relay_alternating = 0, p.flow_limit = 120, p.k_slope1 = 10;
    p.k_slope2 = 0, p.T_start = 100, p.T_quiet = 5, p.T_min = 200, p.T_max = 900, p.T_back_crit = 250;
    p.t_warmup = 3, p.T_summer = 150, p.t_season_pulse = 5, p.t_arc = 300, p.average_on = 0;
    return p;
}

// T_max_mixt also appears as channel 6 of this type's history samples. T_min, T_max and T_summer
// stay as for heating.
LoopParams HotWaterParams()
{
    LoopParams p = HeatingParams();
    p.mode = 0x01; // hot water, three-position valve
    p.t_cycle = 200, p.t_action = 100, p.k_prop = 15, p.k_integr = 30, p.k_diff = 0, p.relay_mode = 2;
    p.t_pump_protect = 2, p.t_pump_work = 12, p.flow_mode = 1, p.flow_limit = 80, p.T_max_back = 500;
    p.T_max_mixt = 750, p.T_max_mixt_enable = 1, p.t_arc = 0, p.average_on = 0;
    return p;
}

// Must run before FillArchives, because the history takes its setpoints from this schedule. Points
// not listed keep their initial value.
void FillSchedule(Loop &loop, LoopType type)
{
    ScheduleDay workday{}, weekend{};
    switch (type) {
    case kHeating:
        workday = {{{Point(6, 0), Temp(210, true)},
                    {Point(8, 30), Temp(180, true)},
                    {Point(17, 0), Temp(210, true)},
                    {Point(23, 0), Temp(180, true)}}};
        weekend = {{{Point(8, 0), Temp(210, true)}, {Point(23, 30), Temp(180, true)}}};
        break;
    case kVentilation:
        workday = {{{Point(7, 0), Temp(180, true)}, {Point(20, 0), Temp(100, false)}}};
        weekend = {{{Point(9, 0), Temp(160, true)}, {Point(18, 0), Temp(100, false)}}};
        break;
    case kHotWater:
        workday = {{{Point(5, 0), Temp(550, true)}, {Point(23, 0), Temp(450, true)}}};
        weekend = workday;
        break;
    }
    // Rows 0, 6 and 7 get the weekend timetable, rows 1 to 5 the workday one.
    loop.schedule[0] = weekend;
    for (int row = 1; row <= 7; ++row)
        loop.schedule[row] = row >= 6 ? weekend : workday;
}

// Return water from 70,0 °C at -35 °C outside down to the end value at +15 °C, in steps of 0,5.
void FillCurve(Loop &loop, int coldEnd, int warmEnd)
{
    for (int j = 0; j < kCurvePoints; ++j) {
        // A straight line in whole numbers; multiplying before dividing keeps the fraction from
        // being lost. The first point is exactly coldEnd, the last exactly warmEnd.
        const int value = coldEnd + (warmEnd - coldEnd) * j / (kCurvePoints - 1);
        // Rounded down to a multiple of 5 tenths: 692 becomes 690.
        loop.backWater[j] = static_cast<std::int16_t>(value / 5 * 5);
    }
}

std::int16_t OutdoorAt(LocalTime time, Random &random)
{
    // Days since the epoch with their fraction. Apart from the small random part, the result
    // depends on the time alone, so loops recorded at the same moment see the same weather.
    const double day = duration<double, days::period>(time.time_since_epoch()).count();
    // The shift of 0.375 day puts the rise through zero at 9:00, so the warmest hour is 15:00 and
    // the coldest 3:00.
    const double daily = std::sin(2 * std::numbers::pi * (day - std::floor(day) - 0.375));
    // A slower wave of nine days on top. Together the result swings about -5.0 °C and, with the
    // random part, stays between -12.3 and +2.3 °C.
    const double weather = std::sin(2 * std::numbers::pi * day / 9.0);
    return static_cast<std::int16_t>(std::lround(-50 + 30 * daily + 40 * weather) + random.Between(-3, 3));
}

// A record of the past, as the loop would have written it then.
Sample HistorySample(const State &state, int loopIndex, LocalTime time, int n, Random &random)
{
    // Setpoint, required and curve values come from the functions and settings of the controller
    // model, so the past agrees with the loop's parameters. The random draws are taken in a fixed
    // order: adding or moving one changes the values after it for the same seed.
    const Loop &loop = state.loops[loopIndex];
    const LoopType type = TypeOfLoop(loopIndex, loop.params);
    const std::int16_t outdoor = OutdoorAt(time, random);
    const std::int16_t setpoint = ScheduleSetpoint(loop, state.holidays, time);
    const std::int16_t required = RequiredTemp(type, loop.params, setpoint, outdoor);
    // The measured value stays within 1.5 degrees of the required one, as under working control.
    const int main = required + random.Between(-15, 15);
    Sample s;
    auto &ch = s.channels;
    ch[0] = static_cast<std::int16_t>(950 + random.Between(-20, 20));
    ch[1] = static_cast<std::int16_t>(main);
    ch[3] = setpoint;
    ch[4] = required;
    ch[5] = CurveTemp(loop, outdoor);
    if (type == kHotWater) {
        ch[2] = static_cast<std::int16_t>(main - 80 + random.Between(-10, 10));
        ch[6] = loop.params.T_max_mixt;
        ch[7] = static_cast<std::int16_t>(main + 50 + random.Between(-10, 10));
        // What is left to correct, required minus measured, so between -15 and 15 tenths here.
        ch[8] = static_cast<std::int16_t>(required - main);
    } else {
        // Six tenths of the way from outdoor to main: with outdoor -50 and main 500 it is -50 +
        // 550 * 6 / 10 = 280.
        ch[2] = static_cast<std::int16_t>(outdoor + (main - outdoor) * 6 / 10);
        ch[6] = outdoor;
        ch[7] = static_cast<std::int16_t>(setpoint + random.Between(-12, 8));
        // The loop with index 1 has no value in this channel; the other loops here get one close
        // to the setpoint.
        ch[8] = loopIndex == 1 ? kNoValue : static_cast<std::int16_t>(setpoint + random.Between(-12, 8));
    }
    // Markers here and there: a room sensor that failed now and then, an outdoor sensor that dropped out.
    if (n % 211 == 17)
        ch[7] = kSensorFault;
    // Four records in a row, n = 500 to 503, and again every 997 records. Hot water is left out,
    // since its channel 6 holds a limit and not the outdoor value.
    if (type != kHotWater && n % 997 >= 500 && n % 997 < 504)
        ch[6] = kSensorFault;
    // These marks overwrite values computed above, so they have to come after them.
    if (n % 613 == 99)
        ch[2] = kNoValue;
    // Either direction, but never beyond the loop's own t_action.
    s.actuator = static_cast<std::int16_t>(random.Between(-loop.params.t_action, loop.params.t_action));
    s.relay = true;
    // Changes with each calendar day, true on odd days since the epoch, and stays false where
    // alternating is off.
    s.alter =
        loop.params.relay_alternating && (duration_cast<days>(time.time_since_epoch()).count() % 2 == 1);
    s.flow =
        static_cast<std::uint16_t>(type == kHotWater ? random.Between(20, 60) : random.Between(150, 210));
    s.dryRun = n % 1501 == 3;
    s.pressure = n % 1777 == 5;
    return s;
}

// Records n = first..last of an archive that began at slot startIndex, one each period back from newest.
void FillHistory(State &state, int loopIndex, LocalTime newest, int first, int last, Random &random)
{
    // The header must already hold the period and startIndex, because both the times and the slots
    // are worked out from it.
    LoopArchive &archive = state.loops[loopIndex].archive;
    const seconds period{archive.header.period};
    for (int n = first; n <= last; ++n) {
        // Counted back from the newest: record last gets the time newest, the one before it one
        // period less.
        const LocalTime time = newest - period * (last - n);
        const int slot = (archive.header.startIndex + n) % kArchiveRecords;
        EncodeRecord(PackTime(time), HistorySample(state, loopIndex, time, n, random),
                     RingSlot(archive, slot));
    }
    // Marks the slot behind the newest record as free, which shows where the ring ends. With
    // startIndex 3500 and last 225, the newest is in slot 99 and the mark in slot 100.
    RingSlot(archive, (archive.header.startIndex + last + 1) % kArchiveRecords)[0] = kFreeSlot;
}

void FillArchives(State &state, LocalTime now, Random &random)
{
    // Comes first, since the periods read from the headers below are set by it.
    for (int l = 0; l < kLoopCount; ++l)
        SyncArchiveHeader(state.loops[l], l, 0);

    // Loop 1: started at slot 0 some five weeks ago; the ring has wrapped once and writes at slot 1233.
    LoopArchive &first = state.loops[0].archive;
    const seconds period1{first.header.period};
    // The newest records are the last ones due, so the running archive goes on one period later.
    const LocalTime newest1 = LastRecordTime(now, first.header.period);
    // The number of the newest record, counting from 0. With 3626 slots it is 4859, and 4859 %
    // 3626 = 1233 is its slot; the free mark goes to 1234.
    const int written1 = kArchiveRecords + 1233;
    first.header.fills = 1;
    first.header.startIndex = 0;
    // The time of record 0, although that record has long been overwritten. At a period of 600 s
    // it lies 4859 * 600 s back, nearly 34 days.
    first.header.startTime = PackTime(newest1 - period1 * written1);
    // One slot stays free, so the ring holds 3625 records.
    FillHistory(state, 0, newest1, written1 - (kArchiveRecords - 2), written1, random);

    // Loop 2: began at slot 3500 yesterday and has run past slot 3625 to slot 99, never filled.
    LoopArchive &second = state.loops[1].archive;
    const LocalTime newest2 = LastRecordTime(now, second.header.period);
    second.header.startIndex = 3500;
    second.header.fills = 0;
    // 226 records, the first in slot 3500 and the last in (3500 + 225) % 3626 = 99.
    FillHistory(state, 1, newest2, 0, 225, random);
    // 225 periods before the newest, which is the time FillHistory gave to record 0.
    second.header.startTime = PackTime(newest2 - seconds{second.header.period} * 225);

    // Loop 3: recording off and nothing recorded.
    ClearDataArchive(state.loops[2].archive, 0);

    // Settings archives: four records (one from when loop 1 was an air heater), two, none.
    LoopParams older = state.loops[0].params, vent = VentilationParams(), oldest = older;
    // Small differences from the present settings, so that the records of the archive can be told
    // apart.
    older.T_max = 900, older.k_slope1 = 12;
    vent.mode = 0x41;
    oldest.t_cycle = 250, oldest.t_arc = 300;
    // The slots are not in order of age from 0: slot 1 has the newest record, 2 and 3 older ones,
    // and slot 0 the oldest, as after a wrap. The newest equals the settings now in force.
    WriteSettingsSlot(first, 1, PackTime(now - days{2} - hours{3}), state.loops[0].params);
    WriteSettingsSlot(first, 2, PackTime(now - days{31}), older);
    WriteSettingsSlot(first, 3, PackTime(now - days{95} + hours{5}), vent);
    WriteSettingsSlot(first, 0, PackTime(now - days{210}), oldest);
    LoopParams ventOlder = state.loops[1].params;
    ventOlder.T_min = 150;
    // Again the newer record matches the loop's present settings. Slots 0 and 1 are not written
    // here.
    WriteSettingsSlot(second, 2, PackTime(now - days{12} + minutes{40}), state.loops[1].params);
    WriteSettingsSlot(second, 3, PackTime(now - days{64}), ventOlder);
}

} // namespace

// The result depends on now and seed alone, so the same pair gives the same controller.
// Parameters, schedules, curves and holidays must be in place before FillArchives, which computes
// the history from them.
State MakeStartState(LocalTime now, std::uint32_t seed)
{
    Random random(seed);
    State state;
    state.serial = 3125;
    // "КМ-3040 v2.14" and "Котельная №2" in Windows-1251.
    state.version = Cp1251({0xCA, 0xCC, '-', '3', '0', '4', '0', ' ', 'v', '2', '.', '1', '4'});
    state.comment = Cp1251({0xCA, 0xEE, 0xF2, 0xE5, 0xEB, 0xFC, 0xED, 0xE0, 0xFF, ' ', 0xB9, '2'});
    state.password = 5947;
    state.linkAddr = 1;
    state.clock = now;
    // Places beyond the listed dates keep 256, whose low byte, the day, is 0 and so matches no
    // date.
    state.holidays.fill(256);
    // Month in the high byte, day in the low one: 0x0217 is 23 February and 0x060C is 12 June.
    const std::uint16_t holidays[] = {0x0101, 0x0102, 0x0107, 0x0217, 0x0308, 0x0501, 0x0509, 0x060C, 0x0B04};
    std::copy(std::begin(holidays), std::end(holidays), state.holidays.begin());

    // In tenths of a degree, so -52 is -5.2 °C. The order must match the corrections below, since
    // both are read by the same index.
    const std::int16_t temps[kSensorCount] = {-52, kSensorFault, 548,      412, 213, 207, 186,
                                              351, 192,          kNoValue, 553, 612, 468, 948};
    const std::int16_t corrections[kSensorCount] = {0, 0, 0, -5, 5, 0, 0, 0, 0, 0, 10, 0, 0, 0};
    for (int i = 0; i < kSensorCount; ++i)
        state.sensors[i] = {temps[i], corrections[i], 0};
    // After the loop, which sets every status to 0. It belongs with the kSensorFault at index 1 of
    // temps.
    state.sensors[1].status = 3; // broken wire on the second outdoor sensor
    state.flows = {{{182, 10}, {96, 10}, {41, 25}}};

    state.loops[0].params = HeatingParams();
    state.loops[1].params = VentilationParams();
    state.loops[2].params = HotWaterParams();
    FillSchedule(state.loops[0], kHeating);
    FillSchedule(state.loops[1], kVentilation);
    FillSchedule(state.loops[2], kHotWater);
    // Each loop has its own end values: 70.0 down to 30.0 °C here, a flatter line for the other
    // two.
    FillCurve(state.loops[0], 700, 300);
    FillCurve(state.loops[1], 600, 250);
    FillCurve(state.loops[2], 450, 400);
    // Last, because each history sample reads the finished parameters, schedule and curve of its
    // loop.
    FillArchives(state, now, random);
    return state;
}

} // namespace km3040
