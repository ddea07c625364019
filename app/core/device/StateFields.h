// The fields of the state answer (CMD_LOOP_STATE_RD), each described once: where it lies, how its
// bytes read, its unit, its names for monitoring programs and its caption in each kind's state grid.
// The state grids, the command line, the metrics and the site agent's reports all read this table.
#pragma once

#include "LoopKind.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

inline constexpr int kStateAnswerSize = 34;

enum class StateField : std::uint8_t {
    MainTemperature, // supply water, supply air or hot water
    ReturnWater,
    Room1, // hot water: the mixed heat carrier
    Room2,
    RoomAverage,
    Outdoor,
    ReturnCurve, // by the return-water curve
    SetPoint,
    Required, // the channel's required temperature
    ValveActionTime,
    Delta,
    Mode,
    ValveState,
    ReturnRegulation,
    Alarm,
    RelayMode,
    Pump, // ventilation: the fan
    AlternatingRelay, // ventilation: the shutters
    ManualControl,
    DryRunning,
    Pressure,
    Flow,
};
inline constexpr int kStateFieldCount = 22;

// How a field's bytes read: a temperature in tenths of a degree with its fault markers, tenths of the
// unit, a code, the valve byte or a sensor's alarm byte.
enum class FieldFormat : std::uint8_t { Temperature, Tenths, Code, Valve, SensorFlag };

// A text for each kind of loop, or one for all.
struct PerKind {
    std::array<const char *, kLoopKindCount> texts;
    constexpr PerKind(const char *all) : texts{all, all, all} {}
    constexpr PerKind(const char *heating, const char *ventilation, const char *hotWater)
        : texts{heating, ventilation, hotWater}
    {
    }
    QString operator[](LoopKind kind) const;
};

struct StateFieldInfo {
    StateField id;
    int offset; // in the answer
    int width;  // bytes, low first: a byte is unsigned, a word signed
    FieldFormat format;
    const char *unit;   // of the field's number: "°C", "s", "m3/h"; empty for a code or flag
    const char *metric; // the Prometheus family; the temperatures share one, told apart by the sensor
    const char *help;   // the family's help; a temperature's says what it measures
    PerKind sensor;     // a temperature's sensor label; empty for the other fields
    PerKind caption;    // in the state grid; empty where that kind's grid does not show the field
    bool IsTemperature() const { return format == FieldFormat::Temperature; }
    bool ShownBy(LoopKind kind) const { return !caption[kind].isEmpty(); }
};

inline constexpr const char *kTemperatureMetric = "heatpilot_loop_temperature_celsius";

// Every field, in the order of the answer.
const std::array<StateFieldInfo, kStateFieldCount> &StateFieldTable();
const StateFieldInfo &InfoOf(StateField id);
// The field at that offset of the answer; nothing where no field starts.
std::optional<StateField> StateFieldAt(int offset);
// The fields a loop of the kind shows in its grid and reports to monitoring, in the grid's row order.
const std::vector<const StateFieldInfo *> &FieldsOf(LoopKind kind);

// A state answer decoded once: per field its number in its unit. No number for a sensor fault, a
// temperature without a value, a field beyond the received bytes or one the loop's kind does not report.
struct StateValues {
    std::array<std::optional<double>, kStateFieldCount> numbers{};
    std::optional<double> &operator[](StateField id) { return numbers[static_cast<std::size_t>(id)]; }
    const std::optional<double> &operator[](StateField id) const { return numbers[static_cast<std::size_t>(id)]; }
    bool operator==(const StateValues &) const = default;
};
