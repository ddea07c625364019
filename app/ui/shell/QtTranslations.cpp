/*
 * Loads the qtbase catalogue for a locale and installs it in the application.
 */
#include "shell/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

QTranslator *InstallQtTranslations(QCoreApplication &app, const QLocale &locale)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    // The application takes ownership before release() gives the pointer up; on a failed load the
    // unique_ptr frees the translator.
    translator->setParent(&app);
    QCoreApplication::installTranslator(translator.get());
    return translator.release();
}
