#include "ManualControl.h"

#include "ExchangeWording.h"
#include "Wake.h"

namespace {

std::uint8_t ControlCommandOf(Actuator actuator)
{
    switch (actuator) {
    case Actuator::Valve: return CMD_VALVE_MANUAL;
    case Actuator::Relay: return CMD_RELAY_MANUAL;
    case Actuator::Alter: break;
    }
    return CMD_ALTER_MANUAL;
}

// The third byte as the controller takes it.
std::uint8_t Prepared(Actuator actuator, std::uint8_t value)
{
    if (actuator == Actuator::Valve)
        return value > kValveClose ? kValveClose : value;
    return value & 1;
}

// The remembered value of a loop's actuator in a state, const or not; nullptr for a loop out of range.
template <class State> auto *Slot(State &state, Actuator actuator, int loop)
{
    if (loop < 0 || loop >= static_cast<int>(state.valve.size()))
        return decltype(&state.valve[0]){nullptr};
    const auto index = static_cast<std::size_t>(loop);
    switch (actuator) {
    case Actuator::Valve: return &state.valve[index];
    case Actuator::Relay: return &state.relay[index];
    case Actuator::Alter: break;
    }
    return &state.alter[index];
}

constexpr std::array<const char *, 3> kAutoNames{"btnValveAuto", "btnRelayAuto", "btnAlterAuto"};

} // namespace

namespace {

ExchangeResult SendActuator(SerialLine &line, Actuator actuator, int loop, bool manual, std::uint8_t value)
{
    WakeRequest request;
    request.Byte(static_cast<std::uint8_t>(loop)).Byte(manual ? 1 : 0).Byte(Prepared(actuator, value));
    return Exchange(line, ControlCommandOf(actuator), request, Operation::ManualControl);
}

// A command carried out, with the button's own text.
TransferResult CarriedOut(const ExchangeResult &result, const QString &text)
{
    TransferResult outcome = Outcome(result);
    outcome.text = text;
    return outcome;
}

} // namespace

QString ActuatorCommand(SerialLine &line, Actuator actuator, int loop, bool manual, std::uint8_t value)
{
    const ExchangeResult result = SendActuator(line, actuator, loop, manual, value);
    return result.ok ? QString() : ExchangeText(result);
}

QString ValveCommand(SerialLine &line, int loop, bool manual, std::uint8_t position)
{
    return ActuatorCommand(line, Actuator::Valve, loop, manual, position);
}

QString RelayCommand(SerialLine &line, int loop, bool manual, std::uint8_t on)
{
    return ActuatorCommand(line, Actuator::Relay, loop, manual, on);
}

QString AlterCommand(SerialLine &line, int loop, bool manual, std::uint8_t on)
{
    return ActuatorCommand(line, Actuator::Alter, loop, manual, on);
}

const std::array<ManualButtonInfo, 7> &ManualButtons()
{
    using enum ManualButton;
    // The remembered values are what the controller expects back with the hand-back to automatic
    // control; they are not the commanded positions and must stay as they are.
    static constexpr std::array<ManualButtonInfo, 7> buttons{{
        {Open, "btnOpen", "Открыть", Actuator::Valve, kValveOpen, "Открывает", 2},
        {Close, "btnClose", "Закрыть", Actuator::Valve, kValveClose, "Закрывает", 1},
        {Stop, "btnStop", "Стоп", Actuator::Valve, kValveStop, "Остановлен", 0},
        {OnRelay, "btnOnRelay", "Включить", Actuator::Relay, 1, "Включено", 0},
        {OffRelay, "btnOffRelay", "Отключить", Actuator::Relay, 0, "Отключено", 0},
        {OnAlter, "btnOnAlter", "Включить", Actuator::Alter, 1, "Включено", 0},
        {OffAlter, "btnOffAlter", "Отключить", Actuator::Alter, 0, "Отключено", 0},
    }};
    return buttons;
}

const ManualButtonInfo &ManualButtonOf(ManualButton button)
{
    return ManualButtons()[static_cast<std::size_t>(button)];
}

std::uint8_t *RememberedValue(ManualState &state, Actuator actuator, int loop)
{
    return Slot(state, actuator, loop);
}

TransferResult PressManualButton(SerialLine &line, ManualButton button, int loop, ManualState &state)
{
    const ManualButtonInfo &info = ManualButtonOf(button);
    const ExchangeResult result = SendActuator(line, info.actuator, loop, true, info.value);
    if (!result.ok)
        return Outcome(result);
    if (std::uint8_t *remembered = RememberedValue(state, info.actuator, loop))
        *remembered = info.remembered;
    return CarriedOut(result, QString::fromUtf8(info.success));
}

QString AutoButtonName(int tag)
{
    if (tag < 0 || tag >= kAutoButtonCount)
        return {};
    return QLatin1String(kAutoNames[static_cast<std::size_t>(tag % 3)]) + QString::number(tag / 3 + 1);
}

TransferResult SwitchToAutomatic(SerialLine &line, int tag, const ManualState &state)
{
    if (tag < 0 || tag >= kAutoButtonCount) // no such button: nothing can be sent
        return Failed(Operation::ManualControl, ExchangeFault::NotSent);
    const int loop = tag / 3;
    const auto actuator = static_cast<Actuator>(tag % 3);
    const std::uint8_t *remembered = Slot(state, actuator, loop);
    const ExchangeResult result = SendActuator(line, actuator, loop, false, *remembered);
    if (!result.ok)
        return Outcome(result);
    return CarriedOut(result, QStringLiteral("Автоматическое управление включено"));
}
