// The agent's MQTT output: per controller its values on heatpilot/<site>/<serial>/<loop>/<field> and its
// availability on heatpilot/<site>/<serial>/status, the agent's own status (with its last will) on
// heatpilot/<site>/status, and Home Assistant's discovery of every loop's sensors, all retained. The
// discovery and the last values go out again on each (re)connect and whenever Home Assistant says
// "online" on homeassistant/status. Read-only: that status is the only message taken from the broker,
// and it only starts a republication.
#pragma once

#include "MqttLink.h"
#include "SiteOutput.h"

#include <QObject>
#include <map>

// The site's first topic level: the site file's Name=, else the site file's base name, else "site".
QString MqttSiteSegment(const QString &siteName, const QString &siteFile);
// A field's last topic level: a temperature's sensor name in the loop's kind ("supply_water"), else the
// field's Prometheus family without "heatpilot_loop_" ("mode", "flow_cubic_meters_per_hour").
QString MqttFieldKey(const StateFieldInfo &field, LoopKind kind);
// A value as published: the number in the C locale, or "None" (Home Assistant's "unknown") for a value
// the controller does not have.
QByteArray MqttValuePayload(const std::optional<double> &value);
// A controller's topic level: its serial number, or where another controller of the site shares it,
// the serial number with the line and the address ("3125-ИТП-2", "3125-2" on a line without a name).
QString MqttControllerSegment(const ControllerWatch &watch, const std::vector<ControllerWatch> &site);

class MqttOutput : public SiteOutput {
  public:
    // url as ParseMqttUrl reads it; source names it in messages ("--mqtt", or the site file's key).
    MqttOutput(QString url, QString source, const SiteView &view);

    int Start() override;
    void Polled(const ControllerWatch &watch) override;
    QString Where() const override { return link_ ? QStringLiteral("mqtt://") + link_->BrokerName() : url_; }

  private:
    void Reconnected();
    void PublishEverything();
    void PublishDiscovery(const ControllerWatch &watch);
    void PublishValues(const ControllerWatch &watch);
    void SayProblem();
    QString ControllerSegment(const ControllerWatch &watch) const;

    QString url_;
    QString source_;
    const SiteView &view_;
    QString site_; // the first topic level
    // The loops' kinds each controller's discovery was published for, by its topic level.
    std::map<QString, std::vector<LoopKind>> announced_;
    QObject context_; // the link's handlers hand their work over to the agent's thread through it
    std::unique_ptr<MqttLink> link_; // after context_: destroyed first, so no handler outlives it
    bool problemSaid_ = false;
};
