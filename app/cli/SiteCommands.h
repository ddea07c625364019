// The commands of a watched site: serve (Prometheus and, with Harvest=, the store), the line worker
// that serve starts for each line, harvest and history. Each answers an ExitCode.
#pragma once

#include "CliOptions.h"

int RunServe(const CliRequest &request);
int RunServeLine(const CliRequest &request);
int RunHarvest(const CliRequest &request);
int RunHistory(const CliRequest &request);
