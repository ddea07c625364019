// Where the exports put their files and what they call them, and the text (CSV) copy of a table.
#pragma once

#include "XlsxFile.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <cstdint>

class IniFile;
class Worksheet;
struct CellRange;

enum class ExportKind { DataArchive, SettingsArchive };

// Key "ExportFolder" of section "General" when it is set (read, never written; relative to the settings
// file's folder), else "HeatPilot" in the user's documents folder.
QString ExportFolder(const IniFile &ini);
// Creates the folder when it is missing; the reason when that fails.
FileOutcome MakeExportFolder(const QString &folder);

// "KM3040-40000-loop1-archive-2026-12-16_101530": controller, loop (index 0 to 2), kind and time.
QString ExportBaseName(std::uint16_t serial, int loop, ExportKind kind, const QDateTime &when);
// The base path in the folder that neither an .xlsx nor a .csv file takes yet ("-2", "-3"... appended
// when an export of the same second is there).
QString FreeExportPath(const QString &folder, const QString &baseName);

// The list separator that goes with the locale's decimal separator: ";" where it is ",", else ",".
QChar CsvSeparator(const QLocale &locale);
// The cells of the range as CSV in the user's locale: UTF-8 with a byte-order mark, CRLF line ends,
// numbers with the locale's decimal separator, dates as short date and long time. Written whole or
// not at all.
FileOutcome WriteCsvFile(const Worksheet &sheet, const CellRange &range, const QString &path);
// The same text into file as it stands (a temporary file of StagedFiles); the reason it could not be
// written, else empty.
QString WriteCsvContents(const Worksheet &sheet, const CellRange &range, const QString &file);
