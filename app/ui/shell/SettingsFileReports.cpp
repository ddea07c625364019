/*
 * Reports settings file failures to the user, in a modal box or, for a failed save, on stderr if
 * asked. Both functions block in exec() until their box is dismissed.
 */
#include "shell/SettingsFileReports.h"

#include "ApplicationTitle.h"

#include <QDir>
#include <QMessageBox>
#include <QWidget>

#include <cstdio>

namespace {

// A parent that is null or not visible, as during construction of a window, gives a box without a
// parent.
QWidget *ShownOrNone(QWidget *parent)
{
    return parent && parent->isVisible() ? parent : nullptr;
}

} // namespace

void ReportSettingsUnreadable(QWidget *parent, const QString &path)
{
    QMessageBox box(QMessageBox::Warning, ApplicationTitle(),
                    QStringLiteral("Файл настроек не прочитан: его кодировка не поддерживается. "
                                   "Программа начинает со значений по умолчанию и не перезапишет файл: %1")
                        .arg(QDir::toNativeSeparators(path)),
                    QMessageBox::Ok, ShownOrNone(parent));
    box.setObjectName(QStringLiteral("SettingsUnreadable"));
    box.exec();
}

void ReportSettingsNotSaved(QWidget *parent, const QString &path, bool askNobody)
{
    const QString text = QStringLiteral("Файл настроек не записан: %1").arg(QDir::toNativeSeparators(path));
    // This branch returns before any box is made, so closing never waits for an answer; the text
    // is converted to the local 8-bit encoding for the console.
    if (askNobody) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    QMessageBox box(QMessageBox::Warning, ApplicationTitle(), text, QMessageBox::Ok, ShownOrNone(parent));
    box.setObjectName(QStringLiteral("SettingsNotSaved"));
    box.exec();
}
