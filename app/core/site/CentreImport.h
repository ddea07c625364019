// The archive records as the centre's VictoriaMetrics imports them: the Prometheus text format with
// each sample at its record's own time, in series of their own beside the live ones, so that the
// centre holds a site's whole history and not only what its agent happened to scrape.
#pragma once

#include "ArchiveStorage.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

// The Unix time of a record's wall-clock time, read in the agent's time zone (the controller's clock
// is set to the site's local time); none for a time that is no date.
std::optional<qint64> RecordUnixMilliseconds(PackedTime time);

// The records' samples, labelled site (when the site has a name), line, address, serial, loop and, for the
// temperatures, sensor (t0..t8 as the store's columns); a faulty or missing temperature has no sample,
// nor has a record whose time is no date.
QByteArray CentreImportText(const QString &site, const std::vector<UnsentRecord> &records);
