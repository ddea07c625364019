// Where the agent's view of the site goes: every output (Prometheus, MQTT) implements SiteOutput and is
// made in SiteOutputsFor, the one place that knows them all. The agent decodes each poll once, into its
// ControllerWatch, and tells every output; an output never talks to a line or a controller.
#pragma once

#include "CliOptions.h"
#include "SiteFile.h"
#include "SiteMetrics.h"

#include <QString>
#include <memory>
#include <vector>

// What the agent knows of its site, kept by the agent and read by the outputs on its thread.
struct SiteView {
    QString siteName;                     // the site file's Name=; empty: none
    QString siteFile;                     // the site file's path, as the command line gave it
    std::vector<ControllerWatch> watches; // every controller of the site file, in the file's order
    std::vector<LineClients> shared;      // the shared lines' client counts
};

class SiteOutput {
  public:
    virtual ~SiteOutput() = default;
    // Starts the output before the lines are polled: kExitOk, or the exit code of serve with the reason
    // said on stderr (nothing is left running then).
    virtual int Start() = 0;
    // The watch has just taken a poll's report (a failed one too).
    virtual void Polled(const ControllerWatch &watch) = 0;
    // A shared line's client count changed.
    virtual void ClientsChanged() {}
    // Where the output goes, for serve's start message ("http://127.0.0.1:9840/metrics").
    virtual QString Where() const = 0;
};

// Every output the request and the site file ask for, Prometheus first; each reads the view, which
// outlives them.
std::vector<std::unique_ptr<SiteOutput>> SiteOutputsFor(const CliRequest &request, const SiteIdentity &site,
                                                        const SiteView &view);
