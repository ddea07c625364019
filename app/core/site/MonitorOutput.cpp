/*
 * Renders loop states and search results as plain text, JSON lines or Prometheus exposition text.
 * JSON goes straight from a report to one compact object per line. Loop metrics take two steps:
 * samples are first gathered into families, then ExpositionText prints each family under a single
 * heading, so several loops can be added to the same families before printing. The small outputs,
 * the line's state and the controllers found, write their headings directly. A missing value is
 * null in JSON and has no sample in Prometheus.
 */
#include "MonitorOutput.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace {

// A field other than a temperature is a metric of its own; in JSON it goes by the metric's name without
// the prefix.
QString JsonKey(const StateFieldInfo &field)
{
    // The prefix is cut by its length without being compared, so a field's metric name has to
    // begin with it.
    return QLatin1String(field.metric).mid(QLatin1String("heatpilot_loop_").size());
}

} // namespace

// A quick path for numbers with at most one decimal, giving the same text as the general
// formatting: 21.5 has 215 tenths and prints as 21.5, while 21 has 210 and prints without a point.
QString ExpositionNumber(double value)
{
    const double tenths = value * 10;
    // Zero, infinities, NaN and values with finer decimals, such as 0.25 with its 2.5 tenths, take
    // the general formatting. The upper limit also keeps the conversion to qint64 below in range.
    if (value == 0 || !std::isfinite(value) || std::abs(tenths) >= 1e14 || tenths != std::trunc(tenths))
        return QString::number(value, 'g', 15);
    const auto whole = static_cast<qint64>(tenths);
    // Integer division loses the sign between -1 and 0: -5 / 10 is 0, so -0.5 takes its minus from
    // here. For -123 the division itself gives -12, and the digit 3 follows.
    QString text = whole < 0 && whole > -10 ? QStringLiteral("-0") : QString::number(whole / 10);
    if (const qint64 digit = std::abs(whole % 10); digit != 0) {
        text += QLatin1Char('.');
        text += QLatin1Char(static_cast<char>('0' + digit));
    }
    return text;
}

namespace {

// Appends a label value with the exposition format's escapes; most values need none and are copied
// as they are (a scrape writes thousands of them).
void AppendLabelValue(QString &text, const QString &value)
{
    const auto special = [](QChar c) { return c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QLatin1Char('\n'); };
    if (std::none_of(value.begin(), value.end(), special)) {
        text += value;
        return;
    }
    // A line feed must become a backslash and the letter n, since a raw one would end the sample's
    // line; a quote or backslash only gets a backslash before it.
    for (const QChar c : value) {
        if (c == QLatin1Char('\n'))
            text += QLatin1String("\\n");
        else if (special(c))
            text += QLatin1Char('\\') + c;
        else
            text += c;
    }
}

void AppendLabels(QString &text, const MetricLabels &labels)
{
    // Without labels the braces are left out altogether.
    if (labels.empty())
        return;
    text += QLatin1Char('{');
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(',');
        text += labels[i].first;
        text += QLatin1String("=\"");
        AppendLabelValue(text, labels[i].second);
        text += QLatin1Char('"');
    }
    text += QLatin1Char('}');
}

QString Labels(const MetricLabels &labels)
{
    QString text;
    AppendLabels(text, labels);
    return text;
}

QString Heading(const QString &metric, const QString &help)
{
    // Both texts go into one arg call, so a percent sign and digit inside the help are not taken
    // for a place marker.
    return QStringLiteral("# HELP %1 %2\n# TYPE %1 gauge\n").arg(metric, help);
}

QString JsonLine(const QJsonObject &object)
{
    // Compact output has no line breaks of its own, so a reader can split the stream at line feeds
    // and parse each line separately.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
}

QJsonValue JsonNumber(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

// The comparison is exact, case included: "JSON" gives nothing, as does an empty name.
std::optional<OutputFormat> OutputFormatNamed(const QString &name)
{
    if (name == QLatin1String("text"))
        return OutputFormat::Text;
    if (name == QLatin1String("json"))
        return OutputFormat::Json;
    if (name == QLatin1String("prometheus"))
        return OutputFormat::Prometheus;
    return std::nullopt;
}

QString LoopStateJson(const LoopStateReport &report)
{
    QJsonObject object{{QStringLiteral("address"), report.address},
                       {QStringLiteral("loop"), report.loop},
                       {QStringLiteral("type"), LoopKindKey(report.kind)}};
    QJsonObject temperatures;
    for (const StateFieldInfo *field : FieldsOf(report.kind)) {
        // A field without a value stays in the object as null, so the keys depend on the loop's
        // kind and not on which sensors work.
        const QJsonValue value = JsonNumber(report.values[field->id]);
        if (field->IsTemperature())
            temperatures.insert(field->sensor[report.kind], value);
        else
            object.insert(JsonKey(*field), value);
    }
    // Inserted after the loop because the object takes the value as it is now; temperatures added
    // later would not show up in it.
    object.insert(QStringLiteral("temperature_celsius"), temperatures);
    return JsonLine(object);
}

// Adds one loop's values to families that may already hold other loops. The leading labels come
// first on every sample and must tell controllers apart when several share the families.
void AddLoopStateSamples(const LoopStateReport &report, const MetricLabels &leading,
                         std::vector<MetricFamily> &families)
{
    MetricLabels labels = leading;
    labels.emplace_back(QStringLiteral("loop"), QString::number(report.loop));
    MetricFamily &temperatures =
        FamilyNamed(families, QLatin1String(kTemperatureMetric),
                    QStringLiteral("Loop temperatures in degrees Celsius; a faulty sensor has no sample."));
    // Kept as an index because FamilyNamed may grow the vector in the loop below, which would
    // leave the reference dangling.
    const std::size_t temperatureFamily = static_cast<std::size_t>(&temperatures - families.data());
    for (const StateFieldInfo *field : FieldsOf(report.kind)) {
        const std::optional<double> &value = report.values[field->id];
        if (field->IsTemperature()) {
            if (!value)
                continue;
            MetricLabels sensor = labels;
            sensor.emplace_back(QStringLiteral("sensor"), field->sensor[report.kind]);
            families[temperatureFamily].samples.push_back({std::move(sensor), *value, {}});
            continue;
        }
        // The family is made even when the value is missing, so its heading is printed without a
        // sample. The reference is used before the next FamilyNamed call can move the vector.
        MetricFamily &family = FamilyNamed(families, QLatin1String(field->metric), QLatin1String(field->help));
        if (value)
            family.samples.push_back({labels, *value, {}});
    }
}

// The help and type count only when the family is first made; a later call with the same name gets
// the existing one unchanged. The returned reference holds until the vector next grows.
MetricFamily &FamilyNamed(std::vector<MetricFamily> &families, const QString &name, const QString &help,
                          const QString &type)
{
    for (MetricFamily &family : families)
        if (family.name == name)
            return family;
    return families.emplace_back(MetricFamily{name, help, type, {}});
}

QString ExpositionText(const std::vector<MetricFamily> &families)
{
    // Room for the whole text at once: a site's is about a megabyte, grown step by step it is copied
    // over and over.
    qsizetype room = 0;
    for (const MetricFamily &family : families) {
        qsizetype labels = 0;
        // The first sample's labels stand for the whole family. The 4 covers the equals sign, two
        // quotes and a comma around each label. This is only an estimate: if the text turns out
        // longer, the string grows as usual.
        if (!family.samples.empty())
            for (const auto &[name, value] : family.samples.front().labels)
                labels += name.size() + value.size() + 4;
        room += 2 * family.name.size() + family.help.size() + 32 +
                static_cast<qsizetype>(family.samples.size()) * (family.name.size() + labels + 24);
    }
    QString text;
    text.reserve(room);
    for (const MetricFamily &family : families) {
        text += QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n").arg(family.name, family.help, family.type);
        for (const MetricSample &sample : family.samples) {
            text += family.name;
            AppendLabels(text, sample.labels);
            text += QLatin1Char(' ');
            text += ExpositionNumber(sample.value);
            // Live samples have no timestamp and end after the value; archive samples carry theirs
            // in milliseconds.
            if (sample.timestampMs) {
                text += QLatin1Char(' ');
                text += QString::number(*sample.timestampMs);
            }
            text += QLatin1Char('\n');
        }
    }
    return text;
}

QString LoopStatePrometheus(const LoopStateReport &report)
{
    std::vector<MetricFamily> families;
    AddLoopStateSamples(report, {{QStringLiteral("address"), QString::number(report.address)}}, families);
    return ExpositionText(families);
}

QString UpPrometheus(bool up)
{
    return Heading(QStringLiteral("heatpilot_up"),
                   QStringLiteral("Whether the line to the controllers could be used (1) or failed (0).")) +
           QStringLiteral("heatpilot_up %1\n").arg(up ? 1 : 0);
}

// An empty search gives an empty text, and an unknown version is shown as two dashes.
QString FoundControllersText(const std::vector<FoundController> &found)
{
    QString text;
    for (const FoundController &controller : found)
        text += QStringLiteral("Адрес %1: серийный номер %2, версия %3\n")
                    .arg(controller.address)
                    .arg(controller.serialNumber)
                    .arg(controller.version.isEmpty() ? QStringLiteral("--") : controller.version);
    return text;
}

// An unknown version stays an empty string here, without the dashes of the plain text, so that a
// program can test for it.
QString FoundControllersJson(const std::vector<FoundController> &found)
{
    QString text;
    for (const FoundController &controller : found)
        text += JsonLine({{QStringLiteral("address"), controller.address},
                          {QStringLiteral("serial"), controller.serialNumber},
                          {QStringLiteral("version"), controller.version}});
    return text;
}

QString FoundControllersPrometheus(const std::vector<FoundController> &found)
{
    QString text = Heading(QStringLiteral("heatpilot_controllers_found"),
                           QStringLiteral("Controllers that answered on the line."));
    // The count is written even when it is 0, so an empty search still gives a sample. The info
    // metric then has its heading alone; otherwise each controller's details are in the labels and
    // the value is a constant 1.
    text += QStringLiteral("heatpilot_controllers_found %1\n").arg(found.size());
    text += Heading(QStringLiteral("heatpilot_controller_info"),
                    QStringLiteral("A controller on the line (always 1), with its serial number and version."));
    for (const FoundController &controller : found)
        text += QStringLiteral("heatpilot_controller_info") +
                Labels({{QStringLiteral("address"), QString::number(controller.address)},
                        {QStringLiteral("serial"), QString::number(controller.serialNumber)},
                        {QStringLiteral("version"), controller.version}}) +
                QStringLiteral(" 1\n");
    return text;
}
