// The .xlsx files of the exports: SheetWriter, a plain writer over libxlsxwriter, and a workbook held in
// memory written through it.
#pragma once

#include "CNumbers.h"
#include "StagedFiles.h"
#include "Workbook.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <map>
#include <optional>
#include <tuple>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// Writes one .xlsx file: sheets one after another, each with its column formats and then its cells. A
// call that fails returns false and every later one does nothing; Close tells why. Rows and columns
// count from 1.
class SheetWriter {
  public:
    // rowsInOrder: each row goes to a temporary file in tempFolder as soon as the next one starts (constant
    // memory), so rows must come in order; texts then stand in their cells instead of the shared strings.
    SheetWriter(const QString &path, const QString &tempFolder, bool rowsInOrder);
    ~SheetWriter();
    SheetWriter(const SheetWriter &) = delete;
    SheetWriter &operator=(const SheetWriter &) = delete;

    // The sheet the calls below write, after the sheets added before it.
    bool AddSheet(const QString &name);
    // The sheet added last is the one the file opens on.
    void MakeActive();
    // Width (the default one when none) and formats of a column of the sheet.
    bool SetColumn(int column, std::optional<double> width, const CellStyle &style);

    // The file's formats of one style, made when a cell first needs them: one for a number or text, one
    // for a date (a date without a number format of its own shows the reader's date and time).
    class Format {
      public:
        Format(SheetWriter &writer, CellStyle style) : writer_(writer), style_(std::move(style)) {}
        lxw_format *For(bool isDate);

      private:
        SheetWriter &writer_;
        CellStyle style_;
        std::array<std::optional<lxw_format *>, 2> made_;
    };
    Format FormatOf(const CellStyle &style) { return Format(*this, style); }
    // A blank cell for no value: it carries the format alone.
    bool WriteCell(int row, int column, const CellValue &value, Format &format);

    // Finishes the file: the reason it is not complete (the system's where it refused a file operation,
    // a full disk say), else empty.
    QString Close();

  private:
    bool Check(int result);
    lxw_format *MakeFormat(const CellStyle &style, bool isDate);

    // The library writes numbers with printf: the decimal comma of a user's locale would make the file
    // unreadable.
    const CNumbersOnThisThread cNumbers_;
    QByteArray tempFolder_;
    lxw_workbook *book_ = nullptr;
    lxw_worksheet *sheet_ = nullptr;
    using FormatKey = std::tuple<bool, QString, int, bool>; // bold, number format, alignment, default date
    std::map<FormatKey, lxw_format *> formats_;
    QString error_;
};

// Writes the workbook into file as it stands (a temporary file of StagedFiles); the reason when the
// system or the library refused, else empty. A workbook with computed rows is written in constant
// memory, its rows computed one at a time (and its texts stored in their cells).
QString WriteXlsxContents(const Workbook &workbook, const QString &file);
// The file is written whole or not at all: under a temporary name in the same folder, renamed to path
// when complete. An existing file at path is replaced only by a complete one.
FileOutcome WriteXlsxFile(const Workbook &workbook, const QString &path);
