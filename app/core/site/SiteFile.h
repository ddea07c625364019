// The site file of the agent: one section per serial line, naming its port, the controllers on it and
// how often they are polled and harvested, and a section [Site] with the site's name and the centre the
// archives are sent to. The settings file's format; a key's value may carry a comment after " ;".
#pragma once

#include <QString>
#include <optional>
#include <vector>

struct SiteLine {
    QString name;                // the section's name, the `line` label of the metrics
    QString port;                // a device path, COM1..COM12 or a network port
    std::vector<int> addresses;  // 1..127 in the file's order; {0}: one controller without an address
    int baud = 0;                // bit/s
    int pollSeconds = 30;        // between state reads of every loop
    int linkDelayMs = 0;         // extra wait for answers through a slow link
    int harvestSeconds = 3600;   // between archive harvests; 0: none
    // Lent to the engineer's tools as a raw WAKE port: "PORT" or "ADDRESS:PORT"; empty: not shared.
    QString share;
    QString shareAllow;          // the clients admitted besides loopback: addresses and CIDR ranges
    int shareIdleSeconds = 600;  // a client silent this long is closed
};

// The [Site] section: what the site is called at the centre, where its archives go and which MQTT
// broker its values go to.
struct SiteIdentity {
    QString name;    // the `site` label of everything the agent serves and sends; empty: none
    QString pushUrl; // the central VictoriaMetrics (http or https); empty: the archives stay here
    QString mqttUrl; // the MQTT broker the agent publishes to (checked by the agent); empty: none
};

struct SiteFileResult {
    SiteIdentity site;
    std::vector<SiteLine> lines; // in the file's order
    QString error;               // why the file was refused; empty when it was taken
};

// Reads and checks the site file: every key known, a port on every line, addresses 1..127 without
// repeats on a line, numbers in range. A refused file names the line and the key.
SiteFileResult ReadSiteFile(const QString &path);
// The same checks on the file's contents.
SiteFileResult ParseSiteFile(const QByteArray &contents);

// Whether the text names a centre to send to: an http or https URL with a host. Empty when it does,
// else why not.
QString CentreUrlProblem(const QString &url);

// How a refused file is told: "Линия «A», Poll: значение «0» недопустимо: нужно 1..86400".
QString SiteFileRefusal(const QString &line, const QString &key, const QString &why);
