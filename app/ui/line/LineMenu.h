// "Настройки" -> "Адрес на линии…", "Поиск регуляторов…" and "Задержка линии…": the controller address
// on the line, the controllers found on it and the port's link delay, as the engineer sets them.
#pragma once

#include <QList>
#include <QObject>
#include <functional>

class IniFile;
class PageHost;
class QAction;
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
    // The items, in the menu's order.
    const QList<QAction *> &Actions() const { return actions_; }

  signals:
    // The search for controllers starts (true) or has ended (false): it has the line to itself meanwhile.
    void ScanRunning(bool running);

  private:
    void EditLineAddress();
    void ScanControllers();
    void EditLinkDelay();

    Window window_;
    QList<QAction *> actions_;
};
