// What the site agent serves to Prometheus: per controller of the site file whether its last poll
// succeeded, when one last did, how many failed, and the state values of its loops from the last good
// poll. A controller that does not answer keeps its series (heatpilot_up 0) but shows no state values:
// values that the last poll did not refresh are never served as live.
#pragma once

#include "ExchangeFault.h"
#include "MonitorOutput.h"

#include <QString>
#include <cstdint>
#include <map>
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
    std::map<ExchangeFault, std::uint64_t> failuresByFault = {}; // the failed polls by what ended each
};

// A poll's result as the line's worker reports it.
struct PollReport {
    int address = 0;
    bool ok = false;
    std::uint16_t serial = 0;
    std::vector<LoopStateReport> loops;
    ExchangeFault fault = ExchangeFault::None; // what ended a failed poll
};

// The watch after a poll at the time `nowSeconds` (Unix time).
void ApplyPoll(ControllerWatch &watch, const PollReport &poll, double nowSeconds);

// A poll's report as one line of JSON between the worker and the agent, and back; nothing for a line
// that is no such report.
QString PollReportJson(const PollReport &poll);
std::optional<PollReport> PollReportFromJson(const QByteArray &line);

// The label that names the site at the centre: site="…", or none for a site without a name.
MetricLabels SiteLabels(const QString &site);
// The labels that name a controller, the live series' and the archive's alike: the site's, then its
// place (line, address) and serial number (empty while unknown). Two controllers of a site may share a
// serial number; their places keep them apart.
MetricLabels ControllerPlaceLabels(const QString &site, const QString &line, int address, const QString &serial);

// How many of the engineer's tools a shared line serves, as its worker reports it.
struct LineClients {
    QString line;
    int clients = 0;
};
// The worker's report of its line's client count as one line of JSON, and back; nothing for a line
// that is no such report.
QString LineClientsJson(int clients);
std::optional<int> LineClientsFromJson(const QByteArray &line);

// The whole /metrics text: every controller's series, the shared lines' client counts, then the time it
// took to make them, each labelled with the site's name when it has one. The series change only with a
// poll report or a line's client count: an agent makes them then and serves them as they are until the
// next.
QString SiteMetricsText(const QString &site, const std::vector<ControllerWatch> &watches,
                        const std::vector<LineClients> &shared, double scrapeSeconds);
QString SiteSeriesText(const QString &site, const std::vector<ControllerWatch> &watches,
                       const std::vector<LineClients> &shared);
QString ScrapeDurationText(const QString &site, double scrapeSeconds);
