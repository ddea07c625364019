// What the site agent serves to Prometheus: per controller of the site file whether its last poll
// succeeded, when one last did, how many failed, and the state values of its loops from the last good
// poll. A controller that does not answer keeps its series (heatpilot_up 0) but shows no state values:
// values that the last poll did not refresh are never served as live.
#pragma once

#include "MonitorOutput.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

struct ControllerWatch {
    QString line;                        // the site file's section
    int address = 0;                     // on the line; 0: no address byte
    std::optional<std::uint16_t> serial; // from the last poll that read it
    bool up = false;                     // the last poll succeeded
    double lastSuccessSeconds = 0;       // Unix time of the last good poll; 0: never
    std::uint64_t failures = 0;          // failed polls since the agent started
    std::vector<LoopStateReport> loops;  // of the last good poll
};

// A poll's result as the line's worker reports it.
struct PollReport {
    int address = 0;
    bool ok = false;
    std::uint16_t serial = 0;
    std::vector<LoopStateReport> loops;
};

// The watch after a poll at the time `nowSeconds` (Unix time).
void ApplyPoll(ControllerWatch &watch, const PollReport &poll, double nowSeconds);

// A poll's report as one line of JSON between the worker and the agent, and back; nothing for a line
// that is no such report.
QString PollReportJson(const PollReport &poll);
std::optional<PollReport> PollReportFromJson(const QByteArray &line);

// The label that names the site at the centre: site="…", or none for a site without a name.
MetricLabels SiteLabels(const QString &site);

// The whole /metrics text: every controller's series, then the scrape's own duration, each labelled
// with the site's name when it has one.
QString SiteMetricsText(const QString &site, const std::vector<ControllerWatch> &watches, double scrapeSeconds);
