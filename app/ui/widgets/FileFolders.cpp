/*
 * Reads and stores a dialog's starting folder in the settings, falling back to folders of the
 * system.
 */
#include "widgets/FileFolders.h"

#include "IniFile.h"
#include "SettingsKeys.h"

#include <QDir>
#include <QFileInfo>

QString RememberedFolder(const IniFile *settings, const QString &key,
                         QStandardPaths::StandardLocation fallback)
{
    if (settings) {
        const QString remembered = settings->ReadString(kGeneralSection, key, QString());
        // A remembered folder that has since been deleted, or whose drive is absent, is passed
        // over.
        if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
            return remembered;
    }
    const QString standard = QStandardPaths::writableLocation(fallback);
    return standard.isEmpty() || !QFileInfo(standard).isDir() ? QDir::homePath() : standard;
}

void RememberFolder(IniFile *settings, const QString &key, const QString &path)
{
    // The folder is kept without the file name: /data/logs/a.txt gives /data/logs.
    if (settings)
        settings->WriteString(kGeneralSection, key, QFileInfo(path).absolutePath());
}
