// The image of the controller's data that the program shows, edits, stores and transfers.
#pragma once

#include "BuildConfig.h"
#include "LoopArchive.h"
#include "LoopParams.h"
#include "Provenance.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>

inline constexpr int kHolidayCount = 16;
inline constexpr int kThermoCount = 14;
inline constexpr int kFlowCount = 3;

// Day 0 of month 1: what an emptied holiday holds.
inline constexpr std::uint16_t kHolidayEmpty = 256;
// Markers among the temperature readings.
inline constexpr std::int16_t kThermoError = -32768;   // the sensor reports an error
inline constexpr std::int16_t kThermoNoValue = -32767; // no value

// Identity, access, clock, holidays and sensors: the general page's part of the image.
struct GeneralData {
    std::uint16_t serialNumber = 0;
    QString version; // up to 255 characters
    QString comment; // up to 255 characters
    std::uint16_t password = HEATPILOT_DEFAULT_PASSWORD;
    std::uint8_t netAddr = 0;
    QDateTime clock; // the controller's wall-clock time (kept in UTC to stay clear of time-zone rules);
                     // invalid while never read, edited or set
    // When the clock was read, entered or written: it runs on from then (RunningClock).
    std::chrono::steady_clock::time_point clockTakenAt{};
    std::array<std::uint16_t, kHolidayCount> holidays = FilledWith<kHolidayCount>(kHolidayEmpty);

    std::array<std::int16_t, kThermoCount> thermoTemp{};   // tenths of a degree, or a marker
    std::array<std::int16_t, kThermoCount> thermoCorr{};   // tenths of a degree
    std::array<std::uint8_t, kThermoCount> thermoStatus{}; // shown with the error marker
    std::array<std::int16_t, kFlowCount> flow{};           // tenths of m3/h
    std::array<std::uint16_t, kFlowCount> flowScale = FilledWith<kFlowCount>(std::uint16_t{10}); // pulses/l

    // A setting of this program rather than of the controller: the two bytes the controller wants in
    // front of a new network address (sent low byte first).
    std::uint16_t linkAddrGuard = HEATPILOT_LINKADDR_GUARD;

  private:
    template <int N, class T> static constexpr std::array<T, N> FilledWith(T value)
    {
        std::array<T, N> values{};
        values.fill(value);
        return values;
    }
};

// The value each loop's actuator gets with its hand-back to automatic control: remembered from the last
// successful manual command (which value after which command is the controller's convention), kept
// for the run only.
struct ManualState {
    std::array<std::uint8_t, 3> valve{};
    std::array<std::uint8_t, 3> relay{};
    std::array<std::uint8_t, 3> alter{};
};

struct ControllerImage {
    ManualState manual;
    GeneralData general;
    std::array<LoopRecord, kLoopCount> loops{};   // zero until the settings file is loaded
    std::array<LoopArchive, kLoopCount> archives; // by loop index
    ImageProvenance provenance;                    // where the groups above came from
};
