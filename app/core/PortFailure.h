// Why a serial device could not be opened. The serial library answers only yes or no, so the reason is
// found afterwards from the device path itself.
#pragma once

#include <QString>

enum class PortFailure {
    Unknown,      // nothing to go by (or the device looks usable after all)
    Missing,      // no such device
    NotPermitted, // the user may not read and write it
    InUse,        // there and permitted: held by another program
};

// What the system says about the device path.
struct DeviceProbe {
    bool exists = false;
    bool permitted = false;
};

// Looks at the device path (never opens it). On Windows, where the name is no path, it says nothing.
DeviceProbe ProbeDevice(const QString &device);
PortFailure ClassifyPortFailure(const DeviceProbe &probe);
// The sentence that explains the failure to the user; empty for Unknown.
QString PortFailureText(PortFailure failure, const QString &device);
// The sentence for a network port that failed, by the serial library's reason (COMFRAME_ERROR_*);
// empty where the library gives none.
QString NetworkFailureText(int error, const QString &device);
// A gateway that closed the connection, with what it said last (ser2net: "Port already in use"):
// "Шлюз HOST:PORT закрыл соединение: <its words>", or without them "Шлюз HOST:PORT закрыл соединение."
QString GatewayClosedText(const QString &device, const QString &words);
// The two above for a device that just failed to open.
QString PortFailureReason(const QString &device);
