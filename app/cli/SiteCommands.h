// The commands of a watched site: serve (Prometheus and, with Harvest=, the store), the line worker
// that serve starts for each line, harvest and history. Each answers an ExitCode.
#pragma once

#include "CentrePush.h"
#include "CliOptions.h"
#include "SiteFile.h"

class ArchiveStore;
class SerialLine;

int RunServe(const CliRequest &request);
// The line worker and harvest exchange on the line they are given.
int RunServeLine(SerialLine &serialLine, const CliRequest &request);
int RunHarvest(SerialLine &serialLine, const CliRequest &request);
int RunHistory(const CliRequest &request);

// Harvests every controller of the open line into the store, one after the other, saying each outcome
// on stderr; false when any of them failed. A stop request ends it between two controllers.
bool HarvestLine(SerialLine &serialLine, const SiteLine &line, ArchiveStore &store);

// Where the archives go: --push wins over the site file's Push=; none when neither names a centre.
std::optional<CentrePush> CentreOf(const CliRequest &request, const SiteIdentity &site);
