/*
 * Describes the fields of a loop's state block in one constant table and answers lookups by id, by
 * byte offset and by loop kind. Each row joins the place and format of a field with its unit,
 * metric and grid captions, which may differ between heating, ventilation and hot water. InfoOf
 * indexes the table directly by id, so row order must follow the StateField enumeration, and this
 * is checked while compiling. The functions hand out references and pointers into the table
 * itself, which lives as long as the program.
 */
#include "StateFields.h"

#include <algorithm>

namespace {

using enum StateField;
using enum FieldFormat;

// Rows a kind's grid leaves out close up; the grid of the kind with fewer fields ends in empty rows.
constexpr std::array<StateFieldInfo, kStateFieldCount> kFields{{
    {MainTemperature, 0, 2, Temperature, "°C", kTemperatureMetric, "supply water, supply air or hot water",
     {"supply_water", "supply_air", "hot_water"},
     {"Темпер.прямой воды, °C", "Темпер.потока воздуха, °C", "Температура ГВС, °C"}},
    {ReturnWater, 2, 2, Temperature, "°C", kTemperatureMetric, "return water", "return",
     "Темпер.обратной воды, °C"},
    {Room1, 4, 2, Temperature, "°C", kTemperatureMetric, "room 1 (hot water: mixed heat carrier)",
     {"room1", "room1", "mixed_carrier"},
     {"Темпер.внутри помещ.1, °C", "Темпер.внутри помещ.1, °C", "Темпер.смеш.теплоносителя, °C"}},
    {Room2, 6, 2, Temperature, "°C", kTemperatureMetric, "room 2", "room2",
     {"Темпер.внутри помещ.2, °C", "Темпер.внутри помещ.2, °C", ""}},
    {RoomAverage, 8, 2, Temperature, "°C", kTemperatureMetric, "room average", "room_average",
     {"Темпер.внутри помещ.средн., °C", "Темпер.внутри помещ.средн., °C", ""}},
    {Outdoor, 10, 2, Temperature, "°C", kTemperatureMetric, "outdoor", "outdoor",
     {"Наружная температура, °C", "Наружная темпер., °C", "Наружная темпер., °C"}},
    {ReturnCurve, 12, 2, Temperature, "°C", kTemperatureMetric, "by the return-water curve", "return_curve",
     "Темпер.по графику обр.воды, °C"},
    {SetPoint, 14, 2, Temperature, "°C", kTemperatureMetric, "current set-point", "setpoint",
     "Текущая уставка, °C"},
    {Required, 16, 2, Temperature, "°C", kTemperatureMetric, "required channel temperature", "required",
     "Требуемая темпер.канала, °C"},
    {ValveActionTime, 18, 2, Tenths, "s", "heatpilot_loop_valve_action_seconds", "Valve action time in seconds.",
     "", "Время возд. на задвижку, сек."},
    {Delta, 20, 2, Temperature, "°C", kTemperatureMetric, "current delta", "delta", "Текущая дельта, °C"},
    {Mode, 22, 1, Code, "", "heatpilot_loop_mode", "Channel mode code.", "", "Режим канала"},
    {ValveState, 23, 1, Valve, "", "heatpilot_loop_valve_state",
     "Valve state: 0 stopped, 1 opening, other values closing.", "", "Состояние задвижки канала"},
    {ReturnRegulation, 24, 1, Code, "", "heatpilot_loop_return_regulation", "Regulation by the return water (1 on).",
     "", "Флаг регулир.по обр.воде"},
    {Alarm, 25, 1, Code, "", "heatpilot_loop_alarm", "Alarm indicator.", "", "Индикатор аварии"},
    {RelayMode, 26, 1, Code, "", "heatpilot_loop_relay_mode", "Relay operating mode (0-6).", "",
     "Режим работы реле (0-6)"},
    {Pump, 27, 1, Code, "", "heatpilot_loop_pump_state", "Pump state (ventilation: fan).", "",
     {"Состояние насоса", "Состояние вентилятора", "Состояние насоса"}},
    {AlternatingRelay, 28, 1, Code, "", "heatpilot_loop_alternating_relay_state",
     "Alternating relay state (ventilation: shutters).", "",
     {"Состояние поперем.реле", "Состояние жалюзи", "Состояние поперем.реле"}},
    {ManualControl, 29, 1, Code, "", "heatpilot_loop_manual_control", "Manual control (1 on).", "",
     "Ручное управление"},
    {DryRunning, 30, 1, SensorFlag, "", "heatpilot_loop_dry_running_alarm",
     "Dry-running sensor: 0 fine, other values alarm.", "", {"Датчик сухого хода", "", "Датчик сухого хода"}},
    {Pressure, 31, 1, SensorFlag, "", "heatpilot_loop_pressure_alarm", "Pressure sensor: 0 fine, other values alarm.",
     "", "Датчик давления"},
    {Flow, 32, 2, Tenths, "m3/h", "heatpilot_loop_flow_cubic_meters_per_hour",
     "Flow meter reading in cubic metres per hour.", "", "Показания расходомера, м3/час"},
}};

// The table is indexed by the ids: each field's row is its id's.
constexpr bool InIdOrder()
{
    for (std::size_t i = 0; i < kFields.size(); ++i)
        if (static_cast<std::size_t>(kFields[i].id) != i)
            return false;
    return true;
}
// A row inserted or moved out of step with the enumeration stops the build here; otherwise InfoOf
// would quietly return the description of another field.
static_assert(InIdOrder());

} // namespace

QString PerKind::operator[](LoopKind kind) const
{
    // The table's texts hold Cyrillic letters and degree signs as UTF-8, so reading them as
    // Latin-1 would garble them. A kind that LoopKindAt does not recognise gets the heating text,
    // which keeps the index inside the array. The result can be empty, as the Room2 caption is for
    // hot water.
    return QString::fromUtf8(texts[static_cast<std::size_t>(LoopKindAt(kind).value_or(kHeating))]);
}

const std::array<StateFieldInfo, kStateFieldCount> &StateFieldTable()
{
    return kFields;
}

const StateFieldInfo &InfoOf(StateField id)
{
    // There is no range check: the id must be one that has a row in the table.
    return kFields[static_cast<std::size_t>(id)];
}

// Only the first byte of a field matches. Offset 0 gives MainTemperature, offset 1 lies inside
// that two-byte field and gives nothing, and 22 and 23 give the one-byte Mode and ValveState.
std::optional<StateField> StateFieldAt(int offset)
{
    const auto field = std::find_if(kFields.begin(), kFields.end(),
                                    [offset](const StateFieldInfo &info) { return info.offset == offset; });
    if (field == kFields.end())
        return std::nullopt;
    return field->id;
}

const std::vector<const StateFieldInfo *> &FieldsOf(LoopKind kind)
{
    // The lists for all kinds are built once, on the first call, and initialisation of a local
    // static is thread-safe. They keep table order, but a position in a list is not a field id: if
    // ShownBy leaves out Room2 and RoomAverage (ids 3 and 4), Outdoor moves from position 5 to 3.
    // Take the id from the entry, not from its position.
    static const std::array<std::vector<const StateFieldInfo *>, kLoopKindCount> fields = [] {
        std::array<std::vector<const StateFieldInfo *>, kLoopKindCount> all;
        for (const LoopKind each : kAllLoopKinds)
            for (const StateFieldInfo &info : kFields)
                if (info.ShownBy(each))
                    all[static_cast<std::size_t>(each)].push_back(&info);
        return all;
    }();
    // An unrecognised kind gets the heating list, the same fallback as for the captions, so fields
    // and texts stay matched.
    return fields[static_cast<std::size_t>(LoopKindAt(kind).value_or(kHeating))];
}
