// The agent's outputs, registered in one place: a new output is its class and one line here.
#include "MqttOutput.h"
#include "PrometheusOutput.h"

std::vector<std::unique_ptr<SiteOutput>> SiteOutputsFor(const CliRequest &request, const SiteIdentity &site,
                                                        const SiteView &view)
{
    std::vector<std::unique_ptr<SiteOutput>> outputs;
    outputs.push_back(std::make_unique<PrometheusOutput>(request, view));
    // --mqtt wins over the site file's MQTT=, as --push does over Push=.
    if (!request.mqtt.isEmpty())
        outputs.push_back(std::make_unique<MqttOutput>(request.mqtt, QStringLiteral("--mqtt"), view));
    else if (!site.mqttUrl.isEmpty())
        outputs.push_back(
            std::make_unique<MqttOutput>(site.mqttUrl, QStringLiteral("Раздел «Site», MQTT"), view));
    return outputs;
}
