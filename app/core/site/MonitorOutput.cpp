#include "MonitorOutput.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace {

constexpr const char *kTemperatureMetric = "heatpilot_loop_temperature_celsius";

// A field of the state answer as the monitoring outputs name it: a temperature is a sample of the
// temperature metric under its sensor's name, every other field a metric of its own.
struct FieldMetric {
    int offset;
    const char *name;   // the sensor (temperatures) or the metric's name without the prefix
    const char *help;
};

constexpr std::array<FieldMetric, 22> kFieldMetrics{{
    {0, "supply", "supply water, supply air or hot water"},
    {2, "return", "return water"},
    {4, "room1", "room 1 (hot water: mixed heat carrier)"},
    {6, "room2", "room 2"},
    {8, "room_average", "room average"},
    {10, "outdoor", "outdoor"},
    {12, "return_curve", "by the return-water curve"},
    {14, "setpoint", "current set-point"},
    {16, "required", "required channel temperature"},
    {18, "heatpilot_loop_valve_action_seconds", "Valve action time in seconds."},
    {20, "delta", "current delta"},
    {22, "heatpilot_loop_mode", "Channel mode code."},
    {23, "heatpilot_loop_valve_state", "Valve state: 0 stopped, 1 opening, other values closing."},
    {24, "heatpilot_loop_return_regulation", "Regulation by the return water (1 on)."},
    {25, "heatpilot_loop_alarm", "Alarm indicator."},
    {26, "heatpilot_loop_relay_mode", "Relay operating mode (0-6)."},
    {27, "heatpilot_loop_pump_state", "Pump state (ventilation: fan)."},
    {28, "heatpilot_loop_alternating_relay_state", "Alternating relay state (ventilation: shutters)."},
    {29, "heatpilot_loop_manual_control", "Manual control (1 on)."},
    {30, "heatpilot_loop_dry_running_alarm", "Dry-running sensor: 0 fine, other values alarm."},
    {31, "heatpilot_loop_pressure_alarm", "Pressure sensor: 0 fine, other values alarm."},
    {32, "heatpilot_loop_flow_cubic_meters_per_hour", "Flow meter reading in cubic metres per hour."},
}};

const FieldMetric *MetricOf(int offset)
{
    for (const FieldMetric &metric : kFieldMetrics)
        if (metric.offset == offset)
            return &metric;
    return nullptr;
}

bool IsTemperature(const FieldMetric &metric)
{
    return !QLatin1String(metric.name).startsWith(QLatin1String("heatpilot_"));
}

// The sensor's name: the main and the third temperature name what the loop's type measures there.
QString SensorName(const FieldMetric &metric, std::uint8_t layout)
{
    if (metric.offset == 0 && layout == kLayoutVentilation)
        return QStringLiteral("supply_air");
    if (metric.offset == 0 && layout == kLayoutHotWater)
        return QStringLiteral("hot_water");
    if (metric.offset == 0)
        return QStringLiteral("supply_water");
    if (metric.offset == 4 && layout == kLayoutHotWater)
        return QStringLiteral("mixed_carrier");
    return QLatin1String(metric.name);
}

QString LayoutName(std::uint8_t layout)
{
    switch (layout) {
    case kLayoutVentilation: return QStringLiteral("ventilation");
    case kLayoutHotWater: return QStringLiteral("hot_water");
    default: return QStringLiteral("heating");
    }
}

} // namespace

QString ExpositionNumber(double value)
{
    const double tenths = value * 10;
    if (value == 0 || !std::isfinite(value) || std::abs(tenths) >= 1e14 || tenths != std::trunc(tenths))
        return QString::number(value, 'g', 15);
    const auto whole = static_cast<qint64>(tenths);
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
    return QStringLiteral("# HELP %1 %2\n# TYPE %1 gauge\n").arg(metric, help);
}

QString JsonLine(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
}

QJsonValue JsonNumber(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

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
                       {QStringLiteral("type"), LayoutName(report.layout)}};
    QJsonObject temperatures;
    for (const StateNumber &number : report.numbers) {
        const FieldMetric *metric = MetricOf(number.offset);
        if (!metric)
            continue;
        if (IsTemperature(*metric))
            temperatures.insert(SensorName(*metric, report.layout), JsonNumber(number.value));
        else
            object.insert(QLatin1String(metric->name).mid(QLatin1String("heatpilot_loop_").size()),
                          JsonNumber(number.value));
    }
    object.insert(QStringLiteral("temperature_celsius"), temperatures);
    return JsonLine(object);
}

void AddLoopStateSamples(const LoopStateReport &report, const MetricLabels &leading,
                         std::vector<MetricFamily> &families)
{
    MetricLabels labels = leading;
    labels.emplace_back(QStringLiteral("loop"), QString::number(report.loop));
    FamilyNamed(families, QLatin1String(kTemperatureMetric),
                QStringLiteral("Loop temperatures in degrees Celsius; a faulty sensor has no sample."));
    for (const StateNumber &number : report.numbers) {
        const FieldMetric *metric = MetricOf(number.offset);
        if (!metric)
            continue;
        if (IsTemperature(*metric)) {
            if (!number.value)
                continue;
            MetricLabels sensor = labels;
            sensor.emplace_back(QStringLiteral("sensor"), SensorName(*metric, report.layout));
            FamilyNamed(families, QLatin1String(kTemperatureMetric), {}).samples.push_back({std::move(sensor), *number.value, {}});
            continue;
        }
        MetricFamily &family = FamilyNamed(families, QLatin1String(metric->name), QLatin1String(metric->help));
        if (number.value)
            family.samples.push_back({labels, *number.value, {}});
    }
}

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
