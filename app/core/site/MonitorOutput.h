// What heatpilot-cli prints for programs that watch a site: the state of a loop and the controllers
// found on a line, as JSON (one object a line) or in the Prometheus text exposition format. Numbers
// are written in the C locale; a value the controller does not have (a sensor fault, no value) is
// left out of Prometheus and null in JSON, never 0.
#pragma once

#include "LineScan.h"
#include "StateFields.h"

#include <QString>
#include <optional>
#include <vector>

enum class OutputFormat { Text, Json, Prometheus };

// "text", "json" or "prometheus"; nothing for another name.
std::optional<OutputFormat> OutputFormatNamed(const QString &name);

// One loop of one controller as read.
struct LoopStateReport {
    int address = 0; // on the line; 0 when the line sends no address byte
    int loop = 0;    // 1..3, as the engineer counts them
    LoopKind kind = kHeating;
    StateValues values; // the fields the kind reports (FieldsOf)
};

QString LoopStateJson(const LoopStateReport &report);

// The exposition format's pieces, for outputs that gather several controllers into one text: every
// family once, with its samples together.
using MetricLabels = std::vector<std::pair<QString, QString>>;
struct MetricSample {
    MetricLabels labels;
    double value = 0;
    std::optional<qint64> timestampMs; // the sample's own time (Unix milliseconds); none: the scrape's
};
struct MetricFamily {
    QString name;
    QString help;
    QString type = QStringLiteral("gauge");
    std::vector<MetricSample> samples;
};
// The family of that name, added at the end (with the help and type) when it is not there yet.
MetricFamily &FamilyNamed(std::vector<MetricFamily> &families, const QString &name, const QString &help,
                          const QString &type = QStringLiteral("gauge"));
// The loop's state values as samples labelled leading, then loop (and sensor for temperatures). A family
// is declared even when the loop has no value for it.
void AddLoopStateSamples(const LoopStateReport &report, const MetricLabels &leading,
                         std::vector<MetricFamily> &families);
// Numbers in the C locale, label values escaped.
QString ExpositionText(const std::vector<MetricFamily> &families);
// A sample's value in the C locale, as short as it is exact (the text of 'g' with 15 digits). Most
// values are whole or tenths (the controller's fixed point): they are written without the general
// conversion, which a scrape would run thousands of times.
QString ExpositionNumber(double value);
QString LoopStatePrometheus(const LoopStateReport &report);

// Whether the line could be read at all: "heatpilot_up 1", or 0 when the port did not open or was lost
// (a gateway that closed the connection). A watcher then records a failure, never "no controllers".
QString UpPrometheus(bool up);

// The scan's list for the engineer: one line a controller.
QString FoundControllersText(const std::vector<FoundController> &found);
QString FoundControllersJson(const std::vector<FoundController> &found);
QString FoundControllersPrometheus(const std::vector<FoundController> &found);
