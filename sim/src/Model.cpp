/*
 * Computes what the controller shows and aims for from the State: corrected readings, the
 * set-point of the schedule, the curve temperatures and the archive sample. The functions keep
 * nothing between calls, so equal input gives equal results to every caller. Markers for a missing
 * or faulty sensor come through Reading unchanged, and each later step has to deal with them
 * before it does arithmetic. LiveSample copies set-point, required temperature and relays from
 * loop.live, so these are as fresh as the last write there.
 */
#include "Model.h"

#include <algorithm>
#include <cmath>

namespace km3040 {

using namespace std::chrono;

namespace {

// These two values stand in the place of a temperature and must not be corrected, averaged or put
// into a formula.
bool IsMarker(std::int16_t value)
{
    return value == kSensorFault || value == kNoValue;
}

bool IsHoliday(const std::array<std::uint16_t, kHolidayCount> &holidays, LocalTime time)
{
    const year_month_day date{floor<days>(time)};
    // The month is in the high byte and the day in the low byte: 9 May is 5 * 256 + 9 = 1289.
    // There is no year in it, so a holiday comes back every year.
    const auto today = static_cast<std::uint16_t>(unsigned(date.month()) * 256 + unsigned(date.day()));
    return std::find(holidays.begin(), holidays.end(), today) != holidays.end();
}

int ScheduleRow(const std::array<std::uint16_t, kHolidayCount> &holidays, LocalTime time)
{
    if (IsHoliday(holidays, time))
        return 0;
    return static_cast<int>(weekday{floor<days>(time)}.iso_encoding()); // 1 = Monday .. 7 = Sunday
}

// The last point of the row at or before minute; -1 when none.
int LastPointBefore(const ScheduleDay &row, int minute)
{
    // The points need not be in order of time, so the whole row is scanned. With two points at the
    // same minute the later one in the row wins.
    int found = -1, foundMinute = -1;
    for (int p = 0; p < kSchedulePoints; ++p) {
        // The hour is in the high byte: 0x061E is 6:30, minute 390. A point with an hour of 24 or
        // more is passed over as unused.
        const int hour = row[p].time >> 8, pointMinute = hour * 60 + (row[p].time & 0xFF);
        if (hour < 24 && pointMinute <= minute && pointMinute >= foundMinute) {
            found = p;
            foundMinute = pointMinute;
        }
    }
    return found;
}

} // namespace

LoopSensors SensorsOf(int loop)
{
    switch (loop) {
    case 0: return {2, 3, 4, 5};
    case 1: return {6, 7, 8, 9};
    default: return {10, 12, 11, -1};
    }
}

int OutdoorSensor(const LoopParams &params)
{
    return params.N_outsens == 2 ? 1 : 0;
}

std::int16_t Reading(const State &state, int sensor)
{
    // An index of -1, which SensorsOf gives for a sensor the loop lacks, ends here, so callers can
    // pass it on without a test.
    if (sensor < 0 || sensor >= kSensorCount)
        return kNoValue;
    const std::int16_t value = state.testTemps ? (*state.testTemps)[sensor] : state.sensors[sensor].value;
    if (IsMarker(value))
        return value;
    // The sum is made in int and then limited, so a large correction cannot wrap round to the
    // other sign.
    return static_cast<std::int16_t>(std::clamp(value + state.sensors[sensor].correction, -32766, 32767));
}

std::int16_t MeanReading(const State &state, int first, int second)
{
    const std::int16_t a = Reading(state, first), b = Reading(state, second);
    if (IsMarker(a))
        return IsMarker(b) ? kNoValue : b;
    if (IsMarker(b))
        return a;
    // The division drops the fraction: 205 and 210 give 207.
    return static_cast<std::int16_t>((a + b) / 2);
}

std::int16_t PointTemp(std::uint16_t temp)
{
    // Bit 14 is the sign: 0x7FCE is 32718, less 32768 gives -50, while 0x00C8 stays 200.
    const int value = temp & 0x7FFF;
    return static_cast<std::int16_t>(value & 0x4000 ? value - 0x8000 : value);
}

std::int16_t ScheduleSetpoint(const Loop &loop, const std::array<std::uint16_t, kHolidayCount> &holidays,
                              LocalTime time)
{
    const auto midnight = floor<days>(time);
    const int minute = static_cast<int>(duration_cast<minutes>(time - midnight).count());
    const ScheduleDay &today = loop.schedule[ScheduleRow(holidays, time)];
    if (const int p = LastPointBefore(today, minute); p >= 0)
        return PointTemp(today[p].temp);
    const ScheduleDay &yesterday = loop.schedule[ScheduleRow(holidays, time - days{1})];
    // Minute 1440 lies after every valid point, so this finds the last one of the row. Yesterday
    // is tested for a holiday on its own date.
    if (const int p = LastPointBefore(yesterday, 24 * 60); p >= 0)
        return PointTemp(yesterday[p].temp);
    return 200;
}

std::int16_t CurveTemp(const Loop &loop, std::int16_t outdoor)
{
    if (IsMarker(outdoor))
        outdoor = 0;
    // The table has one point per degree with 0 °C at index 35: -123 (-12.3 °C) rounds to -12 and
    // reads index 23. Temperatures beyond the ends use the first or last point.
    const int index = std::clamp(static_cast<int>(std::lround(outdoor / 10.0)) + 35, 0, kCurvePoints - 1);
    return loop.backWater[index];
}

std::int16_t RequiredTemp(LoopType type, const LoopParams &params, std::int16_t setpoint,
                          std::int16_t outdoor)
{
    if (IsMarker(outdoor))
        outdoor = 0;
    if (type == kHotWater)
        return setpoint;
    // Heating curve: the further below the set-point it is outside, the hotter the supply.
    const double slope = type == kHeating ? params.k_slope1 / 10.0 : params.k_slope1 / 40.0;
    // Heating with k_slope1 = 10 has a slope of 1.0: a set-point of 200 with -50 outside gives 200
    // + 250 = 450, before the limits.
    const int required = static_cast<int>(std::lround(setpoint + slope * (setpoint - outdoor)));
    const int low = type == kHeating ? params.T_min : setpoint;
    // std::clamp needs high to be no less than low. When T_max is set below T_min, T_min wins.
    const int high = std::max<int>(low, type == kHeating ? params.T_max : 450);
    return static_cast<std::int16_t>(std::clamp(required, low, high));
}

Sample LiveSample(const State &state, int loopIndex)
{
    const Loop &loop = state.loops[loopIndex];
    const LoopSensors s = SensorsOf(loopIndex);
    const LoopType type = TypeOfLoop(loopIndex, loop.params);
    Sample sample;
    auto &ch = sample.channels;
    ch[0] = Reading(state, kNetworkSensor);
    ch[1] = Reading(state, s.main);
    ch[2] = Reading(state, s.ret);
    ch[3] = loop.live.setpoint;
    ch[4] = loop.live.required;
    ch[5] = loop.live.curveTemp;
    // Channels 6 to 8 depend on the loop type, so a reader of the record must know the type to
    // make sense of them.
    if (type == kHotWater) {
        ch[6] = loop.params.T_max_mixt;
        ch[7] = Reading(state, s.room1); // the mixed heat carrier
        ch[8] = loop.live.delta;
    } else {
        ch[6] = Reading(state, OutdoorSensor(loop.params));
        ch[7] = Reading(state, s.room1);
        ch[8] = Reading(state, s.room2);
    }
    sample.actuator = loop.live.actionTime;
    // The field is unsigned: a negative flow is recorded as 0 and does not wrap to a large number.
    sample.flow = static_cast<std::uint16_t>(std::max<int>(state.flows[loopIndex].value, 0));
    sample.relay = loop.live.pump != 0;
    sample.alter = loop.live.alter != 0;
    sample.dryRun = loop.live.dryRun != 0;
    sample.pressure = loop.live.pressure != 0;
    return sample;
}

} // namespace km3040
