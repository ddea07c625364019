/*
 * Publishes the controllers' states to an MQTT broker and describes them to Home Assistant. Start
 * builds the link; after that each poll enters through Polled, which sends discovery if needed,
 * then values, then the controller's status. Events from the link arrive on its own thread and are
 * queued to context_, so publishing after a reconnect runs where the view lives and takes the same
 * path through Polled. announced_ remembers which loop kinds each controller was described with,
 * and clearing it forces a new description. Polled uses link_ unchecked and so needs a successful
 * Start.
 */
#include "MqttOutput.h"

#include "Console.h"
#include "MonitorOutput.h"
#include "MqttDiscovery.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>

namespace {

const QString kLoopPrefix = QStringLiteral("heatpilot_loop_");

// The caption of the state grid without its unit ("Темпер.прямой воды, °C" → "Темпер.прямой воды").
QString SensorName(const StateFieldInfo &field, LoopKind kind, int loop)
{
    QString caption = field.caption[kind];
    // The last ", " is taken, so a comma earlier in the caption survives; a caption without one is
    // kept whole.
    if (const qsizetype comma = caption.lastIndexOf(QStringLiteral(", ")); comma > 0)
        caption.truncate(comma);
    return QStringLiteral("Контур %1: %2").arg(loop).arg(caption);
}

// A field as Home Assistant shows it: its unit in Home Assistant's spelling and the class that goes with it.
DiscoverySensor SensorOf(const StateFieldInfo &field, LoopKind kind, int loop)
{
    const QString key = MqttFieldKey(field, kind);
    const QString name = SensorName(field, kind, loop);
    const QString unit = QString::fromUtf8(field.unit);
    // Temperatures are decided by the field itself, before its unit is looked at. A field whose
    // unit matches none of the cases below is announced as plain, without its unit.
    if (field.IsTemperature())
        return DiscoverySensor::Temperature(key, name);
    if (unit == QLatin1String("s"))
        return {key, name, unit, QStringLiteral("duration"), QStringLiteral("measurement")};
    if (unit == QLatin1String("m3/h"))
        return {key, name, QStringLiteral("m³/h"), QStringLiteral("volume_flow_rate"),
                QStringLiteral("measurement")};
    return DiscoverySensor::Plain(key, name);
}

// Kinds in loop order, so a changed kind, number or order of loops compares as different in
// Polled.
std::vector<LoopKind> KindsOf(const ControllerWatch &watch)
{
    std::vector<LoopKind> kinds;
    for (const LoopStateReport &loop : watch.loops)
        kinds.push_back(loop.kind);
    return kinds;
}

} // namespace

// A controller's topics are under its serial number; where two controllers of the site share one (on
// two lines, or at two addresses), each is told apart by its place too, as the live series and the
// store tell them apart.
QString MqttControllerSegment(const ControllerWatch &watch, const std::vector<ControllerWatch> &site)
{
    // The caller must make sure the serial number is known; Polled and PublishEverything check it
    // first.
    const QString serial = QString::number(*watch.serial);
    const auto sharing = std::count_if(site.begin(), site.end(),
                                       [&](const ControllerWatch &other) { return other.serial == watch.serial; });
    // The count includes the controller itself, so 1 means that the serial number is unique on the
    // site.
    if (sharing <= 1)
        return serial;
    return watch.line.isEmpty() ? QStringLiteral("%1-%2").arg(serial).arg(watch.address)
                                : QStringLiteral("%1-%2-%3").arg(serial, watch.line).arg(watch.address);
}

QString MqttSiteSegment(const QString &siteName, const QString &siteFile)
{
    if (!siteName.trimmed().isEmpty())
        return siteName.trimmed();
    // Only the last suffix is dropped: "house.main.ini" gives "house.main".
    const QString base = QFileInfo(siteFile).completeBaseName();
    return base.isEmpty() ? QStringLiteral("site") : base;
}

QString MqttFieldKey(const StateFieldInfo &field, LoopKind kind)
{
    if (field.IsTemperature())
        return field.sensor[kind];
    QString metric = QString::fromUtf8(field.metric);
    // "heatpilot_loop_mode" becomes "mode"; a metric without the prefix keeps its full name.
    if (metric.startsWith(kLoopPrefix))
        metric.remove(0, kLoopPrefix.size());
    return metric;
}

QByteArray MqttValuePayload(const std::optional<double> &value)
{
    return value ? ExpositionNumber(*value).toUtf8() : QByteArrayLiteral("None");
}

// The view is held by reference and must outlive this object. The site's topic level is fixed here
// and does not follow later changes of the name.
MqttOutput::MqttOutput(QString url, QString source, const SiteView &view)
    : url_(std::move(url)), source_(std::move(source)), view_(view),
      site_(MqttSiteSegment(view.siteName, view.siteFile))
{
}

int MqttOutput::Start()
{
    const MqttBrokerParse broker = ParseMqttUrl(url_);
    if (!broker.broker) {
        PrintMessage(QStringLiteral("%1: %2").arg(source_, broker.error));
        // A source starting with "--" is a command-line option, so a bad URL is a usage error;
        // otherwise it came from the site file and counts as a file error.
        return source_.startsWith(QStringLiteral("--")) ? kExitUsage : kExitFile;
    }
    const MqttLoginRead login = MqttLoginFromEnvironment();
    if (!login.error.isEmpty()) {
        PrintMessage(login.error);
        return kExitUsage;
    }
    MqttLinkOptions options;
    options.broker = *broker.broker;
    // The process id keeps two agents for the same site on one machine from sharing a client id,
    // with which each would push the other off the broker.
    options.clientId = QStringLiteral("heatpilot-%1-%2")
                           .arg(IdentifierPart(site_))
                           .arg(QCoreApplication::applicationPid())
                           .toUtf8();
    options.statusTopic = AgentStatusTopic(site_);
    options.login = login.login;
    link_ = std::make_unique<MqttLink>(options);
    // The handlers run on the link's thread: the work is done on the agent's, where the view lives.
    link_->OnConnected([this] {
        QMetaObject::invokeMethod(
            &context_, [this] { Reconnected(); }, Qt::QueuedConnection);
    });
    link_->Subscribe(HomeAssistantStatusTopic(), [this](const QByteArray &, const QByteArray &payload) {
        // Home Assistant's "online" means it has come up and needs everything again; other
        // payloads, such as "offline", are ignored.
        if (payload.trimmed() == "online")
            QMetaObject::invokeMethod(
                &context_, [this] { PublishEverything(); }, Qt::QueuedConnection);
    });
    QString error;
    if (!link_->Start(&error)) {
        PrintMessage(QStringLiteral("%1: %2").arg(source_, error));
        // Without a link, Where falls back to the URL as given.
        link_.reset();
        return kExitUsage;
    }
    return kExitOk;
}

void MqttOutput::Polled(const ControllerWatch &watch)
{
    // Comes before the early return, so a missing broker is reported even while no serial number
    // is known.
    SayProblem();
    if (!watch.serial || !link_->Connected())
        return; // the connect handler publishes everything anew
    if (watch.up) {
        // Discovery goes out ahead of the first values and again when the loops' kinds change;
        // other polls send values and status only.
        const auto announced = announced_.find(ControllerSegment(watch));
        if (announced == announced_.end() || announced->second != KindsOf(watch))
            PublishDiscovery(watch);
        PublishValues(watch);
    }
    // A controller that is down gets only this status: its last values stay retained at the
    // broker, marked unavailable by "offline".
    link_->Publish(ControllerStatusTopic(site_, ControllerSegment(watch)), watch.up ? "online" : "offline", 1, true);
}

void MqttOutput::Reconnected()
{
    // Said only if the loss was reported, so a first connect without trouble prints nothing.
    if (problemSaid_)
        PrintMessage(QStringLiteral("Брокер MQTT %1: связь восстановлена").arg(link_->BrokerName()));
    problemSaid_ = false;
    PublishEverything();
}

// What the broker should hold: every known controller's discovery, values and status.
void MqttOutput::PublishEverything()
{
    // With nothing announced, Polled describes each controller that is up anew. One that is down
    // gets its status now and its discovery with the first poll that finds it up.
    announced_.clear();
    for (const ControllerWatch &watch : view_.watches)
        if (watch.serial)
            Polled(watch);
}

void MqttOutput::PublishDiscovery(const ControllerWatch &watch)
{
    DiscoveryController controller;
    controller.serial = ControllerSegment(watch);
    for (const LoopStateReport &loop : watch.loops) {
        std::vector<DiscoverySensor> sensors;
        for (const StateFieldInfo *field : FieldsOf(loop.kind))
            sensors.push_back(SensorOf(*field, loop.kind, loop.loop));
        for (const DiscoveryMessage &message : SensorDiscovery(site_, controller, loop.loop, sensors))
            link_->Publish(message.topic, message.payload, 1, true);
    }
    // Recorded whatever Publish returned: if the link drops midway, the reconnect clears the
    // record and discovery is sent again.
    announced_[ControllerSegment(watch)] = KindsOf(watch);
}

void MqttOutput::PublishValues(const ControllerWatch &watch)
{
    // Sent with QoS 0, since the next poll replaces a lost value; retained, so a new subscriber
    // sees the last one at once.
    for (const LoopStateReport &loop : watch.loops)
        for (const StateFieldInfo *field : FieldsOf(loop.kind))
            link_->Publish(ValueTopic(site_, ControllerSegment(watch), loop.loop, MqttFieldKey(*field, loop.kind)),
                           MqttValuePayload(loop.values[field->id]), 0, true);
}

// The broker's absence once, not once a poll; its return is said when the link connects again.
QString MqttOutput::ControllerSegment(const ControllerWatch &watch) const
{
    // Worked out anew on each call. When a second controller turns out to have the same serial
    // number, "3125" becomes for example "3125-2", which announced_ does not hold yet, so
    // discovery follows under the new name.
    return MqttControllerSegment(watch, view_.watches);
}

void MqttOutput::SayProblem()
{
    // The flag stays set until Reconnected clears it, which limits the message to one per outage.
    if (problemSaid_ || link_->Connected())
        return;
    const QString problem = link_->Problem();
    // No reason is known yet, for instance while the first attempt is still running; the flag
    // stays clear so that a later poll can report it.
    if (problem.isEmpty())
        return;
    PrintMessage(QStringLiteral("Брокер MQTT %1: %2; подключаюсь снова").arg(link_->BrokerName(), problem));
    problemSaid_ = true;
}
