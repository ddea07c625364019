// A gateway in the settings file's "Ports" section is the device of that menu port, on Windows too,
// where the section's other values are not used (the menu's ports are Windows' own).
#include "IniFile.h"
#include "PortNames.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(GatewayPorts, AGatewayInPortsIsTheMenuPortsDevice)
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("none.INI")));
    ini.WriteString(QStringLiteral("Ports"), QStringLiteral("COM3"), QStringLiteral("tcp://192.0.2.10:4001"));
    ini.WriteString(QStringLiteral("Ports"), QStringLiteral("com4"), QStringLiteral("rfc2217://[::1]:4002"));
    EXPECT_EQ(PortDevice(ini, 3), QStringLiteral("tcp://192.0.2.10:4001"));
    EXPECT_EQ(PortDevice(ini, 4), QStringLiteral("rfc2217://[::1]:4002"));
#ifdef _WIN32
    ini.WriteString(QStringLiteral("Ports"), QStringLiteral("COM5"), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(PortDevice(ini, 5), QStringLiteral("COM5"));
    EXPECT_EQ(PortDevice(ini, 6), QStringLiteral("COM6"));
#endif
}

} // namespace
