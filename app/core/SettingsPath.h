#pragma once

#include <QString>

// The settings file: the program's own path with the extension ".INI"; where the program's folder
// cannot be written (an installed program), the same name in the user's configuration folder.
QString SettingsFilePath(const QString &programPath);
