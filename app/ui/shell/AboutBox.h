// "Помощь" -> "О программе": the program, its version and build, and the files it uses, as selectable
// text an engineer can copy into a report.
#pragma once

#include <QString>
#include <memory>

class QMessageBox;
class QWidget;

// The box's text: name, version, build (type, date, commit where known), the settings file in use and
// the export folder.
QString AboutText(const QString &settingsPath, const QString &exportFolder);
std::unique_ptr<QMessageBox> NewAboutBox(QWidget *parent, const QString &settingsPath,
                                         const QString &exportFolder);
