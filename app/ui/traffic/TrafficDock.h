// The dockable "Обмен" window: every request and answer on the line, the archive worker's too. It
// records only while it is open; closed, it leaves the exchange without an observer.
#pragma once

#include "TrafficWording.h"

#include <QDockWidget>
#include <memory>

class QAction;
class QTimer;
class SerialLine;
class TrafficModel;

namespace Ui {
class TrafficDock;
}

class IniFile;

class TrafficDock : public QDockWidget {
    Q_OBJECT

  public:
    // Records the exchanges of the line while the window is shown.
    explicit TrafficDock(SerialLine &line, QWidget *parent = nullptr);
    ~TrafficDock() override;

    const TrafficLog &Log() const { return log_; }
    // The settings file that keeps the folder of the last log saved (none: not kept).
    void SetSettings(IniFile *settings) { settings_ = settings; }
    // Takes in what the log gained since the last look (the timer does this while the dock is open).
    void Refresh();
    // The text of the selected rows, or of every row when none is selected.
    QString SelectedText() const;

  signals:
    // Hidden: closed, or on its way between floating and docked (it hides before it takes its room).
    void Hidden();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    // Each column as wide as what it usually holds in its font: the time, an address, a command with
    // its repeat, and frames of 8 and 16 bytes (longer ones whole in their tooltip).
    void SetColumnWidths();
    void SetRecording(bool on);
    // The first time it opens floating, it goes just below the window it belongs to.
    void PlaceBelowWindow();
    void CopyTraffic();
    void SaveTraffic();
    void ClearTraffic();

    std::unique_ptr<Ui::TrafficDock> ui_;
    SerialLine &line_;
    TrafficRecorder log_;
    IniFile *settings_ = nullptr;
    TrafficModel *model_ = nullptr;
    QTimer *refreshTimer_ = nullptr;
    QAction *copyAction_ = nullptr;
    bool recording_ = false;
    bool placed_ = false;
};
