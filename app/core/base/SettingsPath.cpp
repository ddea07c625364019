#include "SettingsPath.h"

#include "BuildConfig.h"
#include "IniFile.h"
#include "SettingsKeys.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

bool FolderTakesFiles(const QString &folder)
{
#ifdef Q_OS_WIN
    // Windows grants writing by access lists, which a folder's attributes do not show (Program Files
    // looks writable to everyone): only a file made there tells.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("HeatPilot-XXXXXX.tmp")));
    return probe.open();
#else
    return QFileInfo(folder).isWritable();
#endif
}

// The user's own folder for the settings file: %APPDATA% on Windows, the configuration folder of the
// desktop elsewhere.
QString UserSettingsFolder()
{
#ifdef Q_OS_WIN
    const QString roaming = qEnvironmentVariable("APPDATA");
    if (!roaming.isEmpty())
        return QDir::fromNativeSeparators(roaming);
#endif
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

} // namespace

bool IsInstalledProgram(const QString &programPath)
{
    const QDir folder = QFileInfo(programPath).absoluteDir();
    return QFileInfo::exists(folder.filePath(QStringLiteral(HEATPILOT_INSTALL_MARKER)));
}

QString SettingsFilePath(const QString &programPath)
{
    const QFileInfo program(programPath);
    QString name = program.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    name += QStringLiteral(".INI");

    // Beside the program only in a build tree: an install is shared by every user of the machine.
    if (!IsInstalledProgram(programPath) && FolderTakesFiles(program.absolutePath()))
        return program.absoluteDir().filePath(name);
    const QString userFolder = UserSettingsFolder();
    QDir().mkpath(userFolder);
    return QDir(userFolder).filePath(name);
}

QString ConfiguredFolder(const IniFile &ini, const QString &key)
{
    const QString configured = ini.ReadString(kGeneralSection, key, {}).trimmed();
    if (configured.isEmpty())
        return {};
    return QDir::cleanPath(QFileInfo(ini.Path()).absoluteDir().absoluteFilePath(configured));
}
