// HeatPilot: sets up, watches and reads out a КМ-3040 heating controller over a serial line.
#include "Main_unit.h"
#include "QuitSignals.h"
#include "SettingsPath.h"

#include <QApplication>
#include <QPointer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(TForm1::ApplicationTitle());

    // A signal closes the window the normal way, so the settings are written; a message box that
    // is open (a port missing at start) is closed first.
    QPointer<TForm1> form;
    bool quitRequested = false;
    InstallQuitSignals([&] {
        quitRequested = true;
        while (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
        if (form)
            form->close();
    });

    auto *window = new TForm1(SettingsFilePath(QCoreApplication::applicationFilePath()));
    window->setAttribute(Qt::WA_DeleteOnClose);
    form = window;
    if (quitRequested) {
        delete window;
        return 0;
    }
    window->show();
    return app.exec();
}
