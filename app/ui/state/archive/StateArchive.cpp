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

StateArchive::StateArchive(int loop, PageHost &host, LoopArchive &archive, const QString &storeFolder,
                           QObject *parent)
    : QObject(parent), loop_(loop), host_(host), archive_(archive), storeFolder_(storeFolder)
{
}

StateArchive::~StateArchive()
{
    StopRead();
}

void StateArchive::TakeControls(const ArchiveControls &controls)
{
    controls_ = controls;
    SetupArchStateGrid(controls.sgArchState);
    controls.sgArch->Clear();
    controls.chartArch->Clear();
    SetExportEnabled(false);
    connect(controls.btnGetStateArch, &QPushButton::clicked, this, &StateArchive::RefreshHeader);
    connect(controls.btnGetArch, &QPushButton::clicked, this, &StateArchive::StartRecordsRead);
    connect(controls.btnClrArch, &QPushButton::clicked, this, &StateArchive::ClearLoopArchive);
}

void StateArchive::StopRead()
{
    stopped_ = true;
    if (worker_) {
        worker_->Stop();
        delete worker_.data();
    }
    reading_ = false;
}
void StateArchive::CancelRead()
{
    if (!Reading())
        return;
    if (worker_)
        worker_->Cancel();
    else
        cancelled_ = true; // the header or the settings archive is still being read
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
    grid->FitToCells();
}

void StateArchive::ShowArchHeader()
{
    const QStringList values = ArchHeaderTexts(archive_.header, CurrentClock());
    for (int row = 0; row < values.size(); ++row)
        controls_.sgArchState->SetCells(1, row, values[row]);
}

void StateArchive::ClearArchHeader()
{
    controls_.sgArchState->ClearColumn(1);
}

bool StateArchive::ReadArchHeaderShown()
{
    ClearArchHeader();
    const TransferResult result = ReadArchHeader(host_.Line(), loop_, archive_.header);
    if (result.ok)
        ShowArchHeader();
    host_.SetStatus(result.text);
    return result.ok;
}

void StateArchive::RefreshHeader()
{
    if (!Reading())
        host_.RunExchange([this] { ReadArchHeaderShown(); });
}

// --- Data archive read. ---

void StateArchive::StartRecordsRead()
{
    if (Reading() || stopped_ || host_.ExchangeBusy())
        return; // one read at a time on the one line; the read marks the line busy itself
    if (worker_) {
        worker_->wait(); // the last read's worker is past its completion and ending
        worker_.clear(); // it deletes itself; "Отмена" is this read's
    }

    host_.SetProgress(0);
    host_.SetStatus(QString());
    host_.RepaintStatus();
    reading_ = true;
    cancelled_ = false;
    emit ReadRunning(true);
    // The image is rewritten block by block: nothing may export it meanwhile.
    controls_.btnExportArch->setEnabled(false);

    // The window may close, or "Отмена" come, while the header and the settings archive are read: the
    // read then ends after the exchange under way.
    const auto ended = [this] {
        if (cancelled_)
            host_.SetStatus(ArchiveReadCancelledText() + KeptExportText());
        if (cancelled_ && !stopped_)
            EndRead();
        return cancelled_ || stopped_;
    };
    if (!ReadArchHeaderShown()) {
        if (!stopped_)
            EndRead();
        return;
    }
    if (ended())
        return;
    // Taken over with the table it belongs to, when the whole read succeeded: until then the export
    // keeps the settings archive of the table shown.
    settingsRead_ = SettingsArchive{};
    const TransferResult settingsTaken = ReadSettingsArchive(host_.Line(), loop_, settingsRead_);
    if (ended())
        return;
    if (!settingsTaken.ok) {
        host_.SetStatus(settingsTaken.text + KeptExportText());
        EndRead();
        return;
    }
    host_.SetStatus(QStringLiteral("Архив настроек считан."));

    worker_ = NewArchiveReader(host_.Line(), loop_, archive_, settingsRead_, storeFolder_);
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
    if (stopped_ || !reading_)
        return;
    QString status;
    if (end.how == ArchiveReadEnd::How::Done) {
        archive_.table = BuildArchiveTable(loop_, archive_.header, archive_.image);
        archive_.settings = settingsRead_;
        controls_.sgArch->ShowTable(archive_.table);
        controls_.chartArch->ShowTable(archive_.table);
        status = archive_.table.headerValid ? ArchReadDoneText(loop_, archive_.table.archCount)
                                            : ArchHeaderInvalidText();
        if (archive_.table.archCount != 0)
            exportEnabled_ = true; // a read without records leaves the button as it was
    } else {
        status = ArchiveReadFailureText(end) + KeptExportText();
    }
    // What kept the store out of the read, or out of its records, on the same line.
    if (const QString note = worker_ ? worker_->OutcomeNote() : QString(); !note.isEmpty())
        status += QStringLiteral(". ") + note;
    host_.SetStatus(status);
    host_.SetProgress(0);
    EndRead();
}

QString StateArchive::KeptExportText() const
{
    // The export stays with the archive read before, whole: its table, header and settings archive.
    return exportEnabled_ ? QStringLiteral(". Экспорт архива выгрузит архив, считанный ранее") : QString();
}

void StateArchive::EndRead()
{
    reading_ = false;
    SetExportEnabled(exportEnabled_);
    emit ReadRunning(false);
}

// --- Clear. ---

void StateArchive::ClearLoopArchive()
{
    if (Reading() || host_.ExchangeBusy())
        return;
    // The records exist only in the controller until read: erasing them cannot be taken back.
    if (!AskToProceed(controls_.btnClrArch->window(), QStringLiteral("Очистить архив"),
                      QStringLiteral("Стереть архив контура %1 в регуляторе? Записи, не считанные в "
                                     "программу, будут потеряны.")
                          .arg(loop_ + 1)))
        return;
    host_.RunExchange([this] {
        host_.SetStatus(ClearArchive(host_.Line(), loop_).text);
        controls_.sgArch->Clear();
        controls_.chartArch->Clear();
        ClearArchHeader();
        exportEnabled_ = false;
        SetExportEnabled(false);
    });
}

void StateArchive::SetExportEnabled(bool enabled)
{
    if (QPushButton *button = controls_.btnExportArch)
        button->setEnabled(enabled);
}
