// The window's settings file as heatpilot-cli shares it (this program sits beside HeatPilot), and the
// menu's port names it maps to devices.
#pragma once

#include "IniFile.h"

#include <QString>

// The window's settings file, loaded; a missing file gives the defaults.
IniFile ProgramSettings();
// The menu's number of a port named COM1..COM12; 0 for anything else, which is the device itself.
int MenuPortNumber(const QString &port);
// A menu name COM1..COM12 stands for the device the settings file gives it; anything else is the device.
QString PortDevicePath(const QString &port);
