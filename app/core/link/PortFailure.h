// Why a serial device could not be opened, named from the system's error code of the call that failed
// (kept by the serial library at the moment of failure), and why a network port failed.
#pragma once

#include <QString>

enum class PortFailure {
    Unknown,      // the system reported nothing (no code to go by)
    Missing,      // no such device
    NotPermitted, // the user may not read and write it
    InUse,        // held by another program (or by this one)
    NotSerial,    // the device is no serial line
    RateRefused,  // the driver cannot set the rate
    System,       // another failure of the system's calls
};

// The reason for the system's error code (errno on POSIX systems, GetLastError on Windows); 0 is Unknown.
PortFailure ClassifyPortFailure(int systemError);
// The sentence that explains the failure to the user; empty for Unknown.
QString PortFailureText(PortFailure failure, const QString &device);
// The two above for a device that just failed to open with that code.
QString PortFailureReason(const QString &device, int systemError);
// The sentence for a network port that failed, by the serial library's reason (COMFRAME_ERROR_*);
// empty where the library gives none.
QString NetworkFailureText(int error, const QString &device);
// A gateway that closed the connection, with what it said last (ser2net: "Port already in use"):
// "Шлюз HOST:PORT закрыл соединение: <its words>", or without them "Шлюз HOST:PORT закрыл соединение."
QString GatewayClosedText(const QString &device, const QString &words);
