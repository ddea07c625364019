// The menu's port numbers COM1..COM12 and the serial devices they stand for on this system.
#pragma once

#include <QString>

class IniFile;

inline constexpr int kPortCount = 12;
inline constexpr int kDefaultBaudRate = 115200;
// The link delay: an extra wait for every answer, for links that add their own time (cellular routers,
// VPNs, busy gateways). Ten seconds is beyond any link that still works.
inline constexpr int kMostLinkDelayMs = 10000;

// The rate to open the line at: the one given, or the default for one no serial line runs at (zero,
// negative, or beyond the fastest rate a serial device offers). Rates off the menu but within that
// range are used unchanged.
int UsableBaudRate(int rate);

// A port behind a serial-to-Ethernet gateway: "tcp://HOST:PORT" (raw) or "rfc2217://HOST:PORT".
bool IsNetworkPort(const QString &device);
// The gateway's "HOST:PORT" of a network port, as the menu and the messages show it; the name itself
// for a local device.
QString NetworkHost(const QString &device);

// "COM" and the number, as the menu and the messages show it.
QString PortName(int number);
// The device that port number 1..12 opens: the settings file's "Ports" section, else the default.
// On Windows the name itself is the device, unless the section gives the item a network port.
QString PortDevice(const IniFile &ini, int number);

// The link delay of port number 1..12 in ms (section "LinkDelay", key COM1..COM12): 0 when missing or
// outside 0..kMostLinkDelayMs. Written only for a port that has one, and removed when set back to 0.
int PortLinkDelay(const IniFile &ini, int number);
// Out-of-range values are not written.
void SetPortLinkDelay(IniFile &ini, int number, int ms);
