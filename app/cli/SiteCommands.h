// The commands of a watched site: serve (Prometheus and, with Harvest=, the store), the line worker
// that serve starts for each line, harvest and history. Each answers an ExitCode.
#pragma once

#include "ArchiveStorage.h"
#include "CentrePush.h"
#include "CliOptions.h"
#include "SiteFile.h"

#include <QString>
#include <functional>
#include <memory>

class SerialLine;

int RunServe(const CliRequest &request);
// The line worker and harvest exchange on the line they are given.
int RunServeLine(SerialLine &serialLine, const CliRequest &request);
int RunHarvest(SerialLine &serialLine, const CliRequest &request);
int RunHistory(const CliRequest &request);

// Opens the store --store names for the harvests of the site (a fleet's store needs the site's name)
// and, with readThrough, reads it through once; none, said on stderr, when it cannot be opened or is
// damaged.
std::unique_ptr<ArchiveStorage> OpenStoreForHarvest(const QString &store, const QString &siteName,
                                                    bool readThrough = true);
// Harvests every controller of the open line into the store, one after the other, saying each outcome
// on stderr. The exit code of the command: kExitOk, kExitFile when the store refused a controller's
// records (a full disk, say), else kExitTransfer when any controller failed. A stop request ends it
// between two blocks. betweenBlocks, where set, runs before each block (the agent's polls); the
// controller's address is set again after it.
int HarvestLine(SerialLine &serialLine, const SiteLine &line, ArchiveStorage &store,
                const std::function<void()> &betweenBlocks = {});

// Where the archives go: --push wins over the site file's Push=; none when neither names a centre.
std::optional<CentrePush> CentreOf(const CliRequest &request, const SiteIdentity &site);
