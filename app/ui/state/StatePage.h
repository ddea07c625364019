// The page "Состояние контура n" of one loop: its live state with the polling button, manual control
// and archives. Its controls are made when the page is first shown or asked for.
#pragma once

#include "ComData.h"
#include "ManualControl.h"
#include "pages/LoopBoundPage.h"

#include <array>
#include <memory>

class ArchiveExporter;
class IniFile;
class QPushButton;
class StateArchive;
class StatePolling;
class StringGrid;

namespace Ui {
class StatePage;
}

class StatePage : public LoopBoundPage {
    Q_OBJECT

  public:
    // loop: 0..2. The page hands its state grid and polling button to polling; manual commands
    // remember their values in the image's manual state; its archive panel reads into the loop's
    // archive through the store the settings name; "Экспорт архива" goes to the exporter.
    StatePage(int loop, PageHost &host, ControllerImage &image, StatePolling &polling,
              ArchiveExporter &exporter, IniFile &settings, QWidget *parent = nullptr);
    ~StatePage() override;

    // Once the controls are made: the grid that shows the loop's live state, where the window's state
    // polling writes (the page hands it to polling itself).
    StringGrid *StateGrid() const;
    // An actuator of the loop is driven by hand: from a manual command's success until every such
    // actuator has been handed back to the controller.
    bool UnderManualControl() const;

    std::optional<int> StateGridTag() const override { return LoopIndex(); }
    QString HandMark() const override;
    QString HandNote() const override;
    void CancelRead() override;
    void StopRead() override;

  protected:
    void CreateControls() override;

  private:
    void SetHandDriven(Actuator actuator, bool byHand);
    void CreateManualButtons();
    QPushButton *AddManualButton(const QString &name, const QString &caption, Actuator actuator, int row);
    void TogglePolling();
    // A button of the manual command table: open, close, stop, relay on and the others.
    void SendManualCommand(ManualButton button);
    // The "Вкл.автомат" buttons; tag = loop * 3 + actuator.
    void ReturnToAutomatic(int tag);
    // A manual command's outcome: the status text, and the actuator driven by hand or not.
    void ShowManualCommand(const TransferResult &result, Actuator actuator, bool byHand);
    // The controller's own word on manual control, from a state read: it outweighs the commands sent
    // (the controller may have restarted in automatic mode, or another tool switched it).
    void TakeManualControlRead(int loop, bool manual);

    std::unique_ptr<Ui::StatePage> ui_;
    ManualState &manual_;
    StatePolling &polling_;
    ArchiveExporter &exporter_;
    IniFile &settings_;
    StateArchive *archive_;
    std::array<bool, 3> handDriven_{}; // by actuator
    bool manualRead_ = false;          // the last state read said the loop is under manual control
};
