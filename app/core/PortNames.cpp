#include "PortNames.h"

#include "IniFile.h"

QString PortName(int number)
{
    return QStringLiteral("COM%1").arg(number);
}

QString PortDevice(const IniFile &ini, int number)
{
#ifdef Q_OS_WIN
    Q_UNUSED(ini);
    return PortName(number);
#else
    // USB adapters are what a service engineer plugs in; the last four items reach on-board ports.
    const QString fallback = number <= 8 ? QStringLiteral("/dev/ttyUSB%1").arg(number - 1)
                                         : QStringLiteral("/dev/ttyS%1").arg(number - 9);
    return ini.readString(QStringLiteral("Ports"), PortName(number), fallback);
#endif
}
