// How the controller works out its values: readings, set-points from the schedule, the curves.
// Shared by the answers, the plant simulation and the recorded archive.
#pragma once

#include "Archive.h"
#include "km3040/State.h"

namespace km3040 {

// Sensors of a loop (indices into State::sensors; -1 = none).
struct LoopSensors {
    int main;  // supply water, supply air or hot water
    int ret;   // return water
    int room1; // room 1, or the mixed heat carrier of the hot-water loop
    int room2;
};
LoopSensors SensorsOf(int loop);
inline constexpr int kNetworkSensor = 13;
int OutdoorSensor(const LoopParams &params);

// What the controller reads from a sensor: the test temperature while one is set, else the measurement,
// plus the correction unless the value is a marker.
std::int16_t Reading(const State &state, int sensor);
// The mean of the readings that are values; kNoValue when none is.
std::int16_t MeanReading(const State &state, int first, int second);

// The set-point of the schedule at this time: the last point passed today (the holidays row on a
// holiday), else the last point of the day before; 20,0 °C when the schedule has no points.
std::int16_t ScheduleSetpoint(const Loop &loop, const std::array<std::uint16_t, kHolidayCount> &holidays,
                              LocalTime time);
// The return-water curve at an outdoor temperature (0.1 °C).
std::int16_t CurveTemp(const Loop &loop, std::int16_t outdoor);
// The temperature the loop regulates to.
std::int16_t RequiredTemp(LoopType type, const LoopParams &params, std::int16_t setpoint,
                          std::int16_t outdoor);

// The archive record the loop would write now.
Sample LiveSample(const State &state, int loop);

// The 15-bit two's-complement temperature of a schedule point (bit 15 is the relay).
std::int16_t PointTemp(std::uint16_t temp);

} // namespace km3040
