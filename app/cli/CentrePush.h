// Sending the stored archive records to the centre's VictoriaMetrics: what the centre has not
// confirmed goes in batches to its import of the Prometheus text format, and each batch the centre
// took is marked in the store, so that a failed push is sent again with the next harvest and none twice.
#pragma once

#include "ArchiveStorage.h"

#include <QString>
#include <QUrl>
#include <optional>

struct CentrePush {
    QUrl centre;  // the central VictoriaMetrics, e.g. http://centre:8428
    QString site; // the site's name, the `site` label; may be empty
};

struct CentrePushOutcome {
    bool ok = false;
    int sent = 0;  // records the centre confirmed in this push (also on failure: the batches before it)
    QString error; // what failed, naming the centre without its password
};

// Sends what the centre has not confirmed, of one controller or (none) of every one in the store,
// until nothing is left or the first batch fails.
CentrePushOutcome PushToCentre(ArchiveStorage &store, const CentrePush &push,
                               const std::optional<ControllerPlace> &controller);

// The centre's name in messages: its URL without user and password.
QString CentreName(const QUrl &centre);
