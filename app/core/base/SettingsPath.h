#pragma once

#include <QString>

class IniFile;

// The settings file: the program's own path with the extension ".INI". An installed program (the
// install leaves a marker in its data folder) and one whose folder cannot be written keep the same
// name in the user's configuration folder instead.
QString SettingsFilePath(const QString &programPath);

// Whether the program at this path runs from an install rather than from a build tree.
bool IsInstalledProgram(const QString &programPath);

// The folder a key of section "General" names (read, never written), relative to the settings file's
// folder; empty when the key is missing or blank.
QString ConfiguredFolder(const IniFile &ini, const QString &key);
