/*
 * Turns a port argument into a device path: the name is matched and range-checked first, and only
 * a menu name causes the settings file to be read, anew on each call.
 */
#include "ProgramPorts.h"

#include "PortNames.h"
#include "SettingsPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

IniFile ProgramSettings()
{
    const QString window = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("HeatPilot"));
    IniFile ini(SettingsFilePath(window));
    ini.Load();
    return ini;
}

int MenuPortNumber(const QString &port)
{
    static const QRegularExpression menuName(QStringLiteral("^COM(\\d{1,2})$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = menuName.match(port);
    const int number = match.hasMatch() ? match.captured(1).toInt() : 0;
    // com7 and COM07 both give 7; COM0 and COM13 fit the pattern but fall outside the range and
    // give 0.
    return number >= 1 && number <= kPortCount ? number : 0;
}

QString PortDevicePath(const QString &port)
{
    const int number = MenuPortNumber(port);
    return number != 0 ? PortDevice(ProgramSettings(), number) : port;
}
