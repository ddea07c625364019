/*
 * Builds the plain text of the program's "about" message and wraps it in a message box. AboutText
 * joins five labelled lines, taking the build line from BuildText, and NewAboutBox hands back the
 * box without showing it.
 */
#include "shell/AboutBox.h"

#include "ApplicationTitle.h"
#include "BuildConfig.h"

#include <QDate>
#include <QDir>
#include <QLocale>
#include <QMessageBox>
#include <QStringList>

namespace {

// Parts that are empty or do not parse are left out, separator included: type "Release", a bad
// date and commit "abc" give "Release, коммит abc". With none known the result is empty.
QString BuildText()
{
    QStringList parts;
    if (const QString type = QStringLiteral(HEATPILOT_BUILD_TYPE); !type.isEmpty())
        parts << type;
    if (const QDate date = QDate::fromString(QStringLiteral(HEATPILOT_BUILD_DATE), Qt::ISODate);
        date.isValid())
        parts << QLocale().toString(date, QLocale::ShortFormat);
    if (const QString commit = QStringLiteral(HEATPILOT_GIT_COMMIT); !commit.isEmpty())
        parts << QStringLiteral("коммит %1").arg(commit);
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString AboutText(const QString &settingsPath, const QString &exportFolder)
{
    return QStringList{
        QStringLiteral("%1 (HeatPilot)").arg(ApplicationTitle()),
        QStringLiteral("Версия: %1").arg(QStringLiteral(HEATPILOT_VERSION)),
        QStringLiteral("Сборка: %1").arg(BuildText()),
        QStringLiteral("Файл настроек: %1").arg(QDir::toNativeSeparators(settingsPath)),
        QStringLiteral("Папка экспорта: %1").arg(QDir::toNativeSeparators(exportFolder)),
    }
        .join(QLatin1Char('\n'));
}

// The caller owns the box although it also has a Qt parent, so it must be destroyed before that
// parent, or it would be deleted twice.
std::unique_ptr<QMessageBox> NewAboutBox(QWidget *parent, const QString &settingsPath,
                                         const QString &exportFolder)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("О программе"),
                                             AboutText(settingsPath, exportFolder), QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("AboutBox"));
    box->setTextFormat(Qt::PlainText); // a path is never taken for markup
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return box;
}
