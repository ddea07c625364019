/*
 * Asks for a line address, a link delay or a controller found on the line, and keeps the answer
 * for the caller to fetch once exec() has returned Accepted. The first two dialogs wrap a spin box
 * whose range bounds the value, and change nothing on the line themselves. The scan dialog runs
 * ScanLine in a worker thread that posts its progress and finds to the dialog's thread, while the
 * full result stays in result_ until the worker has ended. Whether the scan dialog is accepted or
 * rejected, the worker is over first, so the line is free for its next user.
 */
#include "line/LineDialogs.h"

#include "ExchangeWording.h"
#include "SerialLine.h"
#include "Wake.h"
#include "widgets/Mnemonic.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

namespace {

// "OK" and "Отмена" under a dialog that edits one value.
QDialogButtonBox *OkCancelButtons(QDialog *dialog, const QString &name)
{
    // The button box only emits accepted and rejected; the two connections below are what closes
    // the dialog with the matching result. The dialog owns the box.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->setObjectName(name);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace

LineAddressDialog::LineAddressDialog(int address, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgLineAddress"));
    setWindowTitle(QStringLiteral("Адрес на линии"));
    address_ = new QSpinBox(this);
    address_->setObjectName(QStringLiteral("spnLineAddress"));
    address_->setAccessibleName(QStringLiteral("Адрес на линии"));
    // The range comes before the value: a new QSpinBox ends at 99, so setValue(120) on it would be
    // cut to 99.
    address_->setRange(0, kHighestLineAddress);
    address_->setValue(address);
    // Shown in place of the number at the minimum, 0; value() still returns 0 then.
    address_->setSpecialValueText(QStringLiteral("0 (без адреса)"));
    auto *buttons = OkCancelButtons(this, QStringLiteral("bbLineAddress"));
    auto *form = new QFormLayout(this);
    form->addRow(QStringLiteral("Адрес на линии:"), address_);
    form->addRow(new QLabel(QStringLiteral("0 - один регулятор на линии, запросы без адреса."), this));
    form->addRow(buttons);
}

int LineAddressDialog::Address() const
{
    return address_->value();
}

LinkDelayDialog::LinkDelayDialog(const QString &port, int delayMs, int suggestedMs, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgLinkDelay"));
    setWindowTitle(QStringLiteral("Задержка линии"));
    delay_ = new QSpinBox(this);
    delay_->setObjectName(QStringLiteral("spnLinkDelay"));
    delay_->setAccessibleName(QStringLiteral("Задержка линии, мс"));
    delay_->setRange(0, kMostLinkDelayMs);
    // The step is for the arrows; a value typed between two steps is kept.
    delay_->setSingleStep(50);
    delay_->setSuffix(QStringLiteral(" мс"));
    delay_->setValue(delayMs);
    auto *buttons = OkCancelButtons(this, QStringLiteral("bbLinkDelay"));
    // A label passes its mnemonic key on to its buddy, so the shortcut reaches the spin box only
    // through setBuddy below.
    auto *label = new QLabel(WithMnemonic(QStringLiteral("Задержка линии %1:").arg(port), u'з'), this);
    label->setBuddy(delay_);
    auto *form = new QFormLayout(this);
    form->addRow(label, delay_);
    form->addRow(new QLabel(QStringLiteral("Добавляется к ожиданию каждого ответа: для связи через\n"
                                           "сотовый роутер, VPN или загруженный шлюз. 0 - без задержки."),
                            this));
    // Zero means that there is no delay to suggest, and the button is left out. A click only fills
    // the spin box, which cuts the figure to its range; OK is still needed to take it.
    if (suggestedMs > 0) {
        auto *offer = new QPushButton(
            WithMnemonic(QStringLiteral("Предложить %1 мс").arg(QLocale().toString(suggestedMs)), u'п'), this);
        offer->setObjectName(QStringLiteral("btnLinkDelaySuggested"));
        offer->setToolTip(QStringLiteral("Поздний ответ регулятора показал, сколько идет связь"));
        connect(offer, &QPushButton::clicked, this, [this, suggestedMs] { delay_->setValue(suggestedMs); });
        form->addRow(offer);
    }
    form->addRow(buttons);
}

int LinkDelayDialog::Delay() const
{
    return delay_->value();
}

ControllerScanDialog::ControllerScanDialog(SerialLine &line, QWidget *parent) : QDialog(parent), line_(line)
{
    setObjectName(QStringLiteral("dlgControllerScan"));
    setWindowTitle(QStringLiteral("Поиск регуляторов"));
    table_ = new QTableWidget(0, 3, this);
    table_->setObjectName(QStringLiteral("tblControllers"));
    table_->setAccessibleName(QStringLiteral("Найденные регуляторы"));
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("Адрес"), QStringLiteral("Серийный номер"), QStringLiteral("Версия")});
    // The address and the serial number as wide as their captions and values; the version takes the rest.
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("pbScan"));
    progress_->setAccessibleName(QStringLiteral("Ход поиска"));
    progress_->setRange(0, kHighestLineAddress);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("lblScan"));
    status_->setAccessibleName(QStringLiteral("Состояние поиска"));
    cancel_ = new QPushButton(WithMnemonic(QStringLiteral("Прервать"), u'п'), this);
    cancel_->setObjectName(QStringLiteral("btnScanCancel"));
    choose_ = new QPushButton(WithMnemonic(QStringLiteral("Выбрать"), u'в'), this);
    choose_->setObjectName(QStringLiteral("btnScanChoose"));
    // Stays off until Finished has the result, since Choose takes the address from there and not
    // from the table.
    choose_->setEnabled(false);
    auto *close = new QPushButton(WithMnemonic(QStringLiteral("Закрыть"), u'з'), this);
    close->setObjectName(QStringLiteral("btnScanClose"));
    // Only raises the flag: the dialog stays open, and once ScanLine has heeded it Finished
    // reports what was found so far.
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelFlag_ = true; });
    connect(choose_, &QPushButton::clicked, this, &ControllerScanDialog::Choose);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(table_, &QTableWidget::cellDoubleClicked, this, &ControllerScanDialog::Choose);
    auto *buttons = new QDialogButtonBox(this);
    // The buttons act through their own clicked connections above; the roles only place them in
    // the box.
    buttons->addButton(cancel_, QDialogButtonBox::ActionRole);
    buttons->addButton(choose_, QDialogButtonBox::AcceptRole);
    buttons->addButton(close, QDialogButtonBox::RejectRole);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addWidget(progress_);
    layout->addWidget(status_);
    layout->addWidget(buttons);
    resize(480, 320);
}

// The worker writes to result_ and calls back into this dialog, so it must have ended before the
// members go.
ControllerScanDialog::~ControllerScanDialog()
{
    StopScan();
}

// A dialog can be shown again, for example after being minimized; the worker_ test keeps that from
// starting a second scan beside the first.
void ControllerScanDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!worker_)
        Start();
}

void ControllerScanDialog::reject()
{
    StopScan(); // the line is free again before the window goes on polling
    QDialog::reject();
}

void ControllerScanDialog::Start()
{
    status_->setText(QStringLiteral("Поиск регуляторов…"));
    // The scan runs beside the window; its news comes back queued to this thread.
    worker_ = QThread::create([this] {
        // This runs in the worker thread, where widgets may not be touched: the address and the
        // find are copied into calls queued to the dialog's thread.
        result_ = ScanLine(
            line_, cancelFlag_,
            [this](int address) {
                QMetaObject::invokeMethod(this, [this, address] { Progress(address); }, Qt::QueuedConnection);
            },
            [this](const FoundController &found) {
                QMetaObject::invokeMethod(this, [this, found] { AddFound(found); }, Qt::QueuedConnection);
            });
    });
    // Connected before start() so that a very short scan cannot finish unheard. The slot is queued
    // behind the news the worker has already posted, so Finished runs after the last queued
    // AddFound.
    connect(worker_, &QThread::finished, this, &ControllerScanDialog::Finished);
    worker_->start();
}

void ControllerScanDialog::Progress(int address)
{
    progress_->setValue(address);
}

void ControllerScanDialog::AddFound(const FoundController &controller)
{
    const int row = table_->rowCount();
    table_->insertRow(row);
    // Numbers as the engineer reads them; an address is a small count, a serial number a name.
    table_->setItem(row, 0, new QTableWidgetItem(QLocale().toString(controller.address)));
    // Without the digit groups a locale may put in: 12345, not 12 345.
    table_->setItem(row, 1, new QTableWidgetItem(QString::number(controller.serialNumber)));
    table_->setItem(row, 2, new QTableWidgetItem(controller.version));
    // The first find is selected at once, so "Выбрать" has a row to take without a click.
    if (row == 0)
        table_->selectRow(0);
}

void ControllerScanDialog::Finished()
{
    // A scan cut short keeps the bar at the last address asked.
    if (!result_.cancelled)
        progress_->setValue(kHighestLineAddress);
    cancel_->setEnabled(false);
    // The rows came as the controllers answered; the result is the list that holds.
    const int found = static_cast<int>(result_.found.size());
    // Table rows and result_.found must keep the same order, as Choose uses the row number as its
    // index. With 3 found and 2 rows shown, this adds found[2].
    while (table_->rowCount() < found)
        AddFound(result_.found[static_cast<std::size_t>(table_->rowCount())]);
    choose_->setEnabled(found > 0);
    const QString count = QStringLiteral("Найдено регуляторов: %1").arg(QLocale().toString(found));
    // A lost or busy line outranks a cancelled scan in the message, and busy outranks lost.
    if (result_.lineLost || result_.lineBusy)
        status_->setText(QStringLiteral("Поиск прерван: %1")
                             .arg(result_.lineBusy ? BusyLineText() : line_.FailureReason()));
    else
        status_->setText(result_.cancelled ? QStringLiteral("Поиск прерван. %1").arg(count) : count);
}

// Reached by a double click too, which can come while the scan runs; result_ still belongs to the
// worker then, so such a click is ignored, as is one without a current row.
void ControllerScanDialog::Choose()
{
    const int row = table_->currentRow();
    if (row < 0 || row >= static_cast<int>(result_.found.size()) || (worker_ && worker_->isRunning()))
        return;
    chosen_ = result_.found[static_cast<std::size_t>(row)].address;
    accept();
}

// Blocks until the worker is done and only then deletes it, as a running QThread may not be
// destroyed. With worker_ back at null, a second call (from the destructor after reject) returns
// at once.
void ControllerScanDialog::StopScan()
{
    if (!worker_)
        return;
    cancelFlag_ = true;
    worker_->wait(); // at most one address's exchanges
    delete worker_;
    worker_ = nullptr;
}
