#include "general/CommonPage.h"

#include "GeneralParams.h"
#include "pages/PageHost.h"
#include "pages/UnseenValues.h"
#include "widgets/FieldExit.h"
#include "widgets/GridCellEditor.h"
#include "widgets/Mnemonic.h"
#include "widgets/StringGrid.h"
#include "ui_CommonPage.h"

#include <QTimer>

#include <algorithm>

namespace {

constexpr int kRowHeight = 20;
constexpr int kEditableColumn = 2; // of the sensor grids; the holiday grid edits column 1
constexpr int kSensorPollingPeriodMs = 1000;
constexpr int kClockTickMs = 1000;

const QString kStartPolling = QStringLiteral("Опрос датчиков");
const QString kStopPolling = QStringLiteral("Закончить опрос");

// Takes a checked value into the image, or shows why it was refused (the image keeps its value).
template <class T> bool Take(const Checked<T> &checked, T &target, PageHost &host)
{
    host.ShowEntryError(checked ? QString() : checked.error);
    if (!checked)
        return false;
    target = *checked.value;
    return true;
}

// Grid rule: an empty answer when taken, else the reason.
template <class T> QString TakeCell(const Checked<T> &checked, T &target)
{
    if (!checked)
        return checked.error;
    target = *checked.value;
    // The empty string is the success signal: the grid rules test isEmpty() before they rewrite
    // the cell and mark the group as entered.
    return {};
}

// Qt counts rows and items in int, the std containers in size_t. There is no range check here, so
// callers must pass 0 or more; -1 would turn into a huge index.
std::size_t Index(int i)
{
    return static_cast<std::size_t>(i);
}

// A sensor grid: a heading row, the sensors' names in the first column and the editable column filled
// from the image; the reading column stays blank until the first read.
void SetupSensorGrid(StringGrid &grid, const QStringList &headings, const std::array<int, 3> &widths,
                     const QStringList &names, const std::function<QString(int)> &editableText)
{
    // One row more than there are sensors: sensor i sits in row i + 1 under the heading, and the
    // cell rules in WireGrids subtract 1 to get back to the index.
    grid.SetSize(3, static_cast<int>(names.size()) + 1);
    grid.SetFixed(1, 1);
    for (int col = 0; col < 3; ++col) {
        grid.SetColWidth(col, widths[Index(col)]);
        grid.SetCells(col, 0, headings[col]);
    }
    grid.SetRowHeights(kRowHeight);
    for (int i = 0; i < names.size(); ++i) {
        grid.SetCells(0, i + 1, names[i]);
        grid.SetCells(kEditableColumn, i + 1, editableText(i));
    }
    // Comes after the headings and cells are set, so that the texts exist by the time the columns
    // are fitted to them.
    grid.WidenColumnsToTexts();
    grid.FitToCells();
}

} // namespace

CommonPage::CommonPage(PageHost &host, ControllerImage &image, QWidget *parent)
    : Page(host, parent), ui_(std::make_unique<Ui::CommonPage>()), data_(image.general),
      provenance_(image.provenance), sensorPollTimer_(new QTimer(this)), clockTimer_(new QTimer(this))
{
    ui_->setupUi(this);
    AddExchangeControls({ui_->btnCommonRD, ui_->btnCommonWR, ui_->btnCorrWR});
    AddPollingButton(ui_->btnSensRead);
    sensorPollTimer_->setObjectName(QStringLiteral("Timer2"));
    sensorPollTimer_->setInterval(kSensorPollingPeriodMs);
    connect(ui_->btnCommonRD, &QPushButton::clicked, this, &CommonPage::ReadGeneral);
    connect(ui_->btnCommonWR, &QPushButton::clicked, this, &CommonPage::WriteGeneral);
    connect(ui_->btnSensRead, &QPushButton::clicked, this, &CommonPage::ToggleSensorPolling);
    connect(ui_->btnCorrWR, &QPushButton::clicked, this, &CommonPage::WriteCorrections);
    connect(sensorPollTimer_, &QTimer::timeout, this, &CommonPage::OnSensorPollTick);
    clockTimer_->setInterval(kClockTickMs);
    connect(clockTimer_, &QTimer::timeout, this, &CommonPage::OnClockTick);
    clockTimer_->start();
    WireFields();
    WireGrids();
}

// Defaulted here and not in the header, because unique_ptr needs the complete Ui::CommonPage to
// delete it and the header only declares that type.
CommonPage::~CommonPage() = default;

// --- Fields. ---

void CommonPage::WireFields()
{
    // Each field is checked as it is left, and also when Enter is pressed in it.
    const auto wire = [this](QLineEdit *field, bool (CommonPage::*exit)()) {
        CheckOnExit(field, [this, exit] { return (this->*exit)(); });
        connect(field, &QLineEdit::returnPressed, this, exit);
    };
    wire(ui_->edSerial, &CommonPage::TakeSerial);
    wire(ui_->edComment, &CommonPage::TakeComment);
    wire(ui_->edPassword, &CommonPage::TakePassword);
    wire(ui_->edNetAddr, &CommonPage::TakeNetAddr);
    wire(ui_->edClock, &CommonPage::TakeTypedClock);
}

bool CommonPage::TakeSerial()
{
    return IdentityEntry(ui_->edSerial, Take(CheckSerial(ui_->edSerial->text()), data_.serialNumber, host_));
}

bool CommonPage::TakeComment()
{
    const bool typed = ui_->edComment->isModified();
    const QString comment = CutComment(ui_->edComment->text());
    if (comment != ui_->edComment->text())
        ui_->edComment->setText(comment);
    data_.comment = comment;
    if (typed)
        provenance_.SetCommentKnown();
    ui_->edComment->setModified(typed);
    return IdentityEntry(ui_->edComment, true);
}

bool CommonPage::TakePassword()
{
    return IdentityEntry(ui_->edPassword, Take(CheckPassword(ui_->edPassword->text()), data_.password, host_));
}

bool CommonPage::TakeNetAddr()
{
    return IdentityEntry(ui_->edNetAddr, Take(CheckNetAddr(ui_->edNetAddr->text()), data_.netAddr, host_));
}

bool CommonPage::IdentityEntry(QLineEdit *field, bool taken)
{
    // Only a typed value counts as entered: passing through a field takes nothing new.
    if (taken && field->isModified()) {
        // One typed field makes the whole identity group count as entered, but only that field
        // loses its not-read mark; the others keep theirs.
        provenance_.MarkEntered({ImageGroup::Identity});
        MarkField(field, false, NotReadReason());
        // Without this, Enter followed by leaving the field would count the same text as entered
        // twice.
        field->setModified(false);
    }
    // Passed through whether or not anything was typed, so a refused text is still reported as
    // refused to RefusedEntry.
    return taken;
}

bool CommonPage::TakeTypedClock()
{
    // Only an edited clock is taken: the field shows the computer's time until a clock is read or
    // typed, and passing through it does not make that moment the controller's clock.
    if (!ui_->edClock->isModified())
        return true;
    const Checked<QDateTime> clock = CheckClock(ui_->edClock->text());
    if (!clock && ui_->cbSystemTime->isChecked())
        ui_->edClock->setText(ClockText(CurrentClock()));
    host_.ShowEntryError(clock ? QString() : clock.error);
    if (!clock)
        return false;
    TakeClock(data_, *clock.value);
    ui_->edClock->setModified(false);
    return true;
}

void CommonPage::OnClockTick()
{
    if (!ui_->edClock->hasFocus() && !ui_->edClock->isModified())
        ShowClock();
}

void CommonPage::ShowClock()
{
    const QDateTime running = RunningClock(data_);
    ui_->edClock->setText(ClockText(running.isValid() ? running : CurrentClock()));
}

void CommonPage::FillFields()
{
    ui_->edSerial->setText(QString::number(data_.serialNumber));
    ui_->stVersion->setText(data_.version);
    ui_->edComment->setText(data_.comment);
    ui_->edPassword->setText(QString::number(data_.password));
    ui_->edNetAddr->setText(QString::number(data_.netAddr));
    ShowClock();
    MarkIdentityFields(provenance_.NotRead({ImageGroup::Identity}) ? 0 : kIdentityItemCount);
}

// --- Grids. ---

void CommonPage::WireGrids()
{
    cellEditor_ = new GridCellEditor(
        ui_->edCommon, [this](const QString &error) { host_.ShowEntryError(error); }, this);
    cellEditor_->Serve(ui_->sgHoliday, 1, [this](int col, int row, const QString &text) {
        const QString error = TakeCell(CheckHoliday(text), data_.holidays[Index(row)]);
        if (error.isEmpty()) {
            ui_->sgHoliday->SetCells(col, row, HolidayText(data_.holidays[Index(row)]));
            provenance_.MarkEntered({ImageGroup::Holidays});
        }
        return error;
    });
    cellEditor_->Serve(ui_->sgThermo, kEditableColumn, [this](int col, int row, const QString &text) {
        std::int16_t &correction = data_.thermoCorr[Index(row - 1)];
        const QString error = TakeCell(CheckCorrection(text), correction);
        if (error.isEmpty()) {
            ui_->sgThermo->SetCells(col, row, CorrectionText(correction));
            provenance_.MarkEntered({ImageGroup::Corrections});
        }
        return error;
    });
    cellEditor_->Serve(ui_->sgFlow, kEditableColumn, [this](int col, int row, const QString &text) {
        std::uint16_t &scale = data_.flowScale[Index(row - 1)];
        const QString error = TakeCell(CheckScale(text), scale);
        if (error.isEmpty()) {
            ui_->sgFlow->SetCells(col, row, ScaleText(scale));
            provenance_.MarkEntered({ImageGroup::Corrections});
        }
        return error;
    });
}

void CommonPage::SetupGrids()
{
    StringGrid &holidays = *ui_->sgHoliday;
    holidays.SetSize(2, kHolidayCount);
    // One fixed column for the names and no fixed row: the rows start at 0, unlike those of the
    // sensor grids.
    holidays.SetFixed(1, 0);
    holidays.SetColWidth(0, 64);
    holidays.SetColWidth(1, 66);
    holidays.SetRowHeights(kRowHeight);
    for (int row = 0; row < kHolidayCount; ++row)
        holidays.SetCells(0, row, QStringLiteral("Дата ") + QString::number(row + 1));
    ShowHolidays();
    holidays.WidenColumnsToTexts();
    holidays.FitToCells();

    QStringList thermoNames;
    for (int i = 0; i < kThermoCount; ++i)
        thermoNames << ThermoName(i);
    SetupSensorGrid(*ui_->sgThermo,
                    {QStringLiteral("Датчик"), QStringLiteral("Температура"), QStringLiteral("Коррекция")},
                    {80, 90, 82}, thermoNames,
                    [this](int i) { return CorrectionText(data_.thermoCorr[Index(i)]); });
    QStringList flowNames;
    for (int i = 0; i < kFlowCount; ++i)
        flowNames << QStringLiteral("Контур ") + QString::number(i + 1);
    SetupSensorGrid(*ui_->sgFlow,
                    {QStringLiteral("Датчик"), QStringLiteral("Расход,м3/час"), QStringLiteral("Имп/литр")},
                    {74, 84, 64}, flowNames, [this](int i) { return ScaleText(data_.flowScale[Index(i)]); });
    // Both sensor grids take their marks from the one group. The row ranges are half-open, so 1 to
    // kThermoCount + 1 covers the sensor rows and leaves out the heading.
    const bool notRead = provenance_.NotRead({ImageGroup::Corrections});
    MarkCells(ui_->sgThermo, kEditableColumn, 1, kThermoCount + 1, notRead, NotReadReason());
    MarkCells(ui_->sgFlow, kEditableColumn, 1, kFlowCount + 1, notRead, NotReadReason());
}

void CommonPage::ShowHolidays()
{
    for (int row = 0; row < kHolidayCount; ++row)
        ui_->sgHoliday->SetCells(1, row, HolidayText(data_.holidays[Index(row)]));
}

void CommonPage::ShowThermo(int taken, bool withCorrections)
{
    // Only the first taken sensors were refreshed. The rows after them keep their earlier text,
    // and MarkSensorsRead marks them as not current.
    for (int i = 0; i < taken; ++i) {
        ui_->sgThermo->SetCells(1, i + 1,
                                TemperatureText(data_.thermoTemp[Index(i)], data_.thermoStatus[Index(i)]));
        if (withCorrections)
            ui_->sgThermo->SetCells(kEditableColumn, i + 1, CorrectionText(data_.thermoCorr[Index(i)]));
    }
}

void CommonPage::ShowFlows(int taken, bool withCorrections)
{
    // As in ShowThermo, a taken of 0 leaves the whole grid as it was.
    for (int i = 0; i < taken; ++i) {
        ui_->sgFlow->SetCells(1, i + 1, FlowText(data_.flow[Index(i)]));
        if (withCorrections)
            ui_->sgFlow->SetCells(kEditableColumn, i + 1, ScaleText(data_.flowScale[Index(i)]));
    }
}

// --- Buttons and polling. ---

void CommonPage::ReadGeneral()
{
    RunExchange([this] {
        ui_->sgHoliday->ClearColumn(1);
        const TransferResult holidays = ReadHolidays(host_.Line(), data_);
        if (!holidays.ok) {
            // Nothing of the identity was asked for: every field keeps an earlier value.
            provenance_.MarkReadFailed({ImageGroup::Holidays});
            provenance_.MarkReadFailed({ImageGroup::Identity});
            MarkIdentityFields(0);
            host_.SetStatus(holidays.text);
            return;
        }
        provenance_.MarkRead({ImageGroup::Holidays});
        ShowHolidays();

        const IdentityReadResult identity = ReadIdentity(host_.Line(), data_);
        if (identity.taken > kItemSerial)
            provenance_.SetConnectedSerial(data_.serialNumber);
        if (identity.taken > kItemComment)
            provenance_.SetCommentKnown();
        if (identity.ok)
            provenance_.MarkRead({ImageGroup::Identity});
        else
            provenance_.MarkReadFailed({ImageGroup::Identity});
        if (identity.refreshPage)
            FillFields();
        // A clock that was no date leaves the whole page as it was. The status keeps the failed step's
        // own text; the fields show what it did not refresh.
        const int shown = identity.refreshPage ? identity.taken : 0;
        MarkIdentityFields(shown);
        host_.SetStatus(identity.text);
    });
}

// MarkIdentityFields compares a field's position in this list with the number of items read, so a
// field out of place would get its neighbour's mark.
QList<QWidget *> CommonPage::IdentityFields() const
{
    // In the order the items are read.
    return {ui_->edSerial, ui_->stVersion, ui_->edComment, ui_->edPassword, ui_->edNetAddr, ui_->edClock};
}

void CommonPage::MarkIdentityFields(int taken)
{
    const QList<QWidget *> fields = IdentityFields();
    for (int item = 0; item < fields.size(); ++item)
        MarkField(fields[item], item >= taken, NotReadReason());
}

bool CommonPage::RefusedEntry(const std::vector<QLineEdit *> &fields, const std::vector<StringGrid *> &grids)
{
    // A write never sends an earlier value while a field shows one that was refused: the field's
    // message stands instead, and the field has the focus.
    const std::pair<QLineEdit *, bool (CommonPage::*)()> exits[] = {
        {ui_->edSerial, &CommonPage::TakeSerial},     {ui_->edComment, &CommonPage::TakeComment},
        {ui_->edPassword, &CommonPage::TakePassword}, {ui_->edNetAddr, &CommonPage::TakeNetAddr},
        {ui_->edClock, &CommonPage::TakeTypedClock},
    };
    for (const auto &[field, exit] : exits)
        if (std::find(fields.begin(), fields.end(), field) != fields.end() && !(this->*exit)()) {
            field->setFocus();
            return true;
        }
    const auto &editing = cellEditor_->Editing();
    return editing && std::find(grids.begin(), grids.end(), editing->grid) != grids.end() &&
           !cellEditor_->Finish();
}

void CommonPage::WriteGeneral()
{
    if (host_.ExchangeBusy() ||
        RefusedEntry({ui_->edSerial, ui_->edComment, ui_->edPassword, ui_->edNetAddr, ui_->edClock},
                     {ui_->sgHoliday}))
        return;
    const std::vector<GroupId> groups{{ImageGroup::Holidays}, {ImageGroup::Identity}};
    const std::vector<GroupId> toWrite = GroupsToWrite(host_, provenance_, groups);
    const QString note = NotWrittenNote(groups, toWrite);
    RunExchange([&] {
        QString outcome;
        if (Contains(toWrite, {ImageGroup::Holidays})) {
            const TransferResult holidays = WriteHolidays(host_.Line(), data_);
            host_.SetStatus(holidays.text);
            if (!holidays.ok)
                return;
            outcome = holidays.text;
        }
        if (Contains(toWrite, {ImageGroup::Identity})) {
            if (ui_->cbSystemTime->isChecked())
                TakeClock(data_, CurrentClock());
            // An empty comment that nobody read or typed would wipe the controller's.
            const bool withComment = provenance_.CommentKnown() || !data_.comment.isEmpty();
            outcome = WriteIdentity(host_.Line(), data_, CurrentClock(), withComment).text;
            OnClockTick(); // the clock as sent
        }
        host_.SetStatus(WithNotWrittenNote(outcome, note));
    });
}

void CommonPage::ToggleSensorPolling()
{
    // "Закончить опрос" is taken at once, also in the middle of a tick: the tick ends after its
    // exchange in progress.
    if (sensorPollTimer_->isActive()) {
        StopSensorPolling();
        return;
    }
    // While another operation holds the line the button does nothing.
    RunExchange([this] {
        if (!ReadAllSensors(true)) {
            ui_->btnSensRead->setText(WithMnemonic(kStartPolling, u'о'));
            return;
        }
        sensorPollTimer_->setInterval(kSensorPollingPeriodMs);
        sensorPollTimer_->start();
        ui_->btnSensRead->setText(WithMnemonic(kStopPolling, u'о'));
    });
}

void CommonPage::OnSensorPollTick()
{
    RunPoll([this] {
        // Without corrections, so that corrections being edited are not overwritten.
        if (!ReadAllSensors(false) && !host_.ExchangeStopped())
            StopSensorPolling();
    });
}

void CommonPage::WriteCorrections()
{
    if (host_.ExchangeBusy() || RefusedEntry({}, {ui_->sgThermo, ui_->sgFlow}))
        return;
    const std::vector<GroupId> groups{{ImageGroup::Corrections}};
    if (GroupsToWrite(host_, provenance_, groups).empty()) {
        host_.SetStatus(NotWrittenNote(groups, {}));
        return;
    }
    RunExchange([this] { host_.SetStatus(WriteAllCorrections(host_.Line(), data_).text); });
}

bool CommonPage::ReadAllSensors(bool withCorrections)
{
    // A poll stopped half-way shows what it took and says nothing of the rest.
    const SensorReadResult thermo = ReadThermo(host_.Line(), data_, withCorrections);
    ShowThermo(thermo.taken, withCorrections);
    if (host_.ExchangeStopped())
        return false;
    host_.SetStatus(thermo.text);
    const SensorReadResult flows =
        thermo.ok ? ReadFlows(host_.Line(), data_, withCorrections) : SensorReadResult{};
    if (host_.ExchangeStopped()) {
        ShowFlows(flows.taken, withCorrections);
        return false;
    }
    if (thermo.ok) {
        ShowFlows(flows.taken, withCorrections);
        host_.SetStatus(flows.text);
    }
    MarkSensorsRead(thermo.taken, flows.taken, withCorrections);
    return flows.ok;
}

// Splits each grid at the last fresh row. With thermoTaken at 2, rows 1 and 2 lose their mark and
// rows 3 to kThermoCount get it; when all were taken, the range to mark is empty.
void CommonPage::MarkSensorsRead(int thermoTaken, int flowsTaken, bool withCorrections)
{
    // Readings a failed read did not refresh are old, and so are the corrections of a read with them.
    MarkCells(ui_->sgThermo, 1, thermoTaken + 1, kThermoCount + 1, true, NotCurrentReason());
    MarkCells(ui_->sgThermo, 1, 1, thermoTaken + 1, false, NotCurrentReason());
    MarkCells(ui_->sgFlow, 1, flowsTaken + 1, kFlowCount + 1, true, NotCurrentReason());
    MarkCells(ui_->sgFlow, 1, 1, flowsTaken + 1, false, NotCurrentReason());
    // A polling read leaves the marks and the provenance of the corrections untouched.
    if (!withCorrections)
        return;
    // Both grids must be complete, because the corrections are tracked as one group; a single
    // missing sensor makes the whole group count as not read.
    const bool all = thermoTaken == kThermoCount && flowsTaken == kFlowCount;
    if (all)
        provenance_.MarkRead({ImageGroup::Corrections});
    else
        provenance_.MarkReadFailed({ImageGroup::Corrections});
    MarkCells(ui_->sgThermo, kEditableColumn, thermoTaken + 1, kThermoCount + 1, true, NotReadReason());
    MarkCells(ui_->sgThermo, kEditableColumn, 1, thermoTaken + 1, false, NotReadReason());
    MarkCells(ui_->sgFlow, kEditableColumn, flowsTaken + 1, kFlowCount + 1, true, NotReadReason());
    MarkCells(ui_->sgFlow, kEditableColumn, 1, flowsTaken + 1, false, NotReadReason());
}

void CommonPage::StopSensorPolling()
{
    PausePolling();
    ui_->btnSensRead->setText(WithMnemonic(kStartPolling, u'о'));
}

void CommonPage::PausePolling()
{
    sensorPollTimer_->stop();
    host_.StopPolls();
}

void CommonPage::TakePendingEntry()
{
    cellEditor_->Finish();
    const QWidget *focused = window()->focusWidget();
    const std::pair<QWidget *, bool (CommonPage::*)()> fields[] = {
        {ui_->edSerial, &CommonPage::TakeSerial},     {ui_->edComment, &CommonPage::TakeComment},
        {ui_->edPassword, &CommonPage::TakePassword}, {ui_->edNetAddr, &CommonPage::TakeNetAddr},
        {ui_->edClock, &CommonPage::TakeTypedClock},
    };
    for (const auto &[field, exit] : fields)
        if (field == focused)
            (this->*exit)();
}

void CommonPage::DropPendingEntry()
{
    cellEditor_->Close();
}

void CommonPage::SetExchangeControlsEnabled(bool enabled)
{
    // Enabling again does not restart the timer; polling resumes only by a click.
    if (!enabled)
        PausePolling();
    Page::SetExchangeControlsEnabled(enabled);
}

// Both calls fill from data_, so text that was typed but not yet taken is overwritten.
void CommonPage::Refill()
{
    SetupGrids();
    FillFields();
}
