// The page "Общие" of the main window: identity, password, network address and clock, the holidays,
// and the temperature and flow sensors with their polling. It presents and edits the general part of
// the data image; the transfers and rules are in GeneralParams.
#pragma once

#include "ComData.h"
#include "pages/Page.h"

#include <memory>
#include <vector>

class GridCellEditor;
class QLineEdit;
class QTimer;
class StringGrid;

namespace Ui {
class CommonPage;
}

class CommonPage : public Page {
    Q_OBJECT

  public:
    // The sensor polling runs on the page's own timer ("Timer2").
    CommonPage(PageHost &host, ControllerImage &image, QWidget *parent = nullptr);
    ~CommonPage() override;

    QString Caption() const override { return QStringLiteral("Общие"); }

    // The grids from the image, then the fields (the clock field shows now).
    void SetupGrids();
    void FillFields();
    void Refill() override;

    // Disabling also stops the sensor polling but leaves its button as it is, so a click starts it again
    // (the data archive transfer needs the line to itself).
    void SetExchangeControlsEnabled(bool enabled) override;
    // The sensor polling stops; its button keeps its caption, so a click starts it again.
    void PausePolling() override;

    // As the window closes: an entry still being typed (in a field or the cell editor) is taken when its
    // rule accepts it, so closing does not lose it; a refused one leaves the image as it was.
    void TakePendingEntry() override;
    // Before the general data are replaced (a profile is opened): the cell editor is closed without
    // taking its text; the fields are refilled anyway.
    void DropPendingEntry() override;

  private:
    void ReadGeneral();
    void WriteGeneral();
    void ToggleSensorPolling();
    void WriteCorrections();
    void OnSensorPollTick();
    // The clock field runs on with the controller's clock (or the computer's, while none was taken),
    // except while the engineer is typing in it.
    void OnClockTick();
    void ShowClock();

    void WireFields();
    void WireGrids();
    bool TakeSerial();
    bool TakeComment();
    bool TakePassword();
    bool TakeNetAddr();
    bool TakeTypedClock();

    bool ReadAllSensors(bool withCorrections);
    // The readings (and, read with them, the corrections) that a sensor read did not refresh are shown
    // as such.
    void MarkSensorsRead(int thermoTaken, int flowsTaken, bool withCorrections);
    // A typed identity value that its rule took: the identity now counts as entered.
    bool IdentityEntry(QLineEdit *field, bool taken);
    QList<QWidget *> IdentityFields() const;
    // The identity fields from item taken on show values not read by the last read.
    void MarkIdentityFields(int taken);
    // Whether one of the fields, or the cell editor on one of the grids, holds a refused text; its
    // message is then shown.
    bool RefusedEntry(const std::vector<QLineEdit *> &fields, const std::vector<StringGrid *> &grids);
    void StopSensorPolling();
    void ShowHolidays();
    void ShowThermo(int taken, bool withCorrections);
    void ShowFlows(int taken, bool withCorrections);

    std::unique_ptr<Ui::CommonPage> ui_;
    GeneralData &data_;
    ImageProvenance &provenance_;
    QTimer *sensorPollTimer_;
    QTimer *clockTimer_;
    GridCellEditor *cellEditor_ = nullptr;
};
