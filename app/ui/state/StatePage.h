// The page "Состояние контура n" of one loop: its live state with the polling button, manual control
// and archives. Its controls are made when the page is first shown or asked for.
#pragma once

#include "ComData.h"
#include "ManualControl.h"
#include "pages/LoopBoundPage.h"
#include "state/archive/StateArchive.h"

#include <array>
#include <memory>

class PageHost;
class QPushButton;
class StatePolling;
class StringGrid;

namespace Ui {
class StatePage;
}

class StatePage : public LoopBoundPage {
    Q_OBJECT

  public:
    // loop: 0..2. The page hands its state grid and polling button to polling; manual commands
    // remember their values in manual.
    StatePage(int loop, PageHost &host, ManualState &manual, StatePolling &polling,
              QWidget *parent = nullptr);
    ~StatePage() override;

    // Once the controls are made: the grid that shows the loop's live state, where the window's state
    // polling writes (the page hands it to polling itself).
    StringGrid *StateGrid() const;
    // Once the controls are made: the archive grids and buttons, which the window's archive part drives.
    ArchiveControls Archive() const;
    // An actuator of the loop is driven by hand: from a manual command's success until every such
    // actuator has been handed back to the controller.
    bool UnderManualControl() const;

  signals:
    void ManualControlChanged(int loop);
    // The page's controls have just been made: the archive part and the exports take them now.
    void ControlsMade(int loop);

  protected:
    void CreateControls() override;

  private:
    void SetHandDriven(Actuator actuator, bool byHand);
    void CreateManualButtons();
    QPushButton *AddManualButton(const QString &name, const QString &caption, Actuator actuator, int row);
    void btnPollingStateClick();
    // btnOpenClick, btnCloseClick, btnStopClick, btnOnRelayClick and the others of the button table.
    void ManualButtonClick(ManualButton button);
    // The "Вкл.автомат" buttons; tag = loop * 3 + actuator.
    void btnOffManualClick(int tag);

    std::unique_ptr<Ui::StatePage> ui_;
    PageHost &host_;
    ManualState &manual_;
    StatePolling &polling_;
    std::array<bool, 3> handDriven_{}; // by actuator
};
