/*
 * Converts archive records into Prometheus text in which each sample carries its record's own
 * timestamp. A record with a valid time is decoded once and spread over the gauge families, which
 * ExpositionText then prints one family after another. The families are addressed by position, so
 * the order in ArchiveFamilies and the indexes in CentreImportText must change together.
 */
#include "CentreImport.h"

#include "Archive.h"
#include "MonitorOutput.h"
#include "SiteMetrics.h"

namespace {

const QString kTemperatures = QStringLiteral("heatpilot_archive_temperature_celsius");
const QString kValveAction = QStringLiteral("heatpilot_archive_valve_action_seconds");
const QString kFlow = QStringLiteral("heatpilot_archive_flow_cubic_meters_per_hour");
const QString kStatus = QStringLiteral("heatpilot_archive_status");

std::vector<MetricFamily> ArchiveFamilies()
{
    return {
        {kTemperatures, QStringLiteral("Archived temperatures in degrees Celsius at the record's time."),
         QStringLiteral("gauge"), {}},
        {kValveAction, QStringLiteral("Archived valve action time in seconds."), QStringLiteral("gauge"), {}},
        {kFlow, QStringLiteral("Archived flow in cubic metres per hour."), QStringLiteral("gauge"), {}},
        {kStatus, QStringLiteral("Archived status byte: bit 3 main relay, bit 4 alternating relay, bit 5 "
                                 "dry-running alarm, bit 6 pressure alarm."),
         QStringLiteral("gauge"), {}},
    };
}

} // namespace

std::optional<qint64> RecordUnixMilliseconds(PackedTime time)
{
    const std::optional<QDateTime> wallClock = DecodePackedTime(time);
    if (!wallClock)
        return std::nullopt;
    // The decoded date and time are put together again as local time, so the zone rules of the
    // machine running this, summer time included, decide the result.
    return QDateTime(wallClock->date(), wallClock->time(), Qt::LocalTime).toMSecsSinceEpoch();
}

QByteArray CentreImportText(const QString &site, const std::vector<UnsentRecord> &records)
{
    // With no usable record the result is still the headings of these families, not an empty text.
    std::vector<MetricFamily> families = ArchiveFamilies();
    for (const UnsentRecord &unsent : records) {
        const std::optional<qint64> at = RecordUnixMilliseconds(unsent.record.Time());
        if (!at)
            continue;
        const ArchRecord decoded = DecodeStoredRecord(unsent.record, QDateTime());
        MetricLabels labels = ControllerPlaceLabels(site, unsent.place.line, unsent.place.address,
                                                    QString::number(unsent.place.serial));
        // Loops are counted from zero in the record and from one in the label: loop 0 is labelled
        // 1.
        labels.emplace_back(QStringLiteral("loop"), QString::number(unsent.loop + 1));
        for (int k = 0; k < kArchChannels; ++k) {
            const std::optional<double> degrees = StoredDegrees(decoded.channels[static_cast<std::size_t>(k)]);
            // Skips this channel only; the record's other values are still sent.
            if (!degrees)
                continue;
            // A copy, so that the sensor label does not reach the families below, which have one
            // value per loop.
            MetricLabels sensor = labels;
            sensor.emplace_back(QStringLiteral("sensor"), QStringLiteral("t%1").arg(k));
            families[0].samples.push_back({sensor, *degrees, at});
        }
        // Valve time and flow are held in tenths: 125 becomes 12.5. The floating divisor keeps the
        // fraction.
        families[1].samples.push_back({labels, decoded.actuatorTime / 10.0, at});
        families[2].samples.push_back({labels, decoded.flow / 10.0, at});
        // The bits travel as one number: 24 is 8 + 16, so bits 3 and 4, both relays.
        families[3].samples.push_back({labels, static_cast<double>(decoded.status), at});
    }
    return ExpositionText(families).toUtf8();
}
