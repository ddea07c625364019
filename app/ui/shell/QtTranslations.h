// Qt's own texts (message box buttons, the context menus of edit fields, file dialogs) in the user's
// language, from the translations installed with Qt.
#pragma once

class QCoreApplication;
class QLocale;
class QTranslator;

// Installs Qt's translation for the locale's languages into the application (which owns it). Answers
// the translator, or nullptr when Qt has none for them: Qt's texts then stay in English.
QTranslator *InstallQtTranslations(QCoreApplication &app, const QLocale &locale);
