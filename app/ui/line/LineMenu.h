// "Настройки" -> "Адрес на линии…", "Поиск регуляторов…" and "Задержка линии…": the controller address
// on the line, the controllers found on it and the port's link delay, as the engineer sets them.
#pragma once

#include <QObject>
#include <functional>

class IniFile;
class PageHost;
class QMenu;
class QWidget;

class LineMenu : public QObject {
    Q_OBJECT

  public:
    // What the items need of the window: its status bar, the settings file that keeps each
    // port's link delay, the port chosen in the menu, and whether the data archive is being read.
    struct Window {
        QWidget *parent;
        PageHost &host;
        IniFile &settings;
        std::function<int()> chosenPort;
        std::function<bool()> archiveReading;
    };

    // Adds the items to the end of menu.
    LineMenu(QMenu &menu, Window window);

  signals:
    // The search for controllers starts (true) or has ended (false): it has the line to itself meanwhile.
    void ScanRunning(bool running);

  private:
    void EditLineAddress();
    void ScanControllers();
    void EditLinkDelay();

    Window window_;
};
