/*
 * Records the exchanges of a serial line while the dock is open and shows, copies and saves them.
 * The line reports to log_ as its observer; a timer has the model take in what the log gained, and
 * the table shows the model's rows. The dock's view action drives it all: its toggled signal
 * attaches or detaches the observer, runs or stops the timer, and places the window. Copying takes
 * the selected rows through the model, while saving writes the log itself.
 */
#include "traffic/TrafficDock.h"

#include "SerialLine.h"
#include "SettingsKeys.h"
#include "traffic/TrafficModel.h"
#include "ui_TrafficDock.h"
#include "widgets/FileFolders.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <set>

namespace {

// Often enough to look live, seldom enough that a fast archive read costs the window little.
constexpr int kRefreshMs = 200;

} // namespace

TrafficDock::TrafficDock(SerialLine &line, QWidget *parent)
    : QDockWidget(parent), ui_(std::make_unique<Ui::TrafficDock>()), line_(line)
{
    ui_->setupUi(this);
    model_ = new TrafficModel(log_, this);
    ui_->tvTraffic->setModel(model_);
    ui_->tvTraffic->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    ui_->tvTraffic->verticalHeader()->setDefaultSectionSize(ui_->tvTraffic->fontMetrics().height() + 4);
    // Needs the model already set on the view, because the header texts are measured through
    // view.model().
    SetColumnWidths();

    copyAction_ = new QAction(QStringLiteral("Копировать"), ui_->tvTraffic);
    copyAction_->setObjectName(QStringLiteral("actTrafficCopy"));
    copyAction_->setShortcut(QKeySequence::Copy);
    copyAction_->setShortcutContext(Qt::WidgetShortcut);
    ui_->tvTraffic->addAction(copyAction_);
    ui_->tvTraffic->installEventFilter(this); // the view would copy just its current cell
    connect(copyAction_, &QAction::triggered, this, &TrafficDock::CopyTraffic);
    connect(ui_->btnTrafficCopy, &QPushButton::clicked, this, &TrafficDock::CopyTraffic);
    connect(ui_->btnTrafficSave, &QPushButton::clicked, this, &TrafficDock::SaveTraffic);
    connect(ui_->btnTrafficClear, &QPushButton::clicked, this, &TrafficDock::ClearTraffic);

    refreshTimer_ = new QTimer(this);
    refreshTimer_->setInterval(kRefreshMs);
    connect(refreshTimer_, &QTimer::timeout, this, &TrafficDock::Refresh);
    // The view action's check follows the dock being open, also when its own close button shuts it.
    connect(toggleViewAction(), &QAction::toggled, this, &TrafficDock::SetRecording);
    connect(toggleViewAction(), &QAction::toggled, this, &TrafficDock::PlaceBelowWindow);
    hide();
}

TrafficDock::~TrafficDock()
{
    // The line outlives this call and would keep a pointer to log_, so the observer is taken off
    // before the members are destroyed.
    SetRecording(false);
}

void TrafficDock::hideEvent(QHideEvent *event)
{
    QDockWidget::hideEvent(event);
    emit Hidden();
}

bool TrafficDock::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the key before the table does; returning true keeps the table's own copy
    // from replacing the clipboard text afterwards.
    if (watched == ui_->tvTraffic && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        CopyTraffic();
        return true;
    }
    return QDockWidget::eventFilter(watched, event);
}

// Starts or stops recording; a repeated call with the same state does nothing. The log is not
// cleared, so rows from an earlier opening are still there at the next one.
void TrafficDock::SetRecording(bool on)
{
    if (on == recording_)
        return;
    recording_ = on;
    line_.SetExchangeObserver(on ? &log_ : nullptr);
    if (on) {
        // Brings the table up to date at once instead of after the first timer interval.
        Refresh();
        refreshTimer_->start();
    } else {
        refreshTimer_->stop();
    }
}

void TrafficDock::PlaceBelowWindow()
{
    // placed_ is set only once a placement really happens, so a first opening in the docked state
    // leaves it for a later floating one. After that the dock keeps the position the user gave it.
    if (placed_ || !isFloating() || !toggleViewAction()->isChecked() || !parentWidget())
        return;
    placed_ = true;
    const QWidget *window = parentWidget()->window();
    const QRect area = window->screen()->availableGeometry();
    // Starts one pixel under the window's frame and is pushed back into the screen. With the
    // frame's bottom at 899, a dock 300 high spans 900 to 1199; on an area ending at 1079 it moves
    // up to 780, overlapping the window rather than leaving the screen.
    QRect place(window->frameGeometry().bottomLeft() + QPoint(0, 1), size());
    place.moveBottom(std::min(place.bottom(), area.bottom()));
    place.moveRight(std::min(place.right(), area.right()));
    move(place.topLeft());
}

void TrafficDock::SetColumnWidths()
{
    QTableView &view = *ui_->tvTraffic;
    const QFontMetrics text = view.fontMetrics();
    const QFontMetrics bytes(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const int padding = 3 * text.averageCharWidth();
    const auto byteColumn = [&bytes, padding](int count) {
        // Trimming drops the last blank: 8 bytes measure as 23 characters, 16 bytes as 47.
        return bytes.horizontalAdvance(QStringLiteral("FF ").repeated(count).trimmed()) + padding;
    };
    const auto headerWidth = [&view, &text, padding](int column) {
        return text.horizontalAdvance(view.model()->headerData(column, Qt::Horizontal).toString()) + padding;
    };
    const QString time = TrafficTimeText(QDateTime(QDate(2026, 12, 30), QTime(23, 59, 59, 999)));
    for (const auto &[column, width] :
         {std::pair{TrafficModel::kTime, text.horizontalAdvance(time) + padding},
          {TrafficModel::kAddress, std::max(headerWidth(TrafficModel::kAddress),
                                            text.horizontalAdvance(QStringLiteral("127")) + padding)},
          {TrafficModel::kCommand,
           text.horizontalAdvance(QStringLiteral("CMD_ARCH_BLOCK_RD") + TrafficRepeatText(2)) + padding},
          {TrafficModel::kRequest, byteColumn(8)},
          {TrafficModel::kAnswer, byteColumn(16)}})
        view.setColumnWidth(column, width);
}

void TrafficDock::Refresh()
{
    QScrollBar *scroll = ui_->tvTraffic->verticalScrollBar();
    // Read before the model refreshes, because new rows raise the maximum and the old position
    // would no longer count as the end.
    const bool atEnd = scroll->value() == scroll->maximum();
    model_->Refresh();
    if (atEnd) // the engineer who scrolled back to read stays where he is
        ui_->tvTraffic->scrollToBottom();
}

QString TrafficDock::SelectedText() const
{
    // The selection comes in the order it was made; the set puts the rows in log order and drops
    // duplicates.
    std::set<int> rows;
    for (const QModelIndex &index : ui_->tvTraffic->selectionModel()->selectedRows())
        rows.insert(index.row());
    if (rows.empty())
        return TrafficText(log_.Entries());
    std::vector<TrafficEntry> entries;
    for (const int row : rows)
        if (std::optional<TrafficEntry> entry = model_->Entry(row))
            entries.push_back(std::move(*entry));
    return TrafficText(entries);
}

void TrafficDock::CopyTraffic()
{
    QApplication::clipboard()->setText(SelectedText());
}

void TrafficDock::SaveTraffic()
{
    const QString name =
        QDateTime::currentDateTime().toString(QStringLiteral("'KM3040-traffic-'yyyy-MM-dd_HHmmss'.txt'"));
    const QString folder = RememberedFolder(settings_, kTrafficFolderKey, QStandardPaths::HomeLocation);
    QFileDialog dialog(this, QStringLiteral("Сохранить обмен"), QDir(folder).filePath(name),
                       QStringLiteral("Текстовые файлы (*.txt);;Все файлы (*)"));
    dialog.setObjectName(QStringLiteral("TrafficDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    QString error;
    // Writes the log as it stands after the dialog closes, whatever is selected. The folder is
    // remembered only when the write succeeded.
    if (SaveTrafficLog(log_, path, error)) {
        RememberFolder(settings_, kTrafficFolderKey, path);
        return;
    }
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    QStringLiteral("Файл не записан: %1").arg(QDir::toNativeSeparators(path)),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("TrafficNotSaved"));
    box.setInformativeText(error);
    box.exec();
}

void TrafficDock::ClearTraffic()
{
    log_.Clear();
    // Follows the cleared log at once, which also works while the timer is stopped.
    Refresh();
}
