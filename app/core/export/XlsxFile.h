// Writes an in-memory workbook to an .xlsx file.
#pragma once

#include "StagedFiles.h"

#include <QString>

class Workbook;

// Writes the workbook into file as it stands (a temporary file of StagedFiles); the reason when the
// system or the library refused, else empty. A workbook with computed rows is written in constant
// memory, its rows computed one at a time (and its texts stored in their cells).
QString WriteXlsxContents(const Workbook &workbook, const QString &file);
// The file is written whole or not at all: under a temporary name in the same folder, renamed to path
// when complete. An existing file at path is replaced only by a complete one.
FileOutcome WriteXlsxFile(const Workbook &workbook, const QString &path);
