// A site file's line on the serial line it is given: opened with the link's answer wait, and told apart when
// it has failed as a whole. SIGINT and SIGTERM ask the site commands to stop between two exchanges.
#pragma once

#include "SiteFile.h"

#include <QString>
#include <atomic>

class SerialLine;

// Opens the line's port (closing what was open); false with the reason when it cannot be opened.
bool OpenSiteLine(SerialLine &serialLine, const SiteLine &line, QString &failure);
// Whether the line itself has failed (the port or the gateway went away), not just one controller.
bool SiteLineFailed(const SerialLine &serialLine);
void CloseSiteLine(SerialLine &serialLine);
// Addresses the controller for the following exchanges.
void AddressController(SerialLine &serialLine, int address);

// Set by SIGINT or SIGTERM once StopOnSignals has run.
const std::atomic<bool> &StopRequested();
void StopOnSignals();
