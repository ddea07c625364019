// The dialogs of the line's controller address: setting it by hand, and finding the controllers on the
// line to choose one.
#pragma once

#include "LineScan.h"

#include <QDialog>
#include <atomic>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QThread;

// "Адрес на линии": 0 (no address byte) or 1..127.
class LineAddressDialog : public QDialog {
    Q_OBJECT

  public:
    LineAddressDialog(int address, QWidget *parent);
    int Address() const;

  private:
    QSpinBox *address_;
};

// Asks every address of the open line as soon as it is shown; the table fills as controllers answer.
// "Выбрать" takes the selected row's address.
class ControllerScanDialog : public QDialog {
    Q_OBJECT

  public:
    explicit ControllerScanDialog(QWidget *parent);
    ~ControllerScanDialog() override;
    // The address chosen, after the dialog was accepted.
    std::optional<int> ChosenAddress() const { return chosen_; }

  protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

  private:
    void Start();
    void Progress(int address);
    void Finished();
    void Choose();
    void StopScan();

    QTableWidget *table_;
    QProgressBar *progress_;
    QLabel *status_;
    QPushButton *cancel_;
    QPushButton *choose_;
    QThread *worker_ = nullptr;
    std::atomic<bool> cancelFlag_{false};
    LineScanResult result_; // written by the worker, read once it has finished
    std::optional<int> chosen_;
};
