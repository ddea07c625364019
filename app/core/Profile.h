// A profile: one site's configuration in a file of the settings file's format. It holds the general
// data of the controller ([General] keys such as SerNumber and Holiday0) and the three loop sections,
// never the window's or the port's keys, so one profile serves any computer and any port.
#pragma once

#include "ComData.h"

#include <QString>

// Reads a profile as the settings file is read at start. On failure (no such file, an unreadable one,
// one too large to be a profile, or one with neither a [General] nor a loop section) general and loops
// are left as they were and error says why. The guard code of the network-address write belongs to the
// installation, not to a site: general keeps its own.
bool LoadProfile(const QString &path, GeneralData &general, std::array<LoopRecord, kLoopCount> &loops,
                 QString &error);

// Writes a profile atomically. Where the file exists, its other lines stay as they are. On failure the
// old file is intact and error says why.
bool SaveProfile(const QString &path, const GeneralData &general,
                 const std::array<LoopRecord, kLoopCount> &loops, QString &error);
