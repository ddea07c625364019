/*
 * Simulates the plant and the regulation that drives it. Each Step takes over values set from
 * outside, moves the outdoor and network temperatures, lets every loop set its valve and relays,
 * warms the water and air accordingly, and writes the result back to the sensors with a little
 * noise. The exact temperatures live in temps_, apart from the rounded ones in State, and shown_
 * tells the two sources of change apart. Record runs separately and writes archive records up to
 * the clock, so it should follow the Step for that clock.
 */
#include "Plant.h"

#include "Archive.h"
#include "Model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace km3040 {

using namespace std::chrono;

namespace {

bool IsMarker(std::int16_t value)
{
    return value == kSensorFault || value == kNoValue;
}

constexpr double kValveTravelSeconds = 120; // a full stroke of the actuator
// Time constants in seconds: after one of them a temperature has covered about 63 % of the way to
// a fixed target.
constexpr double kSupplyTau = 90, kReturnTau = 240, kRoomTau = 1800, kOutdoorTau = 900;

LocalTime NextBoundary(LocalTime now, int period)
{
    // The period must be above zero, which both callers check first.
    return LastRecordTime(now, period) + seconds{period};
}

// Outdoor air: a daily swing around the weather of the day.
double OutdoorTarget(LocalTime now)
{
    const double day = duration<double, days::period>(now.time_since_epoch()).count();
    // Only the fraction of the day counts here. The shift of 0.375 puts the zero of the sine at
    // 9:00, the warmest hour at 15:00 and the coldest at 3:00.
    const double daily = std::sin(2 * std::numbers::pi * (day - std::floor(day) - 0.375));
    // In tenths of a degree: around -5.0 °C, 3.0 up and down in a day and 4.0 over nine days, so
    // the target stays between -12.0 and 2.0 °C.
    return -50 + 30 * daily + 40 * std::sin(2 * std::numbers::pi * day / 9.0);
}

std::int16_t Or(std::int16_t value, std::int16_t fallback)
{
    return IsMarker(value) ? fallback : value;
}

} // namespace

// The order counts: SupplyTarget reads temps_ and the set-point, so both are filled before the
// valve position is searched.
Plant::Plant(State &state, std::uint32_t seed) : random_(seed)
{
    for (int i = 0; i < kSensorCount; ++i) {
        temps_[i] = IsMarker(state.sensors[i].value) ? 0 : state.sensors[i].value;
        shown_[i] = state.sensors[i].value;
    }
    for (int l = 0; l < kLoopCount; ++l) {
        Loop &loop = state.loops[l];
        const int period = loop.archive.header.period;
        nextRecord_[l] = period > 0 ? NextBoundary(state.clock, period) : state.clock;
        loop.live.setpoint = ScheduleSetpoint(loop, state.holidays, state.clock);
        // The supply rises with the opening: halve the interval until it matches what is measured.
        const double measured = temps_[SensorsOf(l).main];
        double low = 0, high = 1;
        // Twenty halvings narrow the opening to about a millionth, far finer than the thousandths
        // that are stored. A temperature out of reach ends at the closed or the open end.
        for (int step = 0; step < 20; ++step)
            (SupplyTarget(state, l, (low + high) / 2) < measured ? low : high) = (low + high) / 2;
        loop.live.valvePosition = static_cast<std::uint16_t>(std::lround(low * 1000));
    }
}

void Plant::Adopt(const State &state)
{
    // A value set from outside (a test, say) is where the physics carries on from.
    for (int i = 0; i < kSensorCount; ++i) {
        const std::int16_t value = state.sensors[i].value;
        // The comparison is with shown_, not temps_: the published value is rounded and noisy, and
        // comparing with temps_ would take that noise for a change from outside at each step. A
        // marker leaves the physical temperature running underneath.
        if (value != shown_[i] && !IsMarker(value))
            temps_[i] = value;
        shown_[i] = value;
    }
}

void Plant::Follow(int sensor, double target, double tauSeconds, double seconds)
{
    // The exponential form is exact for a fixed target, so two steps of 5 s end where one of 10 s
    // does, and a long step cannot overshoot. A sensor of -1 is skipped.
    if (sensor >= 0)
        temps_[sensor] += (target - temps_[sensor]) * (1 - std::exp(-seconds / tauSeconds));
}

void Plant::Step(State &state, double seconds)
{
    // This must come before Publish, which would overwrite values set from outside. Regulate goes
    // before Heat, since Heat uses the valve position, pump and required temperature it has just
    // set. The readings it works from are therefore those of the step before.
    Adopt(state);
    Follow(0, OutdoorTarget(state.clock), kOutdoorTau, seconds);
    Follow(1, temps_[0] + 4, kOutdoorTau, seconds);
    Follow(kNetworkSensor, 950, kReturnTau, seconds);
    for (int l = 0; l < kLoopCount; ++l) {
        Regulate(state, l, seconds);
        Heat(state, l, seconds);
    }
    Publish(state);
}

// What the controller does with its readings: set-point, curve, valve and relays.
void Plant::Regulate(State &state, int l, double seconds)
{
    Loop &loop = state.loops[l];
    LoopLive &live = loop.live;
    const LoopParams &p = loop.params;
    const LoopSensors sensors = SensorsOf(l);
    const std::int16_t outdoor = Or(Reading(state, OutdoorSensor(p)), -50);
    const bool channelOn = (p.mode & 0x0F) != 0;
    live.setpoint = ScheduleSetpoint(loop, state.holidays, state.clock);
    live.curveTemp = CurveTemp(loop, outdoor);
    live.required = RequiredTemp(TypeOfLoop(l, p), p, live.setpoint, outdoor);
    const std::int16_t main = Reading(state, sensors.main);
    // Without a usable reading the error counts as 0, so the loop acts as if it were on target.
    const int error = IsMarker(main) ? 0 : live.required - main;
    live.delta = static_cast<std::int16_t>(error);

    // Manual control comes first, even with the channel off. A channel that is off closes its
    // valve and then rests. Otherwise 0 is hold, 1 open and 2 close, with T_quiet as the dead
    // band.
    if (loop.manual.valve)
        live.valveState = loop.manual.valveAction;
    else if (!channelOn)
        live.valveState = live.valvePosition > 0 ? 2 : 0;
    else
        live.valveState = std::abs(error) <= p.T_quiet ? 0 : (error > 0 ? 1 : 2);
    const int direction = live.valveState == 1 ? 1 : (live.valveState == 0 ? 0 : -1);
    // The position is in thousandths of a stroke, so a second of travel is about 8.3, and the
    // clamp holds it at the end stops.
    const double stroke = direction * seconds * 1000 / kValveTravelSeconds;
    live.valvePosition = static_cast<std::uint16_t>(std::clamp(live.valvePosition + stroke, 0.0, 1000.0));
    // An error of 50 with k_prop = 10 gives a pulse of 50, cut to t_action if that is less. It is
    // reported in actionTime only; the valve moves by the stroke above.
    const int pulse = std::min<int>(p.t_action, std::abs(error) * p.k_prop / 10);
    live.actionTime = static_cast<std::int16_t>(direction * pulse);

    live.pump = loop.manual.relay ? loop.manual.relayOn : channelOn;
    live.alter = loop.manual.alter ? loop.manual.alterOn : 0;
    const std::int16_t ret = Reading(state, sensors.ret);
    live.returnFlag = TypeOfLoop(l, p) == kHeating && !IsMarker(ret) && ret > live.curveTemp;
    live.alarm = 0;
    // One faulty sensor is enough for the alarm. A sensor with no value does not raise it, and the
    // second room sensor is not looked at.
    for (int sensor : {sensors.main, sensors.ret, sensors.room1})
        live.alarm |= Reading(state, sensor) == kSensorFault;

    live.vstat = live.valveState;
    const int cycle = std::max<int>(p.t_cycle, 1);
    // Counts down in tenths of a second and wraps within the cycle: 3 less 10 with a cycle of 100
    // is -7, and adding the cycle gives 93. The second addition is needed because % keeps the
    // minus sign.
    live.cycleCounter = static_cast<std::int16_t>(
        ((live.cycleCounter - static_cast<int>(seconds * 10)) % cycle + cycle) % cycle);
    live.relayDemand = live.pump;
    live.pumpProtectCounter = static_cast<std::int16_t>(
        live.pump ? 0
                  : std::max(0, live.pumpProtectCounter > 0 ? live.pumpProtectCounter - int(seconds)
                                                            : p.t_pump_protect * 60));
    if (live.alter)
        live.standbyCounter += static_cast<std::int32_t>(seconds);
}

// Where the supply (water, air or hot water) settles for a valve this far open (0..1).
double Plant::SupplyTarget(const State &state, int l, double open) const
{
    const Loop &loop = state.loops[l];
    const double outdoor = temps_[0], network = temps_[kNetworkSensor];
    switch (TypeOfLoop(l, loop.params)) {
    case kHotWater: return 100 + (network - 100) * open * 0.8; // from the cold-water inlet at 10 °C
    case kVentilation: return outdoor + (network - outdoor) * open * 0.5;
    default: {
        const double idle = outdoor + 0.3 * (loop.live.setpoint - outdoor); // the building keeps some warmth
        return idle + (network - idle) * open * 0.9;
    }
    }
}

// How the water and the air answer the valve.
void Plant::Heat(State &state, int l, double seconds)
{
    const Loop &loop = state.loops[l];
    const LoopType type = TypeOfLoop(l, loop.params);
    const LoopSensors s = SensorsOf(l);
    // With the pump off the loop cools as if the valve were shut, though the valve keeps its
    // position.
    const double open = loop.live.pump ? loop.live.valvePosition / 1000.0 : 0;
    const double outdoor = temps_[0], network = temps_[kNetworkSensor];
    const double setpoint = loop.live.setpoint;
    // The supply goes first, because the return and room targets below are worked out from its new
    // value.
    Follow(s.main, SupplyTarget(state, l, open), kSupplyTau, seconds);
    if (type == kHotWater) {
        Follow(s.room1, temps_[s.main] + 50, kSupplyTau, seconds); // the mixed heat carrier
        Follow(s.ret, temps_[s.main] - 80, kReturnTau, seconds);
    } else {
        // An air heater gives back water well above the air; radiators come back nearer the room.
        const double ret = type == kVentilation ? temps_[s.main] + (network - temps_[s.main]) * 0.25
                                                : outdoor + 0.6 * (temps_[s.main] - outdoor);
        Follow(s.ret, ret, kReturnTau, seconds);
        // A supply at the required temperature brings the room to its set-point. A supply 8.0 °C
        // short lets the room settle 1.0 °C below.
        const double room = setpoint + (temps_[s.main] - loop.live.required) / 8;
        Follow(s.room1, room, kRoomTau, seconds);
        Follow(s.room2, room - 6, kRoomTau, seconds);
    }
    // With no flow limit set, a fully open valve gives 250 * 0.9 = 225.
    const int nominal = loop.params.flow_limit > 0 ? loop.params.flow_limit : 250;
    state.flows[l].value = static_cast<std::int16_t>(std::lround(open * nominal * 0.9));
}

void Plant::Publish(State &state)
{
    for (int i = 0; i < kSensorCount; ++i) {
        // A sensor that shows a marker keeps it until something outside replaces it.
        if (IsMarker(state.sensors[i].value))
            continue;
        // The noise goes into the published value only. Added to temps_ it would pile up from step
        // to step.
        const double noisy = temps_[i] + random_.Between(-2, 2) / 4.0;
        state.sensors[i].value = static_cast<std::int16_t>(std::clamp(std::lround(noisy), -32766L, 32767L));
        // Has to be the value just written, or the next Adopt would take the plant's own output
        // for an outside change.
        shown_[i] = state.sensors[i].value;
    }
}

void Plant::Record(State &state)
{
    for (int l = 0; l < kLoopCount; ++l) {
        LoopArchive &archive = state.loops[l].archive;
        const int period = archive.header.period;
        // The check on the period also keeps the loop below from running for ever, since a zero
        // period would never move nextRecord_ on.
        if (!archive.header.running || period <= 0)
            continue;
        // A clock set far away, or a new period: start again from the next boundary.
        if (nextRecord_[l] > state.clock + seconds{period} ||
            nextRecord_[l] + seconds{period} * kArchiveRecords < state.clock)
            nextRecord_[l] = NextBoundary(state.clock, period);
        // Catches up when the clock has jumped over several periods: with a period of 60 s, a
        // record due at 60 and a clock at 150, it writes 60 and 120 and leaves 180 as the next.
        // Each record has its own time, but all carry the present values.
        for (; nextRecord_[l] <= state.clock; nextRecord_[l] += seconds{period})
            AppendRecord(archive, PackTime(nextRecord_[l]), LiveSample(state, l));
    }
}

} // namespace km3040
