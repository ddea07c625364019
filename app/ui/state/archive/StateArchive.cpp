#include "state/archive/StateArchive.h"

#include "Archive.h"
#include "ArchiveReader.h"
#include "SettingsArchive.h"
#include "StoredArchiveRead.h"
#include "pages/PageHost.h"
#include "state/archive/ArchiveChartView.h"
#include "state/archive/ArchiveTableView.h"
#include "widgets/AskToProceed.h"
#include "widgets/StringGrid.h"

#include <QPushButton>

namespace {

constexpr int kArchStateRows = 5;
constexpr int kCaptionWidth = 200;
constexpr int kValueWidth = 276;
constexpr int kArchStateRowHeight = 16;

// The time the rest of the read will take at the pace of the blocks so far.
QString TimeLeftText(qint64 elapsedMs, int percent)
{
    if (percent <= 0 || percent >= 100)
        return QString();
    const qint64 seconds = (elapsedMs * (100 - percent) / percent + 999) / 1000;
    return QStringLiteral("Осталось %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

StateArchive::StateArchive(PageHost &host, std::array<LoopArchive, kLoopCount> &archives,
                           const QString &storeFolder, QObject *parent)
    : QObject(parent), host_(host), archives_(archives), storeFolder_(storeFolder)
{
}

StateArchive::~StateArchive()
{
    StopRead();
}

void StateArchive::AddLoop(int loop, const ArchiveControls &controls)
{
    const auto i = static_cast<std::size_t>(loop);
    controls_[i] = controls;
    SetupArchStateGrid(controls.sgArchState);
    controls.sgArch->Clear();
    controls.chartArch->Clear();
    SetExportEnabled(loop, false);
    connect(controls.btnGetStateArch, &QPushButton::clicked, this,
            [this, loop] { btnGetStateArchClick(loop); });
    connect(controls.btnGetArch, &QPushButton::clicked, this, [this, loop] { btnGetArchClick(loop); });
    connect(controls.btnClrArch, &QPushButton::clicked, this, [this, loop] { btnClrArchClick(loop); });
}

void StateArchive::StopRead()
{
    stopped_ = true;
    if (worker_) {
        worker_->Stop();
        delete worker_.data();
    }
    readingLoop_ = -1;
}

void StateArchive::CancelRead()
{
    if (Reading() && worker_)
        worker_->Cancel();
}

// --- Header. ---

void StateArchive::SetupArchStateGrid(StringGrid *grid)
{
    grid->SetSize(2, kArchStateRows);
    grid->SetFixed(0, 0);
    grid->SetColWidth(0, kCaptionWidth);
    grid->SetColWidth(1, kValueWidth);
    grid->SetRowHeights(kArchStateRowHeight);
    const QStringList captions = ArchStateCaptions();
    for (int row = 0; row < kArchStateRows; ++row) {
        grid->SetCells(0, row, captions[row]);
        grid->SetCells(1, row, QString());
    }
    // As large as its five rows, whatever room the page has: the archive table below takes the rest.
    const int frame = 2 * grid->frameWidth();
    grid->setFixedSize(kCaptionWidth + kValueWidth + frame, kArchStateRows * kArchStateRowHeight + frame);
}

void StateArchive::ShowArchHeader(int loop)
{
    const auto i = static_cast<std::size_t>(loop);
    const QStringList values = ArchHeaderTexts(archives_[i].header, CurrentClock());
    for (int row = 0; row < values.size(); ++row)
        controls_[i].sgArchState->SetCells(1, row, values[row]);
}

void StateArchive::ClearArchHeader(int loop)
{
    controls_[static_cast<std::size_t>(loop)].sgArchState->ClearColumn(1);
}

bool StateArchive::ReadArchHeaderShown(int loop)
{
    ClearArchHeader(loop);
    const TransferResult result =
        ReadArchHeader(host_.Line(), loop, archives_[static_cast<std::size_t>(loop)].header);
    if (result.ok)
        ShowArchHeader(loop);
    host_.SetStatus(result.text);
    return result.ok;
}

void StateArchive::btnGetStateArchClick(int loop)
{
    if (Reading())
        return;
    ReadArchHeaderShown(loop);
}

// --- Data archive read. ---

void StateArchive::btnGetArchClick(int loop)
{
    if (Reading() || stopped_)
        return; // one read at a time on the one line
    if (worker_)
        worker_->wait(); // the last read's worker is past its completion and ending

    host_.SetProgress(0);
    host_.SetStatus(QString());
    host_.RepaintStatus();
    host_.StopTimers();
    readingLoop_ = loop;
    host_.SetArchReadRun(true);
    // The image is rewritten block by block: nothing may export it meanwhile.
    controls_[static_cast<std::size_t>(loop)].btnExportArch->setEnabled(false);

    LoopArchive &archive = archives_[static_cast<std::size_t>(loop)];
    if (!ReadArchHeaderShown(loop)) {
        EndRead();
        return;
    }
    // Taken over with the table it belongs to, when the whole read succeeded: until then the export
    // keeps the settings archive of the table shown.
    settingsRead_ = SettingsArchive{};
    if (!ReadSettingsArchive(host_.Line(), loop, settingsRead_)) {
        host_.SetStatus(SettingsArchiveReadFailedText() + KeptExportText(loop));
        EndRead();
        return;
    }
    host_.SetStatus(QStringLiteral("Архив настроек считан."));

    worker_ = NewArchiveReader(host_.Line(), loop, archive, settingsRead_, storeFolder_);
    // The worker waits until each report is handled, so the completion handler reads a finished image.
    connect(worker_, &ArchiveReader::Progress, this, &StateArchive::ArchProgress,
            Qt::BlockingQueuedConnection);
    connect(worker_, &ArchiveReader::Completed, this, &StateArchive::ArchCompleted,
            Qt::BlockingQueuedConnection);
    connect(worker_, &QThread::finished, worker_, &QObject::deleteLater);
    readClock_.start();
    worker_->start();
}

void StateArchive::ArchProgress(int percent)
{
    if (stopped_)
        return;
    host_.SetProgress(percent);
    host_.SetTimeLeft(TimeLeftText(readClock_.elapsed(), percent));
}

void StateArchive::ArchCompleted(const ArchiveReadEnd &end)
{
    if (stopped_ || readingLoop_ < 0)
        return;
    const int loop = readingLoop_;
    const auto i = static_cast<std::size_t>(loop);
    QString status;
    if (end.how == ArchiveReadEnd::How::Done) {
        LoopArchive &archive = archives_[i];
        archive.table = BuildArchiveTable(loop, archive.header, archive.image);
        archive.settings = settingsRead_;
        controls_[i].sgArch->ShowTable(archive.table);
        controls_[i].chartArch->ShowTable(archive.table);
        status = archive.table.headerValid ? ArchReadDoneText(loop, archive.table.archCount) : ArchHeaderInvalidText();
        if (archive.table.archCount != 0)
            exportEnabled_[i] = true; // a read without records leaves the button as it was
    } else {
        status = ArchiveReadFailureText(end) + KeptExportText(loop);
    }
    // What kept the store out of the read, or out of its records, on the same line.
    if (const QString note = worker_ ? worker_->OutcomeNote() : QString(); !note.isEmpty())
        status += QStringLiteral(". ") + note;
    host_.SetStatus(status);
    host_.SetProgress(0);
    EndRead();
}

QString StateArchive::KeptExportText(int loop) const
{
    // The export stays with the archive read before, whole: its table, header and settings archive.
    return exportEnabled_[static_cast<std::size_t>(loop)]
               ? QStringLiteral(". Экспорт архива выгрузит архив, считанный ранее")
               : QString();
}

void StateArchive::EndRead()
{
    const int loop = readingLoop_;
    readingLoop_ = -1;
    SetExportEnabled(loop, exportEnabled_[static_cast<std::size_t>(loop)]);
    host_.SetArchReadRun(false);
    host_.ResumePolling();
}

// --- Clear. ---

void StateArchive::btnClrArchClick(int loop)
{
    if (Reading())
        return;
    // The records exist only in the controller until read: erasing them cannot be taken back.
    if (!AskToProceed(controls_[static_cast<std::size_t>(loop)].btnClrArch->window(),
                      QStringLiteral("Очистить архив"),
                      QStringLiteral("Стереть архив контура %1 в регуляторе? Записи, не считанные в "
                                     "программу, будут потеряны.")
                          .arg(loop + 1)))
        return;
    host_.SetStatus(ClearArchive(host_.Line(), loop).text);
    controls_[static_cast<std::size_t>(loop)].sgArch->Clear();
    controls_[static_cast<std::size_t>(loop)].chartArch->Clear();
    ClearArchHeader(loop);
    exportEnabled_[static_cast<std::size_t>(loop)] = false;
    SetExportEnabled(loop, false);
}

void StateArchive::SetExportEnabled(int loop, bool enabled)
{
    if (QPushButton *button = controls_[static_cast<std::size_t>(loop)].btnExportArch)
        button->setEnabled(enabled);
}
