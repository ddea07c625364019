#include "shell/MainWindow.h"

#include "ApplicationTitle.h"
#include "ExchangeWording.h"
#include "ExportFiles.h"
#include "GeneralParams.h"
#include "Guide.h"
#include "IniFile.h"
#include "LoopParams.h"
#include "PortNames.h"
#include "SerialLine.h"
#include "SettingsKeys.h"
#include "Wake.h"
#include "general/CommonPage.h"
#include "line/LineMenu.h"
#include "loop/LoopPage.h"
#include "shell/AboutBox.h"
#include "shell/ExchangeGuard.h"
#include "shell/SettingsFileReports.h"
#include "shell/StatusArea.h"
#include "shell/WindowFit.h"
#include "state/StatePage.h"
#include "state/StatePolling.h"
#include "testing/TestPage.h"
#include "traffic/TrafficDock.h"
#include "ui_MainWindow.h"
#include "widgets/AskToProceed.h"
#include "widgets/DesktopOpener.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kWindowWidth = 893;
constexpr int kPagesHeight = 590; // below the menu bar: the page control and the status bar
constexpr int kCloseAgainMs = 10;  // a close that waits for an exchange tries again this soon

QByteArray HexKey(const IniFile &ini, const QString &key)
{
    return QByteArray::fromHex(ini.ReadString(kGeneralSection, key, QString()).toLatin1());
}

int Tag(const QAction *action)
{
    return action->property("tag").toInt();
}

} // namespace

MainWindow::MainWindow(const QString &iniPath, QWidget *parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::MainWindow>()), ini_(std::make_unique<IniFile>(iniPath)),
      urlOpener_([this](const QUrl &url) {
          return OpenOnDesktop(url, this, [this, url] { ReportGuideNotOpened(url, true); });
      })
{
    ui_->setupUi(this);
    resize(kWindowWidth, kPagesHeight + ui_->MainMenu1->sizeHint().height());
    setWindowTitle(ApplicationTitle());

    SetupLineIndicator();
    line_.SetExchangeRunner(&lineThread_);
    guard_ = new ExchangeGuard(lineThread_, *ui_->PageControl1, this);
    guard_->SetBusyShower([this](std::optional<PageHost::ExchangeKind> running) { ShowLineBusy(running); });
    status_ = new StatusArea(line_, *guard_, *ui_->StatusBar1, *this);
    connect(status_, &StatusArea::CancelReadClicked, this, [this] { pages_.CancelRead(); });

    ini_->Load();
    if (ini_->Unreadable())
        ReportSettingsUnreadable(this, ini_->Path());
    ReadWindowKeys();
    LoadGeneralKeys(*ini_, image_.general);
    LoadLoopSections(*ini_, image_.loops);
    image_.provenance.CarryFromSettings(*ini_);
    exporter_ = new ArchiveExporter(*status_, image_, *ini_, this);
    CreatePages();
    profiles_ = new ProfileFiles(*status_, pages_, image_, *ini_, this);
    SetupMenus();
    SetupTrafficView();
    ProbePorts();
    SelectPort(configuredPort_);
    pages_.Refill();
    connect(ui_->PageControl1, &QTabWidget::currentChanged, this, &MainWindow::OnPageShown);
    connect(qApp, &QApplication::focusChanged, this, &MainWindow::FocusChanged);
    layoutAtStart_ = {saveGeometry(), saveState()};
}

MainWindow::~MainWindow()
{
    pages_.StopReads();
    // The pages go away with the window: page changes and focus moves on the way are no longer followed.
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(ui_->PageControl1, nullptr, this, nullptr);
    if (!saved_ && !SaveAndRelease() && !ini_->Unreadable())
        ReportSettingsNotSaved(this, ini_->Path(), true);
    // The traffic window stops watching the line before the line goes with the window.
    delete trafficDock_;
    line_.SetExchangeRunner(nullptr);
}

void MainWindow::CreatePages()
{
    statePolling_ = new StatePolling(*status_, this);
    AddPage(new CommonPage(*status_, image_));
    for (int loop = 0; loop < kLoopCount; ++loop) {
        auto *loopPage = new LoopPage(loop, *status_, image_, *ini_);
        // A read, a restore or a type switch on the loop page re-captions the loop's state grid.
        connect(loopPage, &LoopPage::LoopTypeChanged, this, qOverload<int>(&MainWindow::SetupStateGrid));
        AddPage(loopPage);
        AddPage(new StatePage(loop, *status_, image_, *statePolling_, *exporter_, *ini_));
    }
    auto *testPage = new TestPage(*status_, *statePolling_);
    AddPage(testPage);
    ui_->PageControl1->setTabVisible(ui_->PageControl1->indexOf(testPage), testing_);
    ui_->PageControl1->setCurrentIndex(0);
}

void MainWindow::AddPage(Page *page)
{
    ui_->PageControl1->addTab(page, page->Caption());
    pages_.Add(page);
    connect(page, &Page::HandStateChanged, this, &MainWindow::ShowHandStates);
    connect(page, &Page::ReadRunning, this, &MainWindow::LendLineToRead);
}

void MainWindow::paintEvent(QPaintEvent *event)
{
    QMainWindow::paintEvent(event);
    // The window is on the screen: the pages not visited yet get their controls in the idle time, one
    // page at a time, so that the first visit does not wait for them.
    if (!painted_) {
        painted_ = true;
        QTimer::singleShot(0, this, &MainWindow::MakeNextPageControls);
        QTimer::singleShot(0, this, [this] { FitToScreen(*this); }); // now that the frame is known
    }
}

void MainWindow::MakeNextPageControls()
{
    QTabWidget *pages = ui_->PageControl1;
    for (int index = 0; index < pages->count(); ++index) {
        auto *page = qobject_cast<DeferredPage *>(pages->widget(index));
        if (page && !page->HasControls() && pages->isTabVisible(index)) { // not the hidden test page
            page->MakeControls();
            QTimer::singleShot(0, this, &MainWindow::MakeNextPageControls);
            return;
        }
    }
}

void MainWindow::ShowHandStates()
{
    // Marked in the page's caption and in the status bar until the controller regulates on its own again.
    QTabWidget *tabs = ui_->PageControl1;
    for (const Page *page : pages_.All())
        tabs->setTabText(tabs->indexOf(page), page->Caption() + page->HandMark());
    status_->ShowHandNotes(pages_.HandNotes());
}

QStringList MainWindow::LoopsUnderManualControl() const
{
    QStringList loops;
    for (const Page *page : pages_.All())
        if (const auto *state = qobject_cast<const StatePage *>(page); state && state->UnderManualControl())
            loops << QString::number(state->LoopIndex() + 1);
    return loops;
}

void MainWindow::StopAllPolling()
{
    statePolling_->StopAndResetCaptions(); // polling off, its buttons say so
    pages_.PausePolling();
}

void MainWindow::ResumePolling()
{
    // The read's outcome stays in view: the page-change handling would replace it at once with the
    // first poll's text (or clear it on another page). Polling's own texts follow with its ticks.
    const QString outcome = status_->Status();
    OnPageShown();
    status_->SetStatus(outcome);
}

void MainWindow::LendLineToRead(bool running)
{
    if (running) {
        StopAllPolling();
        SetArchReadRun(true);
    } else {
        SetArchReadRun(false);
        ResumePolling();
    }
}

void MainWindow::ShowAbout()
{
    const std::unique_ptr<QMessageBox> box = NewAboutBox(this, ini_->Path(), ExportFolder(*ini_));
    box->exec();
}

QUrl MainWindow::GuideUrl()
{
    const QString path = GuidePath(QCoreApplication::applicationDirPath());
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

void MainWindow::ShowGuide()
{
    const QUrl url = GuideUrl();
    if (url.isEmpty())
        status_->SetStatus(QStringLiteral("Руководство не найдено"));
    else if (!urlOpener_(url))
        ReportGuideNotOpened(url, false);
}

void MainWindow::ReportGuideNotOpened(const QUrl &url, bool noProgram)
{
    const QString file = QDir::toNativeSeparators(url.toLocalFile());
    status_->SetStatus(
        noProgram
            ? QStringLiteral("Не удалось открыть руководство: нет браузера, чтобы показать %1").arg(file)
            : QStringLiteral("Не удалось открыть руководство: %1").arg(file));
}

void MainWindow::SetupStateGrid(int loop)
{
    SetupStateGrid(loop, LoopKindOf(loop, image_.loops[static_cast<std::size_t>(loop)].params));
}

void MainWindow::SetupStateGrid(int loop, LoopKind kind)
{
    statePolling_->SetupStateGrid(loop, kind);
}

void MainWindow::OnPageShown()
{
    // A tick under way ends after its exchange in progress, an operation runs to its end; then polling
    // follows the page shown by then.
    if (guard_->Running()) {
        statePolling_->Stop();
        RunOnceFree(pageChangePending_, &MainWindow::OnPageShown);
        return;
    }
    statePolling_->PageShown(pages_.StateGridTagOf(ui_->PageControl1->currentWidget()));
}

void MainWindow::RunOnceFree(bool &pending, void (MainWindow::*handler)())
{
    if (!pending)
        guard_->WhenFree([this, &pending, handler] {
            pending = false;
            (this->*handler)();
        });
    pending = true;
}

void MainWindow::FocusChanged(QWidget *old, QWidget *now)
{
    // Only a move of the focus within the window counts: neither the window losing it to another
    // program nor a message box or dialog taking it leaves the page.
    if (!now || !old || now->window() != old->window())
        return;
    const std::optional<int> left = pages_.StateGridTagOf(old);
    if (left && pages_.StateGridTagOf(now) != left)
        statePolling_->StopAndResetCaptions();
}

void MainWindow::ReadWindowKeys()
{
    move(ini_->ReadInteger(kGeneralSection, kWindowLeftKey, 0),
         ini_->ReadInteger(kGeneralSection, kWindowTopKey, 0));
    // Size and maximised state come from the saved geometry where there is one; Left and Top stay the
    // position a file without it (or edited by hand) gives.
    const QByteArray geometry = HexKey(*ini_, kWindowGeometryKey);
    if (!geometry.isEmpty() && restoreGeometry(geometry))
        move(ini_->ReadInteger(kGeneralSection, kWindowLeftKey, x()),
             ini_->ReadInteger(kGeneralSection, kWindowTopKey, y()));
    configuredPort_ = ini_->ReadInteger(kGeneralSection, kPortNumberKey, 1);
    baudRate_ = UsableBaudRate(ini_->ReadInteger(kGeneralSection, kBaudRateKey, kDefaultBaudRate));
    testing_ = ini_->ReadInteger(kGeneralSection, kTestingKey, 0) != 0;
    // An address out of range counts as none: one controller on the line, as before addresses.
    if (!line_.SetAddress(ini_->ReadInteger(kGeneralSection, kLineAddressKey, 0)))
        line_.SetAddress(0);
    FitToScreen(*this);
}

void MainWindow::SetupMenus()
{
    connect(ui_->N5, &QAction::triggered, this, &QWidget::close);
    connect(ui_->OpenProfile, &QAction::triggered, profiles_, &ProfileFiles::ChooseAndOpen);
    connect(ui_->SaveProfileAs, &QAction::triggered, profiles_, &ProfileFiles::ChooseAndSave);
    connect(ui_->CompareProfile, &QAction::triggered, profiles_, &ProfileFiles::ChooseAndCompare);
    connect(ui_->Guide, &QAction::triggered, this, &MainWindow::ShowGuide);
    connect(ui_->About, &QAction::triggered, this, &MainWindow::ShowAbout);
    for (QAction *item : ui_->menuArchives->actions())
        connect(item, &QAction::triggered, this,
                [this, item] { exporter_->OnExportSettingsArchive(Tag(item)); });

    portItems_ = new QActionGroup(this);
    portItems_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (QAction *item : ui_->COMSelector->actions()) {
        portItems_->addAction(item);
        const QString device = PortDevice(*ini_, Tag(item));
        item->setToolTip(device);
        if (IsNetworkPort(device)) // a gateway: its host in the menu, as it is not probed
            item->setText(QStringLiteral("%1 (%2)").arg(PortName(Tag(item)), NetworkHost(device)));
        connect(item, &QAction::triggered, this, [this, item] { SelectPort(Tag(item)); });
    }
    ui_->COMSelector->setToolTipsVisible(true);
    // An adapter plugged in after start can be chosen: the devices are looked at whenever the menu opens.
    connect(ui_->COMSelector, &QMenu::aboutToShow, this, &MainWindow::ProbePorts);

    rateItems_ = new QActionGroup(this);
    rateItems_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (QAction *item : ui_->BaudSelector->actions()) {
        rateItems_->addAction(item);
        item->setChecked(Tag(item) == baudRate_);
        connect(item, &QAction::triggered, this, [this, item] { SelectRate(Tag(item)); });
    }
    lineMenu_ = new LineMenu(*ui_->menuSettings, {this, *status_, *ini_, [this] { return selectedPort_; },
                                                  [this] { return ArchReadRun(); }});
    connect(lineMenu_, &LineMenu::ScanRunning, this, [this](bool running) {
        if (running)
            StopAllPolling();
        else
            ResumePolling();
    });
}

void MainWindow::SetupTrafficView()
{
    trafficDock_ = new TrafficDock(line_, this);
    trafficDock_->SetSettings(ini_.get());
    addDockWidget(Qt::BottomDockWidgetArea, trafficDock_);
    trafficDock_->setFloating(true); // off to the side at first: the pages keep the whole window
    trafficDock_->resize(kWindowWidth, trafficDock_->sizeHint().height());
    trafficDock_->hide();
    dockedHeight_ = std::make_unique<DockedHeight>(*this, *trafficDock_);
    if (restoreState(HexKey(*ini_, kWindowDocksKey))) // where the engineer left it
        dockedHeight_->Restored();
    QAction *item = trafficDock_->toggleViewAction();
    item->setObjectName(QStringLiteral("actTraffic"));
    ui_->menuView->addAction(item);
    connect(item, &QAction::toggled, this, [this] { dockedHeight_->Fit(); });
    connect(trafficDock_, &QDockWidget::topLevelChanged, this, [this] { dockedHeight_->Fit(); });
    connect(trafficDock_, &TrafficDock::Hidden, this, [this] { dockedHeight_->Hidden(); });
}

void MainWindow::ProbePorts()
{
    const SerialLine &line = line_;
    for (QAction *item : ui_->COMSelector->actions())
        item->setEnabled(line.Probe(PortDevice(*ini_, Tag(item))));
}

int MainWindow::OpenPortNumber() const
{
    return line_.PortNumber();
}

void MainWindow::SelectPort(int n)
{
    setWindowTitle(ApplicationTitle());
    const LineStatus before = line_.Status();
    // Opened again even when it is the open port: choosing it reconnects a line that went away.
    line_.SetLinkDelay(n != 0 ? PortLinkDelay(*ini_, n) : 0);
    const bool open = line_.OpenNumber(*ini_, n, baudRate_);
    if (open) // another controller may be on the line now
        image_.provenance.NewConnection(line_.Status().device);
    selectedPort_ = open ? n : 0;
    for (QAction *item : ui_->COMSelector->actions())
        item->setChecked(open && Tag(item) == n);
    ShowLineStatus();
    if (open)
        UpdateCaption();
    else if (n != 0)
        ShowPortNotAvailable(n);
    if (open && before.vanished)
        OpenedAfterVanish(before.portNumber == n);
}

void MainWindow::OpenedAfterVanish(bool samePort)
{
    // The message of the device that went away is over; polling that its loss stopped goes on when
    // its port is back.
    const QString text =
        samePort ? QStringLiteral("Порт COM%1 снова открыт") : QStringLiteral("Порт COM%1 открыт");
    status_->SetStatus(text.arg(selectedPort_));
    if (samePort && pollAfterReconnect_ && !ArchReadRun())
        ResumePolling();
    pollAfterReconnect_ = false;
}

void MainWindow::UpdateCaption()
{
    setWindowTitle(
        QStringLiteral("%1 on COM%2 @ %3").arg(ApplicationTitle()).arg(selectedPort_).arg(baudRate_));
}

void MainWindow::SetupLineIndicator()
{
    lineIndicator_ = new ElidedLabel(ui_->StatusBar1);
    lineIndicator_->setObjectName(QStringLiteral("lblLine"));
    lineIndicator_->setAccessibleName(QStringLiteral("Связь"));
    // Assistive technology reads the state from the description: the name stays the control's caption.
    ui_->StatusBar1->insertPermanentWidget(0, lineIndicator_);
    // The worker's exchanges change the line's state too: their news is taken on this thread.
    connect(&line_, &SerialLine::StatusChanged, this, &MainWindow::LineStatusChanged, Qt::QueuedConnection);
    ShowLineStatus();
}

void MainWindow::ShowLineStatus()
{
    lineIndicator_->setText(LineIndicatorText(line_.Status()));
    lineIndicator_->setAccessibleDescription(lineIndicator_->text());
    lineIndicator_->setToolTip(lineIndicator_->text());
}

void MainWindow::LineStatusChanged()
{
    ShowLineStatus();
    // The news of a line lost under an operation comes after the operation's own outcome, as it
    // would after an exchange on this thread.
    if (guard_->Running()) {
        RunOnceFree(lineNewsPending_, &MainWindow::LineStatusChanged);
        return;
    }
    const LineStatus status = line_.Status();
    if (status.state != LineState::Closed || !status.vanished || selectedPort_ == 0)
        return;
    // The device went away under an exchange and the line closed the port: the menu follows, and the
    // port is kept as chosen so that choosing it again (or the next start) reconnects.
    for (QAction *item : ui_->COMSelector->actions())
        item->setChecked(false);
    setWindowTitle(ApplicationTitle());
    statePolling_->MarkNotCurrent();
    // A state page shown was polling (it starts when the page opens): the same port chosen again resumes.
    pollAfterReconnect_ = pages_.StateGridTagOf(ui_->PageControl1->currentWidget()).has_value();
    // A gateway that closed the connection says so in its own words.
    if (QString reason = line_.FailureReason(); IsNetworkPort(status.device)) {
        if (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        status_->SetStatus(QStringLiteral("%1; порт COM%2 закрыт").arg(reason).arg(selectedPort_));
    } else
        status_->SetStatus(
            QStringLiteral("Устройство %1 пропало: порт COM%2 закрыт").arg(status.device).arg(selectedPort_));
}

void MainWindow::ShowPortNotAvailable(int n)
{
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(),
                    QStringLiteral("Port COM%1 is not available.").arg(n), QMessageBox::Ok,
                    isVisible() ? this : nullptr);
    box.setObjectName(QStringLiteral("PortNotAvailable"));
    box.setInformativeText(line_.FailureReason());
    box.exec();
}

void MainWindow::SelectRate(int rate)
{
    // The checks are put right even for the current rate: choosing its item again would clear its mark.
    for (QAction *item : ui_->BaudSelector->actions())
        item->setChecked(Tag(item) == rate);
    if (rate == baudRate_)
        return;
    baudRate_ = rate;
    if (const int port = OpenPortNumber(); port != 0) {
        SelectPort(0);
        SelectPort(port);
    }
}

void MainWindow::SetArchReadRun(bool run)
{
    status_->SetArchiveReading(run);
    SetExchangeControlsEnabled(!run);
}

void MainWindow::SetExchangeControlsEnabled(bool enabled)
{
    EnableLineMenus(enabled);
    if (!enabled)
        statePolling_->Stop();
    pages_.SetExchangeControlsEnabled(enabled);
}

void MainWindow::EnableLineMenus(bool enabled)
{
    // Another port or rate would cut the line under a running transfer.
    ui_->COMSelector->setEnabled(enabled);
    ui_->BaudSelector->setEnabled(enabled);
    for (QAction *item : ui_->menuArchives->actions()) // the settings archive exports read the line
        item->setEnabled(enabled);
}

void MainWindow::ShowLineBusy(std::optional<PageHost::ExchangeKind> running)
{
    EnableLineMenus(!running && !ArchReadRun());
    // An operation reads into the data image or changes the line: profiles and the line's settings
    // wait for it. A poll touches neither.
    const bool operation = running == PageHost::ExchangeKind::Operation;
    for (QAction *item : {ui_->OpenProfile, ui_->CompareProfile, ui_->SaveProfileAs})
        item->setEnabled(!operation);
    for (QAction *item : lineMenu_->Actions())
        item->setEnabled(!operation);
    pages_.ShowLineBusy(running);
}

void MainWindow::CloseForSignal()
{
    closingForSignal_ = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The actuators stay where the engineer left them after the program has gone.
    if (const QStringList loops = LoopsUnderManualControl();
        !loops.isEmpty() && !closingForSignal_ && !saved_ && !closeConfirmed_ &&
        !AskToProceed(this, ApplicationTitle(),
                      QStringLiteral("Контур %1 под ручным управлением: исполнительные механизмы останутся в "
                                     "заданном положении. Закрыть программу?")
                          .arg(loops.join(QStringLiteral(", "))))) {
        event->ignore();
        return;
    }
    if (guard_->Running() || lineThread_.Running()) {
        // The exchange under way ends, no further one of its operation (or of a read's start) follows;
        // then the window closes.
        closeConfirmed_ = true;
        StopAllPolling();
        guard_->StopAll();
        pages_.StopReads();
        QTimer::singleShot(kCloseAgainMs, this, &QWidget::close);
        event->ignore();
        return;
    }
    pages_.StopReads(); // the workers must not outlive the port or the window
    // A file that could not be read was reported at start and is left as it is.
    if (!saved_ && !SaveAndRelease() && !ini_->Unreadable())
        ReportSettingsNotSaved(this, ini_->Path(), closingForSignal_);
    event->accept();
}

// A window that nobody moved, resized or re-docked leaves its keys as they were, so a start and a close
// change nothing in the file.
void MainWindow::WriteLayoutKey(const QString &key, const QByteArray &now, const QByteArray &atStart)
{
    if (now != atStart || ini_->ReadString(kGeneralSection, key, QString()).isEmpty())
        ini_->WriteString(kGeneralSection, key, QString::fromLatin1(now.toHex()));
}

bool MainWindow::SaveAndRelease()
{
    saved_ = true;
    statePolling_->Stop();
    pages_.PausePolling();
    pages_.TakePendingEntries();
    const QPoint place = isMaximized() ? normalGeometry().topLeft() : pos();
    ini_->WriteInteger(kGeneralSection, kWindowLeftKey, place.x());
    ini_->WriteInteger(kGeneralSection, kWindowTopKey, place.y());
    ini_->WriteInteger(kGeneralSection, kPortNumberKey, selectedPort_);
    ini_->WriteInteger(kGeneralSection, kBaudRateKey, baudRate_);
    WriteLayoutKey(kWindowGeometryKey, saveGeometry(), layoutAtStart_.first);
    WriteLayoutKey(kWindowDocksKey, saveState(), layoutAtStart_.second);
    ini_->WriteInteger(kGeneralSection, kLineAddressKey, line_.Address());
    SaveGeneralKeys(*ini_, image_.general);
    SaveLoopSections(*ini_, image_.loops);
    const bool written = ini_->Save();
    SelectPort(0);
    return written;
}
