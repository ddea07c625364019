/*
 * Carries poll results from a line's worker to the metrics text. PollReportJson writes a poll as a
 * line of JSON, PollReportFromJson reads it back, ApplyPoll folds it into the controller's watch,
 * and SiteSeriesText turns the watches into metric families for ExpositionText. The writer and the
 * reader have to agree on the keys, the kind's index and the field offsets, so a change to one
 * needs the same change in the other. Nothing is kept here between calls: the watches belong to
 * the caller.
 */
#include "SiteMetrics.h"

#include "StateFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

// The serial label is empty until a poll has succeeded. A failed poll keeps the known serial, so
// an outage does not change the labels and start new series.
MetricLabels ControllerLabels(const QString &site, const ControllerWatch &watch)
{
    return ControllerPlaceLabels(site, watch.line, watch.address,
                                 watch.serial ? QString::number(*watch.serial) : QString());
}

constexpr int kLoopsOfController = 3;

// A loop's state as the worker writes it: the kind's index under "layout", and per field the worker
// read a pair of its offset in the answer and its number (null: none). A pair at an offset where no
// field starts names nothing the outputs know and is passed over.
std::optional<LoopStateReport> LoopFromJson(const QJsonObject &object, int address)
{
    LoopStateReport loop;
    loop.address = address;
    // A missing or non-numeric value becomes -1, which the range check below refuses; "layout" is
    // read the same way.
    loop.loop = object.value(QStringLiteral("loop")).toInt(-1);
    const std::optional<LoopKind> kind = LoopKindAt(object.value(QStringLiteral("layout")).toInt(-1));
    if (loop.loop < 1 || loop.loop > kLoopsOfController || !kind)
        return std::nullopt;
    loop.kind = *kind;
    for (const QJsonValue &item : object.value(QStringLiteral("numbers")).toArray()) {
        const QJsonArray pair = item.toArray();
        // A malformed pair refuses the loop and, through PollReportFromJson, the whole report.
        if (pair.size() != 2 || !pair[0].isDouble())
            return std::nullopt;
        const std::optional<StateField> field = StateFieldAt(pair[0].toInt());
        // Null is no number, so the field simply stays without a value; a number that is not
        // finite is treated alike.
        if (field && pair[1].isDouble() && std::isfinite(pair[1].toDouble()))
            loop.values[*field] = pair[1].toDouble();
    }
    return loop;
}

// The writing side of LoopFromJson. Each field of the loop's kind gets a pair, with null when it
// has no value: a field at offset 4 would be [4,21.5] or [4,null].
QJsonArray NumbersJson(const LoopStateReport &loop)
{
    QJsonArray numbers;
    for (const StateFieldInfo *field : FieldsOf(loop.kind)) {
        const std::optional<double> &value = loop.values[field->id];
        numbers.append(QJsonArray{field->offset, value ? QJsonValue(*value) : QJsonValue()});
    }
    return numbers;
}

} // namespace

MetricLabels SiteLabels(const QString &site)
{
    if (site.isEmpty())
        return {};
    return {{QStringLiteral("site"), site}};
}

MetricLabels ControllerPlaceLabels(const QString &site, const QString &line, int address, const QString &serial)
{
    MetricLabels labels = SiteLabels(site);
    labels.insert(labels.end(), {{QStringLiteral("line"), line},
                                 {QStringLiteral("address"), QString::number(address)},
                                 {QStringLiteral("serial"), serial}});
    return labels;
}

void ApplyPoll(ControllerWatch &watch, const PollReport &poll, double nowSeconds)
{
    // Serial number and time of the last success outlive a failed poll; the loop values do not.
    watch.up = poll.ok;
    if (!poll.ok) {
        // The total and the count by fault go up together, so the faults add up to the total. A
        // fault seen for the first time starts from zero in the map.
        ++watch.failures;
        ++watch.failuresByFault[poll.fault];
        // SiteSeriesText writes whatever loops a watch holds without looking at up, so values left
        // here would go on being served as live.
        watch.loops.clear();
        return;
    }
    // The failure counts are not reset by a good poll: they are served as counters, which are
    // expected to grow until a restart.
    watch.serial = poll.serial;
    watch.lastSuccessSeconds = nowSeconds;
    watch.loops = poll.loops;
}

QString PollReportJson(const PollReport &poll)
{
    // A failed poll carries its fault, a good one the serial number and the loops;
    // PollReportFromJson asks for the same parts. The compact form has no line breaks, so a report
    // stays one line.
    QJsonObject object{{QStringLiteral("address"), poll.address}, {QStringLiteral("ok"), poll.ok}};
    if (!poll.ok)
        object.insert(QStringLiteral("fault"), QLatin1StringView(FaultKey(poll.fault)));
    if (poll.ok) {
        object.insert(QStringLiteral("serial"), poll.serial);
        QJsonArray loops;
        for (const LoopStateReport &loop : poll.loops)
            loops.append(QJsonObject{{QStringLiteral("loop"), loop.loop},
                                     {QStringLiteral("layout"), static_cast<int>(loop.kind)},
                                     {QStringLiteral("numbers"), NumbersJson(loop)}});
        object.insert(QStringLiteral("loops"), loops);
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<PollReport> PollReportFromJson(const QByteArray &line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    PollReport poll;
    poll.address = object.value(QStringLiteral("address")).toInt(-1);
    poll.ok = object.value(QStringLiteral("ok")).toBool();
    // The type of "ok" is tested because toBool() gives false for a missing key, which would pass
    // for a failed poll.
    if (poll.address < 0 || !object.value(QStringLiteral("ok")).isBool())
        return std::nullopt;
    // A fault key that FaultOfKey does not know refuses the report, so nothing is counted under a
    // wrong fault.
    if (!poll.ok) {
        const std::optional<ExchangeFault> fault =
            FaultOfKey(object.value(QStringLiteral("fault")).toString().toStdString());
        if (!fault)
            return std::nullopt;
        poll.fault = *fault;
        return poll;
    }
    // The range is checked before the cast to 16 bits, where 65536 would turn into serial number
    // 0.
    const int serial = object.value(QStringLiteral("serial")).toInt(-1);
    if (serial < 0 || serial > 0xFFFF)
        return std::nullopt;
    poll.serial = static_cast<std::uint16_t>(serial);
    // A missing "loops" reads as an empty array, so a good poll without loops is accepted.
    for (const QJsonValue &item : object.value(QStringLiteral("loops")).toArray()) {
        std::optional<LoopStateReport> loop = LoopFromJson(item.toObject(), poll.address);
        if (!loop)
            return std::nullopt;
        poll.loops.push_back(std::move(*loop));
    }
    return poll;
}

QString LineClientsJson(int clients)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("line_clients"), clients}}).toJson(QJsonDocument::Compact));
}

std::optional<int> LineClientsFromJson(const QByteArray &line)
{
    // Text that is not a JSON object gives an empty object here and fails for want of the key. A
    // poll report has no such key and this report has no address, so neither reader takes the
    // other's line.
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    const QJsonValue clients = object.value(QStringLiteral("line_clients"));
    if (!clients.isDouble() || clients.toInt(-1) < 0)
        return std::nullopt;
    return clients.toInt();
}

QString SiteMetricsText(const QString &site, const std::vector<ControllerWatch> &watches,
                        const std::vector<LineClients> &shared, double scrapeSeconds)
{
    // The two texts can be joined because the duration is a family of its own, and the format
    // wants a family declared once.
    return SiteSeriesText(site, watches, shared) + ScrapeDurationText(site, scrapeSeconds);
}

QString SiteSeriesText(const QString &site, const std::vector<ControllerWatch> &watches,
                       const std::vector<LineClients> &shared)
{
    // The samples below go to these four by index, so their order is fixed and another family
    // belongs after them. They are declared even when there are no samples.
    std::vector<MetricFamily> families{
        {QStringLiteral("heatpilot_up"), QStringLiteral("1 when the last poll of the controller succeeded, else 0."),
         QStringLiteral("gauge"), {}},
        {QStringLiteral("heatpilot_last_success_timestamp_seconds"),
         QStringLiteral("Unix time of the controller's last good poll."), QStringLiteral("gauge"), {}},
        {QStringLiteral("heatpilot_exchange_failures_total"), QStringLiteral("Polls of the controller that failed."),
         QStringLiteral("counter"), {}},
        {QStringLiteral("heatpilot_exchange_faults_total"),
         QStringLiteral("Polls of the controller that failed, by the fault that ended them."),
         QStringLiteral("counter"), {}},
    };
    for (const ControllerWatch &watch : watches) {
        const MetricLabels labels = ControllerLabels(site, watch);
        families[0].samples.push_back({labels, watch.up ? 1.0 : 0.0, {}});
        // Zero means that no poll has succeeded yet; the sample is left out, as it would read as
        // 1970.
        if (watch.lastSuccessSeconds > 0)
            families[1].samples.push_back({labels, watch.lastSuccessSeconds, {}});
        families[2].samples.push_back({labels, static_cast<double>(watch.failures), {}});
        for (const auto &[fault, count] : watch.failuresByFault) {
            MetricLabels byFault = labels;
            byFault.emplace_back(QStringLiteral("fault"), QString::fromLatin1(FaultKey(fault)));
            families[3].samples.push_back({byFault, static_cast<double>(count), {}});
        }
    }
    // Controllers whose last poll failed have no loops and add nothing here, while their four
    // families above go on.
    for (const ControllerWatch &watch : watches)
        for (const LoopStateReport &loop : watch.loops)
            AddLoopStateSamples(loop, ControllerLabels(site, watch), families);
    for (const LineClients &line : shared) {
        // The count belongs to the line, so the labels stop there, without address or serial
        // number. The family first appears with the first shared line.
        MetricLabels labels = SiteLabels(site);
        labels.emplace_back(QStringLiteral("line"), line.line);
        FamilyNamed(families, QStringLiteral("heatpilot_line_clients"),
                    QStringLiteral("Clients of the line's share (the engineer's tools) connected now."))
            .samples.push_back({labels, static_cast<double>(line.clients), std::nullopt});
    }
    return ExpositionText(families);
}

QString ScrapeDurationText(const QString &site, double scrapeSeconds)
{
    return ExpositionText({{QStringLiteral("heatpilot_scrape_duration_seconds"),
                            QStringLiteral("Time taken to make this text."), QStringLiteral("gauge"),
                            {{SiteLabels(site), scrapeSeconds, std::nullopt}}}});
}
