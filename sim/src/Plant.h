// The heating plant behind the controller: temperatures that follow the valves, the outdoor air that
// drifts, flows, pumps and the archive that records every period.
#pragma once

#include "Random.h"
#include "km3040/State.h"

#include <array>

namespace km3040 {

class Plant {
  public:
    // Takes over the sensors and opens each valve as far as holds its supply temperature.
    Plant(State &state, std::uint32_t seed);
    // Moves everything on by the given seconds; the clock has already been moved.
    void Step(State &state, double seconds);
    // Writes the records that fell due up to the clock.
    void Record(State &state);

  private:
    void Regulate(State &state, int loop, double seconds);
    void Heat(State &state, int loop, double seconds);
    void Follow(int sensor, double target, double tauSeconds, double seconds);
    void Publish(State &state);
    void Adopt(const State &state);
    double SupplyTarget(const State &state, int loop, double open) const;

    Random random_;
    std::array<double, kSensorCount> temps_{};       // the physical temperatures, 0.1 °C
    std::array<std::int16_t, kSensorCount> shown_{}; // what was last written to the sensors
    std::array<LocalTime, kLoopCount> nextRecord_{};
    double outdoorPhase_ = 0;
};

} // namespace km3040
