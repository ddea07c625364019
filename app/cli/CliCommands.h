// The commands of heatpilot-cli over the program's core: each opens the port, makes the transfers the
// window's buttons make, tells the engineer how each went and answers with an exit code.
#pragma once

#include "CliOptions.h"

class SerialLine;

// Runs a command that talks to the controller (not Help or Version) on the line; returns an ExitCode.
int RunControllerCommand(SerialLine &line, const CliRequest &request);

// A command whose line was lost under it (SerialLine::Lost: the device went away, the gateway closed
// the connection) ends as a port failure: the reason is printed and kExitPort answered. Otherwise the
// code passes unchanged.
int LostLineExit(const SerialLine &line, int code);
