// Which port a menu item opens, and what a refused network port is called, on every system: a gateway
// named in the settings file serves on Windows as it does on Linux.
#include "IniFile.h"
#include "PortFailure.h"
#include "PortNames.h"

#include <comframe.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

TEST(MenuPorts, AnItemNamedAfterAGatewayOpensItOnEverySystem)
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("HeatPilot.INI")));
    ini.WriteString(QStringLiteral("Ports"), QStringLiteral("COM3"), QStringLiteral("tcp://192.0.2.10:4001"));
    ini.WriteString(QStringLiteral("Ports"), QStringLiteral("COM4"), QStringLiteral("rfc2217://gateway:2217"));
    ini.WriteString(QStringLiteral("Ports"), QStringLiteral("COM5"), QStringLiteral("/dev/ttyACM0"));
    EXPECT_EQ(PortDevice(ini, 3), QStringLiteral("tcp://192.0.2.10:4001"));
    EXPECT_EQ(PortDevice(ini, 4), QStringLiteral("rfc2217://gateway:2217"));
#ifdef _WIN32
    // Elsewhere the section names devices; Windows' own ports go by the menu's names.
    EXPECT_EQ(PortDevice(ini, 5), QStringLiteral("COM5"));
    EXPECT_EQ(PortDevice(ini, 6), QStringLiteral("COM6"));
#else
    EXPECT_EQ(PortDevice(ini, 5), QStringLiteral("/dev/ttyACM0"));
#endif
}

TEST(MenuPorts, AMalformedGatewayAddressIsCalledSoOnEverySystem)
{
    EXPECT_EQ(NetworkFailureText(COMFRAME_ERROR_BAD_NAME, QStringLiteral("tcp://gateway")),
              QStringLiteral("Адрес шлюза tcp://gateway записан неверно: нужен tcp://УЗЕЛ:ПОРТ или rfc2217://УЗЕЛ:ПОРТ."));
    EXPECT_EQ(NetworkFailureText(COMFRAME_ERROR_REFUSED, QStringLiteral("tcp://127.0.0.1:47824")),
              QStringLiteral("Шлюз 127.0.0.1:47824 не отвечает: соединение отклонено."));
}

} // namespace
