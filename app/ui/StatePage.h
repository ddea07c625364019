// The page "Состояние контура n" of one loop: its live state with the polling button, manual control
// and archives. One form serves the three loops; each instance names its controls for its loop.
#pragma once

#include "ComData.h"
#include "ManualControl.h"
#include "StateArchive.h"

#include <QWidget>
#include <memory>
#include <vector>

class PageHost;
class QPushButton;
class StatePolling;
class StringGrid;

namespace Ui {
class StatePage;
}

class StatePage : public QWidget {
    Q_OBJECT

  public:
    // loop: 0..2. The page hands its state grid and polling button to polling; manual commands
    // remember their values in manual.
    StatePage(int loop, PageHost &host, ManualState &manual, StatePolling &polling,
              QWidget *parent = nullptr);
    ~StatePage() override;

    int LoopIndex() const { return loop_; }
    QString Caption() const;
    // The controls that start an exchange with the controller.
    void SetExchangeControlsEnabled(bool enabled);
    // The archive grids and buttons, which the window's archive part drives.
    ArchiveControls Archive() const;

  private:
    void CreateManualButtons();
    QPushButton *AddManualButton(const QString &name, const QString &caption, Actuator actuator, int row);
    void btnPollingStateClick();
    // btnOpenClick, btnCloseClick, btnStopClick, btnOnRelayClick and the others of the button table.
    void ManualButtonClick(ManualButton button);
    // The "Вкл.автомат" buttons; tag = loop * 3 + actuator.
    void btnOffManualClick(int tag);

    std::unique_ptr<Ui::StatePage> ui_;
    const int loop_;
    PageHost &host_;
    ManualState &manual_;
    StatePolling &polling_;
    std::vector<QPushButton *> manualButtons_;
};
