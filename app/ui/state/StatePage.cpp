/*
 * Builds one loop's state page and keeps track of whether the loop is driven by hand. The
 * constructor makes only the archive object and the connections; the widgets come later in
 * CreateControls, which hands them to polling and to the archive. Button presses run as exchanges
 * through the host, and their results go to the status text and the hand-control state. That state
 * has two sources, the commands that succeeded here and the controller's answer in a state read,
 * and HandStateChanged goes out only when the combined result changes.
 */
#include "state/StatePage.h"

#include "StoredArchiveRead.h"
#include "pages/PageHost.h"
#include "state/StatePolling.h"
#include "state/archive/ArchiveChartView.h"
#include "state/archive/ArchiveExporter.h"
#include "state/archive/ArchiveTableView.h"
#include "state/archive/StateArchive.h"
#include "widgets/Mnemonic.h"
#include "ui_StatePage.h"

#include <QGridLayout>
#include <QLabel>

#include <algorithm>
#include <array>

namespace {

// The form's controls that carry the loop in their name.
constexpr LoopControlName kControls[] = {
    {"sgState", LoopNumbering::Appended},           {"btnPollingState", LoopNumbering::Appended},
    {"sgArchState", LoopNumbering::Appended},       {"sgArch", LoopNumbering::Appended},
    {"btnGetStateArch", LoopNumbering::Appended},   {"btnGetArch", LoopNumbering::Appended},
    {"btnClrArch", LoopNumbering::Appended},        {"btnExportArch", LoopNumbering::Appended},
    {"tabArch", LoopNumbering::Appended},           {"chartArch", LoopNumbering::Appended},
    {"lstChartChannels", LoopNumbering::Appended},  {"btnSaveChart", LoopNumbering::Appended},
    {"btnChartFullRange", LoopNumbering::Appended},
};

// The heading of each actuator's column of manual buttons.
QString ActuatorHeading(Actuator actuator)
{
    switch (actuator) {
    case Actuator::Valve: return QStringLiteral("Привод");
    case Actuator::Relay: return QStringLiteral("Основное реле");
    case Actuator::Alter: break;
    }
    // Shared by Alter and by a value outside the enum, so every path returns a heading.
    return QStringLiteral("Реле Попеременная работа");
}

constexpr int kAutoRow = 4; // below the longest column (heading and three valve buttons)

} // namespace

// The loop counts from 0 and indexes the image's archives directly, so it must be in range; loop 0
// is captioned as 1. No widgets exist yet and ui_ is null until CreateControls.
StatePage::StatePage(int loop, PageHost &host, ControllerImage &image, StatePolling &polling,
                     ArchiveExporter &exporter, IniFile &settings, QWidget *parent)
    : LoopBoundPage(loop, QStringLiteral("Состояние контура %1").arg(loop + 1), host, parent),
      manual_(image.manual), polling_(polling), exporter_(exporter), settings_(settings),
      archive_(new StateArchive(loop, host, image.archives[static_cast<std::size_t>(loop)],
                                ArchiveStoreFolder(settings), this))
{
    // Names the page alone; the controls get their names in CreateControls, after setupUi has made
    // them.
    NameForLoop("TabState", {});
    connect(archive_, &StateArchive::ReadRunning, this, &Page::ReadRunning);
    // Connected here rather than with the controls, so a read's answer counts even before the page
    // has its widgets.
    connect(&polling_, &StatePolling::ManualControlRead, this, &StatePage::TakeManualControlRead);
}

// Defined here, where Ui::StatePage is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
StatePage::~StatePage() = default;

void StatePage::CreateControls()
{
    const int loop = LoopIndex();
    ui_ = std::make_unique<Ui::StatePage>();
    ui_->setupUi(this);
    NameForLoop("TabState", kControls);
    ui_->lblArch->setText(QStringLiteral("Архив контура %1").arg(loop + 1));
    // Takes the label's text, so it has to follow the line that puts the loop number into it.
    ui_->sgArch->setAccessibleName(ui_->lblArch->text());
    ui_->tabArch->setAccessibleName(ui_->lblArch->text());
    ui_->chartArch->SetLoop(loop);
    ui_->chartArch->SetViewAccessibleName(QStringLiteral("График архива контура %1").arg(loop + 1));
    ui_->sgState->setAccessibleName(Caption());

    // Polling captions the grid at once for the kind it last remembered for this tag, so a kind
    // set before these controls existed is not lost.
    polling_.AddStateGrid(loop, ui_->sgState, ui_->btnPollingState);
    connect(ui_->btnPollingState, &QPushButton::clicked, this, &StatePage::TogglePolling);
    AddExchangeControls({ui_->btnGetStateArch, ui_->btnGetArch, ui_->btnClrArch});
    AddPollingButton(ui_->btnPollingState);
    CreateManualButtons();
    archive_->TakeControls({ui_->sgArchState, ui_->sgArch, ui_->btnGetStateArch, ui_->btnGetArch,
                            ui_->btnClrArch, ui_->btnExportArch, ui_->chartArch});
    ui_->chartArch->SetSettings(&settings_); // keeps the folder of the pictures saved
    connect(ui_->btnExportArch, &QPushButton::clicked, this,
            [this] { exporter_.OnExportDataArchive(LoopIndex()); });
}

namespace {

// Mnemonic letters of the hand-control buttons, apart from each other and the page's other buttons:
// by ManualButton, and the "Вкл.автомат" button by actuator.
constexpr std::array<char16_t, 7> kManualKeys{u'ы', u'з', u'с', u'ю', u'ч', u'и', u'т'};
constexpr std::array<char16_t, 3> kAutoKeys{u'м', u'к', u'л'};

} // namespace

// Lays out one column per actuator, using the enum value as the column number: the heading in row
// 0, the table's buttons below it and the automatic button in kAutoRow. The grid layout has to be
// set on grpManual first, because AddManualButton fetches it from there.
void StatePage::CreateManualButtons()
{
    auto *grid = new QGridLayout(ui_->grpManual);
    for (const Actuator actuator : {Actuator::Valve, Actuator::Relay, Actuator::Alter}) {
        auto *heading = new QLabel(ActuatorHeading(actuator), ui_->grpManual);
        heading->setAlignment(Qt::AlignCenter);
        grid->addWidget(heading, 0, static_cast<int>(actuator));
    }
    std::array<int, 3> rows{1, 1, 1}; // the next free row of each column
    for (const ManualButtonInfo &info : ManualButtons()) {
        const int column = static_cast<int>(info.actuator);
        // The button takes its column's current row and then moves it on. Three buttons use rows
        // 1, 2 and 3 and leave row 4 for the automatic one; a fourth in a column would land on
        // that same cell, so kAutoRow must grow with the table.
        QPushButton *button = AddManualButton(QLatin1String(info.name) + QString::number(LoopIndex() + 1),
                                              QString::fromUtf8(info.caption), info.actuator,
                                              rows[static_cast<std::size_t>(column)]++);
        // Added only now, so the accessible name built in AddManualButton holds the plain caption.
        // The key array is indexed by the button's enum value and must keep that order.
        button->setText(WithMnemonic(button->text(), kManualKeys[static_cast<std::size_t>(info.button)]));
        button->setProperty("tag", LoopIndex());
        connect(button, &QPushButton::clicked, this,
                [this, which = info.button] { SendManualCommand(which); });
    }
    for (const Actuator actuator : {Actuator::Valve, Actuator::Relay, Actuator::Alter}) {
        // Packs loop and actuator into one number: loop 1 with actuator value 2 gives 5, and
        // ReturnToAutomatic gets the actuator back as 5 % 3 = 2.
        const int tag = LoopIndex() * 3 + static_cast<int>(actuator);
        QPushButton *button =
            AddManualButton(AutoButtonName(tag), QStringLiteral("Вкл.автомат"), actuator, kAutoRow);
        button->setText(WithMnemonic(button->text(), kAutoKeys[static_cast<std::size_t>(actuator)]));
        button->setProperty("tag", tag);
        connect(button, &QPushButton::clicked, this, [this, tag] { ReturnToAutomatic(tag); });
    }
}

QPushButton *StatePage::AddManualButton(const QString &name, const QString &caption, Actuator actuator,
                                        int row)
{
    auto *button = new QPushButton(caption, ui_->grpManual);
    button->setObjectName(name);
    // "Включить" and "Вкл.автомат" stand in more than one column: the name says which actuator.
    button->setAccessibleName(ActuatorHeading(actuator) + QStringLiteral(": ") + caption);
    // The cast is unchecked and relies on CreateManualButtons having given the group a
    // QGridLayout.
    static_cast<QGridLayout *>(ui_->grpManual->layout())->addWidget(button, row, static_cast<int>(actuator));
    AddExchangeControls({button});
    return button;
}

// Stopping needs no exchange: it stops the timer and tells the host to end polls, so it must not
// wait for the line. Starting reads the state straight away and therefore has to run as an
// exchange. The loop's number serves both as the grid's tag and as the loop to poll.
void StatePage::TogglePolling()
{
    if (polling_.IsOn()) { // taken at once, also in the middle of a tick
        polling_.StopFromButton(LoopIndex());
        return;
    }
    RunExchange([this] { polling_.Toggle(LoopIndex(), static_cast<std::uint8_t>(LoopIndex())); });
}

void StatePage::SendManualCommand(ManualButton button)
{
    RunExchange([&] {
        ShowManualCommand(PressManualButton(host_.Line(), button, LoopIndex(), manual_),
                          ManualButtonOf(button).actuator, true);
    });
}

void StatePage::ReturnToAutomatic(int tag)
{
    RunExchange([&] {
        ShowManualCommand(SwitchToAutomatic(host_.Line(), tag, manual_), static_cast<Actuator>(tag % 3), false);
    });
}

// The text is shown on success and failure alike, but a failed command leaves the hand-control
// state as it was.
void StatePage::ShowManualCommand(const TransferResult &result, Actuator actuator, bool byHand)
{
    host_.SetStatus(result.text);
    if (result.ok)
        SetHandDriven(actuator, byHand);
}

// Either source is enough: an actuator switched by hand from this page, or the last state read.
bool StatePage::UnderManualControl() const
{
    return manualRead_ || std::find(handDriven_.begin(), handDriven_.end(), true) != handDriven_.end();
}

// Handing back one of two driven actuators keeps the loop manual. Handing back the last one also
// drops manualRead_, which would otherwise hold the mark until the next read. The same happens
// when only manualRead_ was set and any one actuator is returned.
void StatePage::SetHandDriven(Actuator actuator, bool byHand)
{
    const bool before = UnderManualControl();
    handDriven_[static_cast<std::size_t>(actuator)] = byHand;
    if (std::find(handDriven_.begin(), handDriven_.end(), true) == handDriven_.end())
        manualRead_ = false; // every actuator handed back: the next read tells again
    if (UnderManualControl() != before)
        emit HandStateChanged();
}

// Polling sends this signal for whichever loop was read, so other loops' answers are dropped. An
// answer of automatic clears every actuator, whatever was sent before. An answer of manual sets
// only the flag, since it does not say which actuator is meant.
void StatePage::TakeManualControlRead(int loop, bool manual)
{
    if (loop != LoopIndex())
        return;
    const bool before = UnderManualControl();
    manualRead_ = manual;
    if (!manual)
        handDriven_.fill(false);
    if (UnderManualControl() != before)
        emit HandStateChanged();
}

QString StatePage::HandMark() const
{
    return UnderManualControl() ? QStringLiteral(" [ручное]") : QString();
}

QString StatePage::HandNote() const
{
    return UnderManualControl() ? QStringLiteral("Ручное управление: контур %1").arg(LoopIndex() + 1)
                                : QString();
}

// Works before the page has controls too, because archive_ is made in the constructor.
void StatePage::CancelRead()
{
    archive_->CancelRead();
}

void StatePage::StopRead()
{
    archive_->StopRead();
}

// Call only after CreateControls, since ui_ is dereferenced without a check.
StringGrid *StatePage::StateGrid() const
{
    return ui_->sgState;
}
