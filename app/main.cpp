// HeatPilot: sets up, watches and reads out a КМ-3040 heating controller over a serial line.
#include "ApplicationTitle.h"
#include "CNumbers.h"
#include "SettingsPath.h"
#include "shell/MainWindow.h"
#include "shell/QtTranslations.h"
#include "shell/QuitSignals.h"

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QLocale>
#include <QPointer>
#include <QTimer>

namespace {

// Closes the modal dialog in front, if any; answers whether there was one.
bool CloseModalDialog()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return false;
    // reject() also ends a message box that has no Cancel button and so ignores a plain close.
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
    else
        modal->close();
    return true;
}

// The icon of the window, in the sizes the desktop asks for (the launcher's icon, drawn the same).
QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 256})
        icon.addFile(QStringLiteral(":/icons/heatpilot-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    KeepCNumberConversions();
    QApplication::setApplicationName(ApplicationTitle());
    InstallQtTranslations(app, QLocale::system());
    QGuiApplication::setDesktopFileName(QStringLiteral("heatpilot"));
    QApplication::setWindowIcon(ProgramIcon());

    // A signal closes the window the normal way, so the settings are written; a failure to write them
    // goes to stderr, since nobody is there to answer a message box. Message boxes in the way are
    // closed first, also one that opens only later while the window is still being built (a port
    // missing at start): the closer keeps running until the window is gone.
    QPointer<MainWindow> form;
    bool quitRequested = false;
    QTimer closer;
    closer.setInterval(50);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!CloseModalDialog() && form)
            form->CloseForSignal();
    });
    InstallQuitSignals([&] {
        quitRequested = true;
        closer.start();
    });

    auto *window = new MainWindow(SettingsFilePath(QCoreApplication::applicationFilePath()));
    window->setAttribute(Qt::WA_DeleteOnClose);
    form = window;
    if (quitRequested) {
        delete window;
        return 0;
    }
    window->show();
    const int code = app.exec();
    delete form; // still there if the loop ended before its deferred delete: the settings get written
    return code;
}
