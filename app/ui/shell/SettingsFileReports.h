// What the window tells of its settings file: one it cannot read, at start, and one it could not
// write, as it closes. The engineer's entries live only in this file between runs: losing them must not
// go unnoticed.
#pragma once

#include <QString>

class QWidget;

// A message box over parent (none while it is not shown yet).
void ReportSettingsUnreadable(QWidget *parent, const QString &path);
// A message box over parent, or with askNobody (a signal is closing the program) a line on stderr.
void ReportSettingsNotSaved(QWidget *parent, const QString &path, bool askNobody);
