// The spreadsheet exports of the archives: a loop's settings archive, and a loop's data archive with
// the settings archive on a second worksheet. Each export fills a workbook in memory, and then writes it
// into the export folder.
#pragma once

#include "ExportFiles.h"
#include "LoopArchive.h"
#include "LoopParams.h"
#include "Workbook.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <span>
#include <vector>

struct ControllerImage;
struct GeneralData;

// --- The settings archive. ---

// One settings archive record as exported: the slot's time and its parameter set.
struct SettingsExportRecord {
    QDateTime time;
    LoopParams params;
};

// The first row of the caption and record columns, whatever the heading above them holds.
inline constexpr int kSettingsFirstRow = 9;
inline constexpr double kCaptionColumnWidth = 45;
// Wide enough for the record's date and time in kArchiveDateFormat: narrower, a spreadsheet shows "###".
inline constexpr double kRecordColumnWidth = 20;

// The records in export order: newest first, the slots upward from the newest (modulo 4) as the
// controller keeps them. Where the slots in use do not follow each other so, by their own times,
// newest first; empty slots are skipped either way.
std::vector<int> SettingsExportSlots(const SettingsArchive &archive);
std::vector<SettingsExportRecord> SettingsExportRecords(const SettingsArchive &archive);

// The identity block and the records (or "Архив настроек пуст") on the active worksheet.
void WriteSettingsArchivePage(Workbook &book, int loop, const GeneralData &general,
                              std::span<const SettingsExportRecord> records);
// One column per record, each preceded by a caption column whenever the loop type changes.
void WriteSettingsSheet(Worksheet &sheet, int loop, std::span<const SettingsExportRecord> records);
// The caption column of a kind of loop.
void WriteSettingsCaptions(Worksheet &sheet, LoopKind kind, int column);

// --- The data archive. ---

// The heading block fills rows 2 to 9 of column B; the column titles stand in row 12, the records below.
inline constexpr int kDataTitleRow = 12;
// The records worksheet 1 holds below its titles (a worksheet ends at row 1 048 576).
inline constexpr int kMaxDataArchiveRecords = kMaxRows - kDataTitleRow;
// The dates of both worksheets, the data archive's column and the settings records' row: four-digit
// years and two-digit hours, as the window and the CSV copy show them.
inline constexpr char kArchiveDateFormat[] = "dd.mm.yyyy hh:mm:ss";
// Temperatures, actuator times and flows, all kept in tenths: one decimal in every cell of their columns.
inline constexpr char kTenthsFormat[] = "0.0";

// Row 12: the column titles of an archive mode (1 to 3).
std::vector<CellValue> DataArchiveTitles(int mode);
// The values of one record in the columns of the mode: numbers as numbers, the time as a date, the
// sensor markers as "А" and "--". number is the record's running number.
std::vector<CellValue> DataArchiveRow(const ArchRecord &record, int number, int mode);
// Worksheet 1: the heading block, the titles and one row per record of the loop's last archive table
// (at most kMaxDataArchiveRecords), computed from the table as they are read or written: the archive
// must outlive the workbook. Worksheet 2: the loop's settings archive. Worksheet 1 is left active.
void WriteDataArchiveWorkbook(Workbook &book, int loop, const GeneralData &general,
                              const LoopArchive &archive);

// --- Writing the workbook. ---

struct ExportOutcome {
    bool ok = false; // every file of the export was written
    QString path;    // the workbook's file
    QString csvPath; // the CSV copy of the data archive, when the export has one
    QString error;   // why the export wrote nothing
};

// Writes the workbook as baseName.xlsx into the folder (made when missing; "-2"... added to a name
// already taken). With csvRows, the cells of the range of worksheet 1 go
// into baseName.csv beside it: both files or neither, also when the program is interrupted.
ExportOutcome PublishWorkbook(const Workbook &book, const QString &folder, const QString &baseName,
                              std::optional<CellRange> csvRows = std::nullopt);

// The whole exports of a loop (index 0 to 2) from the data image, into the folder; `now` names the file.
ExportOutcome ExportSettingsArchive(int loop, const ControllerImage &image, const QString &folder,
                                    const QDateTime &now);
// The workbook and, beside it, its data rows (titles and records) as CSV; both or neither.
ExportOutcome ExportDataArchive(int loop, const ControllerImage &image, const QString &folder,
                                const QDateTime &now);
// The same under a base name of the caller's.
ExportOutcome ExportDataArchiveAs(int loop, const ControllerImage &image, const QString &folder,
                                  const QString &baseName);

// --- What the engineer is told. ---

// "Экспортирую архив настроек в MS Excel..." or "Экспортирую в MS Excel...".
QString ExportStartText(ExportKind kind);
// "Экспорт в MS Excel завершен." only for a written workbook, with the file's place when no program
// opened it; otherwise that the export failed.
QString ExportStatusText(const ExportOutcome &outcome, bool opened);
// The message box of an export that went wrong: the reason its files could not be written; empty when
// there is nothing to report.
QString ExportMessageText(const ExportOutcome &outcome);
