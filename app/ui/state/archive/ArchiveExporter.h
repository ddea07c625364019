// The spreadsheet exports as the engineer starts them: "Архивы" -> "Настройки n-го контура" (OnExportSettingsArchive:
// the loop's settings archive is read first) and "Экспорт архива" on a state page (OnExportDataArchive: the
// data archive last read). The workbook is written through the core, opened with the desktop's
// spreadsheet program, and the outcome told: the status bar, and a message box with the reason when
// the workbook (or the CSV copy) could not be written.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class PageHost;
struct ControllerImage;
struct ExportOutcome;
class IniFile;
class QWidget;
enum class ExportKind;

class ArchiveExporter : public QObject {
    Q_OBJECT

  public:
    // Opens a written workbook; answers whether a program took it.
    using Opener = std::function<bool(const QString &path)>;

    // The settings file names the export folder; it is read at each export.
    ArchiveExporter(PageHost &host, ControllerImage &image, const IniFile &ini, QObject *parent = nullptr);

    // Replaces the desktop's spreadsheet program (tests).
    void SetOpener(Opener opener) { opener_ = std::move(opener); }

    // loop: 0..2, the Tag of the menu item or button.
    void OnExportSettingsArchive(int loop);
    void OnExportDataArchive(int loop);

  private:
    void Finish(const ExportOutcome &outcome);

    PageHost &host_;
    ControllerImage &image_;
    const IniFile &ini_;
    Opener opener_;
};
