/*
 * Derives where the settings file lives from the program's path: the last extension of the file
 * name gives way to ".INI", and a marker file beside the program sends it to the user's
 * configuration folder even when the program's folder is writable.
 */
#include "SettingsPath.h"

#include "BuildConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

bool IsInstalledProgram(const QString &programPath)
{
    const QDir folder = QFileInfo(programPath).absoluteDir();
    return QFileInfo::exists(folder.filePath(QStringLiteral(HEATPILOT_INSTALL_MARKER)));
}

QString SettingsFilePath(const QString &programPath)
{
    const QFileInfo program(programPath);
    QString name = program.fileName();
    // Only the last dot counts, so "a.b.exe" gives "a.b.INI"; a name whose sole dot comes first,
    // like ".tool", is kept whole.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    name += QStringLiteral(".INI");

    // Beside the program only in a build tree: an install is shared by every user of the machine.
    const QFileInfo folder(program.absolutePath());
    if (folder.isWritable() && !IsInstalledProgram(programPath))
        return program.absoluteDir().filePath(name);
    const QString userFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(userFolder);
    return QDir(userFolder).filePath(name);
}
