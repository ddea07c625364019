/*
 * Turns poll results into Prometheus text. A PollReport crosses from the line's worker to the
 * agent as one line of JSON; once parsed back, ApplyPoll folds it into the controller's
 * ControllerWatch, which carries state from poll to poll, and SiteMetricsText renders the watches
 * on a scrape. Parsing is strict: a report with one malformed loop is refused whole, so a watch is
 * not updated from half a report.
 */
#include "SiteMetrics.h"

#include "LoopState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

// The serial label is empty until a good poll has read the serial, and Prometheus treats an empty
// label as absent. The first good poll therefore starts new series for that controller.
MetricLabels ControllerLabels(const QString &site, const ControllerWatch &watch)
{
    MetricLabels labels = SiteLabels(site);
    labels.insert(labels.end(), {{QStringLiteral("line"), watch.line},
                                 {QStringLiteral("address"), QString::number(watch.address)},
                                 {QStringLiteral("serial"), watch.serial ? QString::number(*watch.serial) : QString()}});
    return labels;
}

constexpr int kLoopsOfController = 3;

bool ValidLayout(int layout)
{
    return layout == kLayoutHeating || layout == kLayoutVentilation || layout == kLayoutHotWater;
}

std::optional<LoopStateReport> LoopFromJson(const QJsonObject &object, int address)
{
    LoopStateReport loop;
    loop.address = address;
    loop.loop = object.value(QStringLiteral("loop")).toInt(-1);
    loop.layout = static_cast<std::uint8_t>(object.value(QStringLiteral("layout")).toInt(-1));
    // The layout is tested as the full int, not as the narrowed field: 256 plus a valid layout
    // would fit the byte as that layout and pass. Absent keys read as -1 and fail here.
    if (loop.loop < 1 || loop.loop > kLoopsOfController || !ValidLayout(object.value(QStringLiteral("layout")).toInt(-1)))
        return std::nullopt;
    for (const QJsonValue &item : object.value(QStringLiteral("numbers")).toArray()) {
        const QJsonArray pair = item.toArray();
        if (pair.size() != 2 || !pair[0].isDouble())
            return std::nullopt;
        StateNumber number;
        number.offset = pair[0].toInt();
        // A null leaves the number without a value but keeps its offset, matching what
        // PollReportJson writes for a missing value.
        if (pair[1].isDouble() && std::isfinite(pair[1].toDouble()))
            number.value = pair[1].toDouble();
        loop.numbers.push_back(number);
    }
    return loop;
}

} // namespace

MetricLabels SiteLabels(const QString &site)
{
    if (site.isEmpty())
        return {};
    return {{QStringLiteral("site"), site}};
}

void ApplyPoll(ControllerWatch &watch, const PollReport &poll, double nowSeconds)
{
    watch.up = poll.ok;
    // A failed poll drops the loops but keeps serial and lastSuccessSeconds, so the controller's
    // labels stay the same through an outage.
    if (!poll.ok) {
        ++watch.failures;
        watch.loops.clear();
        return;
    }
    watch.serial = poll.serial;
    watch.lastSuccessSeconds = nowSeconds;
    watch.loops = poll.loops;
}

QString PollReportJson(const PollReport &poll)
{
    QJsonObject object{{QStringLiteral("address"), poll.address}, {QStringLiteral("ok"), poll.ok}};
    // A failed report carries just address and ok; the parser returns before it looks for a
    // serial.
    if (poll.ok) {
        object.insert(QStringLiteral("serial"), poll.serial);
        QJsonArray loops;
        for (const LoopStateReport &loop : poll.loops) {
            QJsonArray numbers;
            for (const StateNumber &number : loop.numbers)
                numbers.append(QJsonArray{number.offset, number.value ? QJsonValue(*number.value) : QJsonValue()});
            loops.append(QJsonObject{{QStringLiteral("loop"), loop.loop},
                                     {QStringLiteral("layout"), loop.layout},
                                     {QStringLiteral("numbers"), numbers}});
        }
        object.insert(QStringLiteral("loops"), loops);
    }
    // Compact output has no line breaks, which keeps one report to one line.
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
    // toBool gives false for a missing or mistyped "ok", so without the isBool test a garbled line
    // would count as a failed poll.
    if (poll.address < 0 || !object.value(QStringLiteral("ok")).isBool())
        return std::nullopt;
    if (!poll.ok)
        return poll;
    const int serial = object.value(QStringLiteral("serial")).toInt(-1);
    // Checked before narrowing to 16 bits, where 65536 would turn into serial 0.
    if (serial < 0 || serial > 0xFFFF)
        return std::nullopt;
    poll.serial = static_cast<std::uint16_t>(serial);
    for (const QJsonValue &item : object.value(QStringLiteral("loops")).toArray()) {
        // The loop's JSON holds no address; it takes the report's.
        std::optional<LoopStateReport> loop = LoopFromJson(item.toObject(), poll.address);
        if (!loop)
            return std::nullopt;
        poll.loops.push_back(std::move(*loop));
    }
    return poll;
}

QString SiteMetricsText(const QString &site, const std::vector<ControllerWatch> &watches, double scrapeSeconds)
{
    // The loop below fills these three by position, so their order must match the indexes 0 to 2.
    std::vector<MetricFamily> families{
        {QStringLiteral("heatpilot_up"), QStringLiteral("1 when the last poll of the controller succeeded, else 0."),
         QStringLiteral("gauge"), {}},
        {QStringLiteral("heatpilot_last_success_timestamp_seconds"),
         QStringLiteral("Unix time of the controller's last good poll."), QStringLiteral("gauge"), {}},
        {QStringLiteral("heatpilot_exchange_failures_total"), QStringLiteral("Polls of the controller that failed."),
         QStringLiteral("counter"), {}},
    };
    for (const ControllerWatch &watch : watches) {
        const MetricLabels labels = ControllerLabels(site, watch);
        families[0].samples.push_back({labels, watch.up ? 1.0 : 0.0, {}});
        // Before the first good poll the sample is left out, since a 0 would read as a success in
        // 1970.
        if (watch.lastSuccessSeconds > 0)
            families[1].samples.push_back({labels, watch.lastSuccessSeconds, {}});
        families[2].samples.push_back({labels, static_cast<double>(watch.failures), {}});
    }
    for (const ControllerWatch &watch : watches)
        for (const LoopStateReport &loop : watch.loops)
            AddLoopStateSamples(loop, ControllerLabels(site, watch), families);
    FamilyNamed(families, QStringLiteral("heatpilot_scrape_duration_seconds"),
                QStringLiteral("Time taken to make this text."))
        .samples.push_back({SiteLabels(site), scrapeSeconds, {}});
    return ExpositionText(families);
}
