// The spreadsheet exports of the archives: a loop's settings archive, and a loop's data archive with
// the settings archive on a second worksheet. Each export drives an in-memory workbook the way the
// spreadsheet program is driven, and then writes it into the export folder.
#pragma once

#include "ExportFiles.h"
#include "LoopParams.h"
#include "Workbook.h"

#include <QDateTime>
#include <QString>
#include <span>
#include <vector>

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
inline constexpr double kRecordColumnWidth = 14;

// A record's loop type as the export counts it: 1 heating, 2 ventilation, 3 hot water.
int SettingsRecordType(int loop, const LoopParams &params);

// A hidden workbook with one worksheet, ready for the export.
Workbook StartExcelWorkbook();
// The identity block and the records (or "Архив настроек пуст") on the active worksheet.
void WriteSettingsArchivePage(Workbook &book, int loop, const GeneralData &general,
                              std::span<const SettingsExportRecord> records);
// One column per record, each preceded by a caption column whenever the loop type changes.
void WriteSettingsSheet(Worksheet &sheet, int loop, std::span<const SettingsExportRecord> records);
// The caption column of a loop type (1 to 3).
void WriteSettingsCaptions(Worksheet &sheet, int type, int column);
