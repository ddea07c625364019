/*
 * Builds the main window, keeps its port and rate menus in step with the serial line, and saves
 * the settings when it goes away. The constructor loads the settings file into the window's fields
 * and the controller image; the menus, the port and the common page then work from those values.
 * Menu clicks go through SelectPort and SelectRate, which both rely on OpenPort, where openPort_
 * is set; 0 there means that no port is open. Closing and destruction both end in Shutdown, which
 * writes the fields and the image back once and then closes the port.
 */
#include "Main_unit.h"

#include "CommonPage.h"
#include "GeneralParams.h"
#include "IniFile.h"
#include "LoopParams.h"
#include "PortNames.h"
#include "Wake.h"
#include "ui_Main_unit.h"

#include <comframe.h>

#include <QActionGroup>
#include <QCloseEvent>
#include <QDir>
#include <QMessageBox>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>

namespace {

const QString kGeneral = QStringLiteral("General");

// An action without the property gives 0, which SelectPort takes as "close the port".
int Tag(const QAction *action)
{
    return action->property("tag").toInt();
}

} // namespace

TForm1::TForm1(const QString &iniPath, QWidget *parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TForm1>()), ini(std::make_unique<IniFile>(iniPath))
{
    ui_->setupUi(this);
    // The fixed size covers the menu bar too, so its height is added to the 590 pixels; it can be
    // asked only after setupUi.
    setFixedSize(893, 590 + ui_->MainMenu1->sizeHint().height());
    ui_->StatusBar1->setSizeGripEnabled(false); // the window has a fixed size: nothing to drag
    setWindowTitle(ApplicationTitle());

    ProgressBar1 = new QProgressBar(ui_->StatusBar1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedWidth(300);
    ui_->StatusBar1->addPermanentWidget(ProgressBar1);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);

    // The file must be loaded before the three reads below, and those must precede SetupMenus,
    // which marks the item of baudRate_, and SelectPort, which needs the configured port and rate.
    ini->load();
    ReadWindowKeys();
    LoadGeneralKeys(*ini, image_.general);
    LoadLoopSections(*ini, image_.loops);
    ui_->PageControl1->setTabVisible(ui_->PageControl1->indexOf(ui_->TabTesting), test);
    ui_->PageControl1->setCurrentWidget(ui_->TabCommon);
    SetupMenus();
    ProbePorts();
    // A failure here opens a modal box while commonPage_ is still null, so code reachable from
    // that box must allow for a missing page.
    SelectPort(configuredPort_);
    commonPage_ = new CommonPage(
        *ui_, image_, Timer2, [this](const QString &text) { SetStatus(text); }, this);
    commonPage_->SetupGrids();
    commonPage_->FillFields();
    ArchReadRun = false;
}

TForm1::~TForm1()
{
    // Does nothing after a normal close; it saves when the window is destroyed without a close
    // event.
    Shutdown();
}

QString TForm1::ApplicationTitle()
{
    return QStringLiteral("Управление КМ-3040");
}

void TForm1::SetStatus(const QString &text)
{
    ui_->StatusBar1->showMessage(text);
}

QString TForm1::Status() const
{
    return ui_->StatusBar1->currentMessage();
}

void TForm1::ReadWindowKeys()
{
    move(ini->readInteger(kGeneral, QStringLiteral("Left"), 0),
         ini->readInteger(kGeneral, QStringLiteral("Top"), 0));
    configuredPort_ = ini->readInteger(kGeneral, QStringLiteral("COM port"), 1);
    baudRate_ = ini->readInteger(kGeneral, QStringLiteral("COM baud rate"), 115200);
    test = ini->readInteger(kGeneral, QStringLiteral("Testing"), 0) != 0;
}

void TForm1::SetupMenus()
{
    connect(ui_->N5, &QAction::triggered, this, &QWidget::close);

    portItems_ = new QActionGroup(this);
    // The optional policy lets the group have no checked item, which SelectPort needs when no port
    // is open.
    portItems_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (QAction *item : ui_->COMSelector->actions()) {
        portItems_->addAction(item);
        item->setToolTip(PortDevice(*ini, Tag(item)));
        connect(item, &QAction::triggered, this, [this, item] { SelectPort(Tag(item)); });
    }
    ui_->COMSelector->setToolTipsVisible(true);

    rateItems_ = new QActionGroup(this);
    rateItems_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (QAction *item : ui_->BaudSelector->actions()) {
        rateItems_->addAction(item);
        // A rate from the settings that matches no item leaves the whole menu unmarked, yet is
        // still used to open the port.
        item->setChecked(Tag(item) == baudRate_);
        connect(item, &QAction::triggered, this, [this, item] { SelectRate(Tag(item)); });
    }
}

void TForm1::ProbePorts()
{
    for (QAction *item : ui_->COMSelector->actions())
        item->setEnabled(AccessCOM(PortDevice(*ini, Tag(item)).toLocal8Bit().constData()) != 0);
}

bool TForm1::OpenPort(int n, int rate)
{
    if (n == openPort_ && n != 0)
        return true; // already open: neither reopened nor set to a new rate
    // The port is never closed under an exchange that the archive worker is making.
    const std::lock_guard line(ExchangeLock());
    // The old port is closed before n is checked. That is how 0 closes: with port 2 open, n = 0
    // closes it, sets openPort_ to 0 and leaves at the range test with false.
    if (openPort_ != 0) {
        CloseCOM(); // a failed close is not reported: the port counts as closed
        openPort_ = 0;
    }
    if (n < 1 || n > kPortCount)
        return false;
    if (!OpenCOM(PortDevice(*ini, n).toLocal8Bit().constData(), static_cast<quint32>(rate)))
        return false;
    openPort_ = n;
    return true;
}

void TForm1::SelectPort(int n)
{
    // The bare title comes first, so a closed or failed port never keeps the old "on COM" text.
    setWindowTitle(ApplicationTitle());
    const bool open = OpenPort(n, baudRate_);
    // The click has already toggled the item, so the marks are set again from the result: choosing
    // the open port's item once more keeps it marked, and a failed port ends unmarked.
    for (QAction *item : ui_->COMSelector->actions())
        item->setChecked(open && Tag(item) == n);
    if (open)
        UpdateCaption();
    else if (n != 0)
        ShowPortNotAvailable(n);
}

void TForm1::UpdateCaption()
{
    setWindowTitle(QStringLiteral("%1 on COM%2 @ %3").arg(ApplicationTitle()).arg(openPort_).arg(baudRate_));
}

void TForm1::ShowPortNotAvailable(int n)
{
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(),
                    QStringLiteral("Port COM%1 is not available.").arg(n), QMessageBox::Ok,
                    isVisible() ? this : nullptr);
    box.setObjectName(QStringLiteral("PortNotAvailable"));
    box.exec();
}

void TForm1::SelectRate(int rate)
{
    // The checks are put right even for the current rate: choosing its item again would clear its mark.
    for (QAction *item : ui_->BaudSelector->actions())
        item->setChecked(Tag(item) == rate);
    if (rate == baudRate_)
        return;
    baudRate_ = rate;
    if (const int port = openPort_; port != 0) {
        // OpenPort leaves an already open port alone, so the new rate takes effect only by closing
        // and opening again. The number is copied first because SelectPort(0) resets openPort_.
        SelectPort(0);
        SelectPort(port);
    }
}

void TForm1::closeEvent(QCloseEvent *event)
{
    Shutdown();
    event->accept();
}

void TForm1::Shutdown()
{
    if (shutDown_)
        return;
    // Set before any message box: its event loop could bring a second close request here.
    shutDown_ = true;
    if (commonPage_) // not yet there when a signal ends the program during start-up
        commonPage_->TakePendingEntry();
    ini->writeInteger(kGeneral, QStringLiteral("Left"), x());
    ini->writeInteger(kGeneral, QStringLiteral("Top"), y());
    // Must be written before SelectPort(0) below clears openPort_. With no port open 0 is stored,
    // and the next start then opens none and shows no message.
    ini->writeInteger(kGeneral, QStringLiteral("COM port"), openPort_);
    ini->writeInteger(kGeneral, QStringLiteral("COM baud rate"), baudRate_);
    SaveGeneralKeys(*ini, image_.general);
    SaveLoopSections(*ini, image_.loops);
    if (!ini->save())
        ShowSettingsNotSaved();
    SelectPort(0);
}

void TForm1::ShowSettingsNotSaved()
{
    // The engineer's entries live only in this file between runs: losing them must not go unnoticed.
    QMessageBox box(QMessageBox::Warning, ApplicationTitle(),
                    QStringLiteral("Файл настроек не записан: %1").arg(QDir::toNativeSeparators(ini->path())),
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("SettingsNotSaved"));
    box.exec();
}
