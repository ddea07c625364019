// Manual control of a loop's actuators: the valve drive, the main relay and the alternating relay are
// driven by hand and handed back to the controller's automatic control. No widgets.
#pragma once

#include "ComData.h"
#include "Transfer.h"

#include <QString>
#include <array>
#include <cstdint>

class SerialLine;

enum class Actuator : std::uint8_t { Valve = 0, Relay = 1, Alter = 2 };

// Valve commands: 0 stop, 1 open, 2 close.
inline constexpr std::uint8_t kValveStop = 0;
inline constexpr std::uint8_t kValveOpen = 1;
inline constexpr std::uint8_t kValveClose = 2;

// --- One control command each; the outcome text, empty on success. ---
// A valve position above 2 is sent as 2 (close).
QString ValveCommand(SerialLine &line, int loop, bool manual, std::uint8_t position);
// Only bit 0 of on is sent (1 on, 0 off).
QString RelayCommand(SerialLine &line, int loop, bool manual, std::uint8_t on);
QString AlterCommand(SerialLine &line, int loop, bool manual, std::uint8_t on);
QString ActuatorCommand(SerialLine &line, Actuator actuator, int loop, bool manual, std::uint8_t value);

// --- The buttons of the group "Ручное управление" on each state page. ---
enum class ManualButton { Open, Close, Stop, OnRelay, OffRelay, OnAlter, OffAlter };

struct ManualButtonInfo {
    ManualButton button;
    const char *name;    // the object name without the loop number: "btnOpen" -> btnOpen1..btnOpen3
    const char *caption; // UTF-8
    Actuator actuator;
    std::uint8_t value;      // the command's third byte
    const char *success;     // status text after success, UTF-8
    std::uint8_t remembered; // stored in ManualState after success, sent with the hand-back
};
const std::array<ManualButtonInfo, 7> &ManualButtons();
const ManualButtonInfo &ManualButtonOf(ManualButton button);

// The button's command for the loop; on success the button's text and the remembered value of the
// loop's actuator, else the failure and the state unchanged.
TransferResult PressManualButton(SerialLine &line, ManualButton button, int loop, ManualState &state);

// --- The nine "Вкл.автомат" buttons: tag k is loop k / 3 and actuator k % 3. ---
inline constexpr int kAutoButtonCount = 9;
QString AutoButtonName(int tag); // btnValveAuto1, btnRelayAuto1, btnAlterAuto1, btnValveAuto2, ...
// The hand-back of the tag's actuator with its remembered value; the state is not changed.
TransferResult SwitchToAutomatic(SerialLine &line, int tag, const ManualState &state);

// The remembered value of a loop's actuator; nullptr for a loop out of range.
std::uint8_t *RememberedValue(ManualState &state, Actuator actuator, int loop);
