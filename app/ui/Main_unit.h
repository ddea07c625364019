// The main window: pages, menus, status bar, the settings file and the serial port.
#pragma once

#include "ComData.h"

#include <QMainWindow>
#include <memory>

class CommonPage;
class IniFile;
class QActionGroup;
class QProgressBar;
class QTimer;

namespace Ui {
class TForm1;
}

class TForm1 : public QMainWindow {
    Q_OBJECT

  public:
    // Loads the settings file at iniPath and opens the configured port.
    explicit TForm1(const QString &iniPath, QWidget *parent = nullptr);
    // Writes the settings file (once) and closes the port.
    ~TForm1() override;

    static QString ApplicationTitle();

    // The simple text of the status bar: every operation's outcome.
    void SetStatus(const QString &text);
    QString Status() const;

    int OpenPortNumber() const { return openPort_; }
    int BaudRate() const { return baudRate_; }

    // Port number n (0 closes the port) at the current rate; a port that cannot be opened is
    // reported in a message box.
    void SelectPort(int n);
    void SelectRate(int rate);

    bool test = false;        // the hidden test page is shown
    bool ArchReadRun = false; // the data archive is being read

    ControllerImage &Image() { return image_; }

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    void ReadWindowKeys();
    void SetupMenus();
    void ProbePorts();
    bool OpenPort(int n, int rate);
    void UpdateCaption();
    void ShowPortNotAvailable(int n);
    void ShowSettingsNotSaved();
    // The settings written once, as the window goes away.
    void Shutdown();

    std::unique_ptr<Ui::TForm1> ui_;
    std::unique_ptr<IniFile> ini;
    QProgressBar *ProgressBar1 = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *Timer2 = nullptr;
    QActionGroup *portItems_ = nullptr;
    QActionGroup *rateItems_ = nullptr;

    ControllerImage image_;
    CommonPage *commonPage_ = nullptr; // the page "Общие"
    int configuredPort_ = 1;
    int openPort_ = 0;
    int baudRate_ = 115200;
    bool shutDown_ = false;
};
