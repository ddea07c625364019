// Writes an in-memory workbook to an .xlsx file.
#pragma once

#include <QString>

class Workbook;

struct FileOutcome {
    bool ok = false;
    QString error; // why the file could not be written; empty on success

    explicit operator bool() const { return ok; }
    static FileOutcome Done() { return {true, {}}; }
    static FileOutcome Failed(QString why) { return {false, std::move(why)}; }
};

// The file is written whole or not at all: under a temporary name in the same folder, renamed to path
// when complete. An existing file at path is replaced only by a complete one.
FileOutcome WriteXlsxFile(const Workbook &workbook, const QString &path);
