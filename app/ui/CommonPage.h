// The page "Общие" of the main window: identity, password, network address and clock, the holidays,
// and the temperature and flow sensors with their polling. It presents and edits the general part of
// the data image; the transfers and rules are in GeneralParams.
#pragma once

#include "ComData.h"

#include <QObject>
#include <functional>

class GridCellEditor;
class QTimer;

namespace Ui {
class TForm1;
}

class CommonPage : public QObject {
    Q_OBJECT

  public:
    CommonPage(Ui::TForm1 &ui, ControllerImage &image, QTimer *timer2,
               std::function<void(const QString &)> showStatus, QObject *parent = nullptr);

    // At window creation: the grids from the image, then the fields (the clock field shows now).
    void SetupGrids();
    void FillFields();

    // Stops the sensor polling but leaves the button as it is, so a click starts it again (the data
    // archive transfer needs the line to itself).
    void PauseSensorPolling();

    // As the window closes: an entry still being typed (in a field or the cell editor) is taken when its
    // rule accepts it, so closing does not lose it; a refused one leaves the image as it was.
    void TakePendingEntry();

  private:
    void btnCommonRDClick();
    void btnCommonWRClick();
    void btnSensReadClick();
    void btnCorrWRClick();
    void Timer2Timer();

    void WireFields();
    void WireGrids();
    bool edSerialExit();
    bool edCommentExit();
    bool edPasswordExit();
    bool edNetAddrExit();
    bool edClockExit();

    bool ReadAllSensors(bool withCorrections);
    void StopSensorPolling();
    void ShowHolidays();
    void ShowThermo(int taken, bool withCorrections);
    void ShowFlows(int taken, bool withCorrections);

    Ui::TForm1 &ui_;
    GeneralData &data_;
    QTimer *Timer2;
    std::function<void(const QString &)> showStatus_;
    GridCellEditor *edCommon_ = nullptr;
    bool busy_ = false; // an operation of the page is running
};
