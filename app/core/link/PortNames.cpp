#include "PortNames.h"

#include "IniFile.h"
#include "SettingsKeys.h"

QString PortName(int number)
{
    return QStringLiteral("COM%1").arg(number);
}

bool IsNetworkPort(const QString &device)
{
    return device.startsWith(QLatin1String("tcp://")) || device.startsWith(QLatin1String("rfc2217://"));
}

QString NetworkHost(const QString &device)
{
    if (!IsNetworkPort(device))
        return device;
    return device.mid(device.indexOf(QLatin1String("://")) + 3);
}

int UsableBaudRate(int rate)
{
    constexpr int kSlowest = 50;      // the slowest standard rate
    constexpr int kFastest = 4000000; // the fastest rate a serial device is set to
    return rate >= kSlowest && rate <= kFastest ? rate : kDefaultBaudRate;
}

QString PortDevice(const IniFile &ini, int number)
{
#ifdef Q_OS_WIN
    // Windows' own ports go by the menu's names; a gateway can stand behind an item, as elsewhere.
    const QString given = ini.ReadString(kPortsSection, PortName(number), QString());
    return IsNetworkPort(given) ? given : PortName(number);
#else
    // USB adapters are what a service engineer plugs in; the last four items reach on-board ports.
    const QString fallback = number <= 8 ? QStringLiteral("/dev/ttyUSB%1").arg(number - 1)
                                         : QStringLiteral("/dev/ttyS%1").arg(number - 9);
    return ini.ReadString(kPortsSection, PortName(number), fallback);
#endif
}

int PortLinkDelay(const IniFile &ini, int number)
{
    const int ms = ini.ReadInteger(kLinkDelaySection, PortName(number), 0);
    return ms >= 0 && ms <= kMostLinkDelayMs ? ms : 0;
}

void SetPortLinkDelay(IniFile &ini, int number, int ms)
{
    if (ms < 0 || ms > kMostLinkDelayMs)
        return;
    if (ms == 0 && !ini.Keys(kLinkDelaySection).contains(PortName(number), Qt::CaseInsensitive))
        return; // a port without a link delay needs no line in the file
    ini.WriteInteger(kLinkDelaySection, PortName(number), ms);
}
