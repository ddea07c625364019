// The folders the file dialogs start in: the one last used for each kind of file, kept in the settings
// file's [General] section.
#pragma once

#include <QStandardPaths>
#include <QString>

class IniFile;

// The folder kept under key when it still exists, else the standard one (the home folder where there is
// none). Without a settings file, the standard one.
QString RememberedFolder(const IniFile *settings, const QString &key,
                         QStandardPaths::StandardLocation fallback);
// Keeps the folder of the file at path under key; written with the rest of the settings file when the
// window closes.
void RememberFolder(IniFile *settings, const QString &key, const QString &path);
