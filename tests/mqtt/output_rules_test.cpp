// The agent's MQTT topics name each controller once: two controllers of a site that share a serial
// number (serial numbers are typed by engineers and do repeat) never publish into each other's topics.
#include "MqttOutput.h"

#include <gtest/gtest.h>

namespace {

ControllerWatch Watch(const char *line, int address, std::optional<std::uint16_t> serial)
{
    ControllerWatch watch;
    watch.line = QString::fromUtf8(line);
    watch.address = address;
    watch.serial = serial;
    return watch;
}

TEST(MqttControllerTopics, ASharedSerialNumberIsToldApartByItsPlace)
{
    const std::vector<ControllerWatch> site = {Watch("ИТП", 2, 3125), Watch("Котельная", 0, 3125),
                                               Watch("", 5, 3125), Watch("ИТП", 3, 7001),
                                               Watch("ИТП", 4, std::nullopt)};
    const struct {
        std::size_t watch;
        const char *segment;
    } cases[] = {{0, "3125-ИТП-2"}, {1, "3125-Котельная-0"}, {2, "3125-5"}, {3, "7001"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.segment);
        EXPECT_EQ(MqttControllerSegment(site[c.watch], site), QString::fromUtf8(c.segment));
    }
    // Alone at its site, a controller is its serial number, whatever its place.
    EXPECT_EQ(MqttControllerSegment(site[0], {site[0], site[3]}), QStringLiteral("3125"));
}

} // namespace
