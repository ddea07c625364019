// The commands of heatpilot-cli over the program's core: each opens the port, makes the transfers the
// window's buttons make, tells the engineer how each went and answers with an exit code.
#pragma once

#include "CliOptions.h"

// Runs a command that talks to the controller (not Help or Version); returns an ExitCode.
int RunControllerCommand(const CliRequest &request);

// A menu name COM1..COM12 stands for the device the settings file gives it; anything else is the device.
QString PortDevicePath(const QString &port);

// A command whose line was lost under it (SerialLine::Lost: the device went away, the gateway closed
// the connection) ends as a port failure: the reason is printed and kExitPort answered. Otherwise the
// code passes unchanged.
int LostLineExit(int code);
