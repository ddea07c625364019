// The dialogs of the line: the controller address set by hand, the controllers on the line found to
// choose one, and the port's link delay.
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
class SerialLine;

// "Адрес на линии": 0 (no address byte) or 1..127.
class LineAddressDialog : public QDialog {
    Q_OBJECT

  public:
    LineAddressDialog(int address, QWidget *parent);
    int Address() const;

  private:
    QSpinBox *address_;
};

// "Задержка линии": the extra wait for every answer on this port, 0..kMostLinkDelayMs ms. A delay that
// the line measured from a late answer is offered ("Предложить") when there is one.
class LinkDelayDialog : public QDialog {
    Q_OBJECT

  public:
    LinkDelayDialog(const QString &port, int delayMs, int suggestedMs, QWidget *parent);
    int Delay() const;

  private:
    QSpinBox *delay_;
};

// Asks every address of the open line as soon as it is shown; the table fills as controllers answer.
// "Выбрать" takes the selected row's address.
class ControllerScanDialog : public QDialog {
    Q_OBJECT

  public:
    ControllerScanDialog(SerialLine &line, QWidget *parent);
    ~ControllerScanDialog() override;
    // The address chosen, after the dialog was accepted.
    std::optional<int> ChosenAddress() const { return chosen_; }

  protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

  private:
    void Start();
    void Progress(int address);
    void AddFound(const FoundController &controller);
    void Finished();
    void Choose();
    void StopScan();

    SerialLine &line_;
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
