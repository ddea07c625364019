// The main window's shell: page control, menus, status bar and progress bar, the settings file
// and the serial port. What each page shows and does is in its own class.
#pragma once

#include "ComData.h"
#include "ComframeTransport.h"
#include "LineThread.h"
#include "LoopKind.h"
#include "SerialLine.h"
#include "pages/PageSet.h"
#include "profile/ProfileFiles.h"
#include "shell/StatusArea.h"
#include "state/archive/ArchiveExporter.h"

#include <QMainWindow>
#include <QUrl>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class DockedHeight;
class ExchangeGuard;
class IniFile;
class LineMenu;
class Page;
class QActionGroup;
class QLabel;
class StatePolling;
class TrafficDock;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    // Loads the settings file at iniPath and opens the configured port.
    explicit MainWindow(const QString &iniPath, QWidget *parent = nullptr);
    // Writes the settings file if closing has not (a failure then goes to stderr) and closes the port;
    // never asks anything.
    ~MainWindow() override;

    void SetStatus(const QString &text) { status_->SetStatus(text); }
    QString Status() const { return status_->Status(); }
    // The window's line: the port it opens, for every page's exchanges.
    SerialLine &Line() { return line_; }

    // The menu number of the open port, 0 when none is open.
    int OpenPortNumber() const;
    int BaudRate() const { return baudRate_; }
    // The hidden test page is shown (settings file key "Testing").
    bool IsTesting() const { return testing_; }

    // Port number n (0 closes the port) at the current rate, opened again when it is the open one; a
    // port that cannot be opened is reported in a message box.
    void SelectPort(int n);
    void SelectRate(int rate);

    // The data archive is being read: every control that starts an exchange is disabled meanwhile.
    bool ArchReadRun() const { return status_->ArchiveReading(); }
    void SetArchReadRun(bool run);
    // Disables or enables every control of every page (and the port menus) that starts an exchange.
    void SetExchangeControlsEnabled(bool enabled);
    // An exchange of the kind runs (nullopt: none): the controls that would start another wait.
    void ShowLineBusy(std::optional<PageHost::ExchangeKind> running);

    bool ExchangeBusy() const { return status_->ExchangeBusy(); }

    // The spreadsheet exports of the "Архивы" menu and the state pages' "Экспорт архива".
    ArchiveExporter &Exporter() { return *exporter_; }
    // "Открыть профиль…" and "Сохранить профиль как…" of the "Файл" menu.
    ProfileFiles &Profiles() { return *profiles_; }
    // "Помощь" -> "О программе".
    void ShowAbout();
    // "Помощь" -> "Руководство" (F1): the engineer's manual in the desktop's browser.
    void ShowGuide();
    // The manual's address: the installed copy, else the build tree's or the sources'; empty if none.
    static QUrl GuideUrl();
    // The status after the manual did not open: the opener refused it, or (noProgram) the desktop found
    // no program for it.
    void ReportGuideNotOpened(const QUrl &url, bool noProgram);
    // How an address is opened (the desktop's program for it by default); answers whether it opened.
    using UrlOpener = std::function<bool(const QUrl &url)>;
    void SetUrlOpener(UrlOpener opener) { urlOpener_ = std::move(opener); }

    // Closes the window for SIGINT or SIGTERM: nobody is there to answer a message box, so a settings
    // file that cannot be written is reported on stderr.
    void CloseForSignal();

    ControllerImage &Image() { return image_; }

    // Captions the state grid of the loop (0..2) for the loop's kind; called again whenever the kind
    // may have changed.
    void SetupStateGrid(int loop);
    // Captions it for this kind of loop.
    void SetupStateGrid(int loop, LoopKind kind);
    // The page control shows another page: polling follows it (also run when an archive read ends).
    void OnPageShown();

  protected:
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

  private:
    void CreatePages();
    // The one line where the window lists a page: its tab, its place among the pages, its signals.
    void AddPage(Page *page);
    // One page whose controls are not made yet gets them; called again until none is left.
    void MakeNextPageControls();
    // The tab captions and the status bar mark what is set by hand (loops under manual control, test
    // temperatures).
    void ShowHandStates();
    QStringList LoopsUnderManualControl() const;
    // Loop-state and sensor polling stop while a read or a scan has the line.
    void StopAllPolling();
    // The page-change handling after a read or a scan: polling resumes when a state page is shown.
    void ResumePolling();
    // A page's read has the line (true) or has given it back (false).
    void LendLineToRead(bool running);
    // Runs the handler once the line is free, once however often it is asked meanwhile (pending says
    // that it is asked).
    void RunOnceFree(bool &pending, void (MainWindow::*handler)());
    // The focus moved: leaving a state or test page stops polling.
    void FocusChanged(QWidget *old, QWidget *now);
    void ReadWindowKeys();
    void SetupMenus();
    // The menu "Вид" with the line traffic window "Обмен".
    void SetupTrafficView();
    // Greys out the menu's ports that cannot be opened now (the open one stays choosable).
    void ProbePorts();
    void UpdateCaption();
    // The line indicator beside the status text: port, rate and whether the controller answers.
    void SetupLineIndicator();
    void ShowLineStatus();
    // The port, rate and settings archive menus, which start or cut exchanges.
    void EnableLineMenus(bool enabled);
    void LineStatusChanged();
    void ShowPortNotAvailable(int n);
    // A port opened after the device of the last one went away (samePort: that port again).
    void OpenedAfterVanish(bool samePort);
    // Writes the settings (once) and closes the port; answers whether the file was written.
    bool SaveAndRelease();
    void WriteLayoutKey(const QString &key, const QByteArray &now, const QByteArray &atStart);

    ComframeTransport transport_;
    SerialLine line_{transport_};
    LineThread lineThread_; // where the exchanges of line_ run
    ExchangeGuard *guard_ = nullptr;
    std::unique_ptr<Ui::MainWindow> ui_;
    std::unique_ptr<IniFile> ini_;
    StatusArea *status_ = nullptr;
    std::pair<QByteArray, QByteArray> layoutAtStart_; // geometry and dock state once the window was set up
    std::unique_ptr<DockedHeight> dockedHeight_;      // the height the docked traffic window added
    QActionGroup *portItems_ = nullptr;
    QActionGroup *rateItems_ = nullptr;

    ControllerImage image_;
    PageSet pages_;
    ArchiveExporter *exporter_ = nullptr;
    ProfileFiles *profiles_ = nullptr;
    StatePolling *statePolling_ = nullptr;
    TrafficDock *trafficDock_ = nullptr;
    LineMenu *lineMenu_ = nullptr;
    UrlOpener urlOpener_;

    int configuredPort_ = 1;
    // The port chosen and opened; kept when its device vanishes, so the next start tries it again.
    int selectedPort_ = 0;
    class ElidedLabel *lineIndicator_ = nullptr; // the line's state, as much as fits beside the status text
    int baudRate_ = 115200;
    bool testing_ = false;
    bool closingForSignal_ = false;
    bool closeConfirmed_ = false;  // the engineer has agreed to close: only an exchange under way is waited for
    bool lineNewsPending_ = false;   // the line's state changed while an exchange ran
    bool pageChangePending_ = false; // the page changed while an exchange ran: polling follows once it ends
    bool pollAfterReconnect_ = false; // the device went away while a state page polled
    bool saved_ = false;              // the settings are written and the port closed
    bool painted_ = false;
};
