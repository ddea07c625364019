// A program that holds an MQTT link until it is killed: the tests end it with SIGKILL to see that the
// broker announces it gone by its last will.
// Usage: mqtt_link_helper PORT CLIENT_ID STATUS_TOPIC
#include "MqttLink.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    MqttLinkOptions options;
    options.broker = {QStringLiteral("127.0.0.1"), QByteArray(argv[1]).toInt()};
    options.clientId = argv[2];
    options.statusTopic = argv[3];
    MqttLink link(options);
    QString error;
    if (!link.Start(&error)) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    for (;;)
        ::pause();
}
