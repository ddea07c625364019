/*
 * Both export slots check the loop, show a start text and hand the export's outcome to Finish. The
 * settings export first reads from the line and writes nothing unless that succeeds; the data
 * export uses the shared image as it stands.
 */
#include "state/archive/ArchiveExporter.h"

#include "ArchiveExport.h"
#include "ComData.h"
#include "ExchangeWording.h"
#include "ExportFiles.h"
#include "SettingsArchive.h"
#include "pages/PageHost.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

namespace {

bool OpenWithDesktop(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace

ArchiveExporter::ArchiveExporter(PageHost &host, ControllerImage &image, const IniFile &ini, QObject *parent)
    : QObject(parent), host_(host), image_(image), ini_(ini), opener_(OpenWithDesktop)
{
}

void ArchiveExporter::OnExportSettingsArchive(int loop)
{
    if (loop < 0 || loop >= kLoopCount)
        return;
    // A reference, so the read fills the same image the export is given below.
    LoopArchive &archive = image_.archives[static_cast<size_t>(loop)];
    TransferResult read;
    if (!host_.RunExchange([&] { read = ReadSettingsArchive(host_.Line(), loop, archive.settings); }))
        return;
    if (!read.ok) {
        host_.SetStatus(FaultText(Operation::SettingsArchiveExportRead, read.code, read.command));
        return;
    }
    // Repainted at once, since the export runs in this same call, before control returns to the
    // event loop.
    host_.SetStatus(ExportStartText(ExportKind::SettingsArchive));
    host_.RepaintStatus();
    Finish(ExportSettingsArchive(loop, image_, ExportFolder(ini_), QDateTime::currentDateTime()));
}

void ArchiveExporter::OnExportDataArchive(int loop)
{
    if (loop < 0 || loop >= kLoopCount)
        return;
    host_.SetStatus(ExportStartText(ExportKind::DataArchive));
    host_.RepaintStatus();
    Finish(ExportDataArchive(loop, image_, ExportFolder(ini_), QDateTime::currentDateTime()));
}

void ArchiveExporter::Finish(const ExportOutcome &outcome)
{
    // A failed export is never opened; an empty opener counts as not opened instead of throwing.
    const bool opened = outcome.ok && opener_ && opener_(outcome.path);
    host_.SetStatus(ExportStatusText(outcome, opened));
    // Comes after the status, because the box blocks until it is closed.
    if (const QString message = ExportMessageText(outcome); !message.isEmpty())
        QMessageBox::warning(host_.DialogParent(), QStringLiteral("Экспорт в MS Excel"), message);
}
