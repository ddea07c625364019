#include "SettingsPath.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString SettingsFilePath(const QString &programPath)
{
    const QFileInfo program(programPath);
    QString name = program.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    name += QStringLiteral(".INI");

    const QFileInfo folder(program.absolutePath());
    if (folder.isWritable())
        return program.absoluteDir().filePath(name);
    const QString userFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(userFolder);
    return QDir(userFolder).filePath(name);
}
