/*
 * Turns a workbook held in memory into an .xlsx file through libxlsxwriter. WriteXlsxFile stages a
 * temporary file, WriteXlsxContents fills it sheet by sheet, and it is committed only when Close
 * reports no error. Within a sheet the column formats go first, then the held cells, then the
 * computed rows, from top to bottom. SheetWriter keeps the first error and refuses further
 * writing, so the helpers just return false and Close gives the reason. Formats are shared by all
 * sheets through the writer's cache.
 */
#include "XlsxFile.h"

#include "SystemError.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>
#include <xlsxwriter.h>

namespace {

// Built-in format 22: the date and time as the reader's spreadsheet program shows them in its language,
// for dates in cells without a number format of their own (what the program gives a date it is handed).
constexpr uint8_t kBuiltInDateTime = 22;

// The numbers of HAlign are not the library's, so each is mapped by name; General means no
// alignment set.
uint8_t XlsxAlignment(HAlign alignment)
{
    switch (alignment) {
    case HAlign::Left: return LXW_ALIGN_LEFT;
    case HAlign::Center: return LXW_ALIGN_CENTER;
    case HAlign::Right: return LXW_ALIGN_RIGHT;
    case HAlign::General: break;
    }
    return LXW_ALIGN_NONE;
}

lxw_datetime XlsxDateTime(const QDateTime &value)
{
    const QDate date = value.date();
    const QTime time = value.time();
    // Milliseconds go in as a fraction of the second: 30 s and 250 ms give 30.25. The clock time
    // is taken as it stands, without a change of time zone.
    return {date.year(), date.month(),  date.day(),
            time.hour(), time.minute(), time.second() + time.msec() / 1000.0};
}

// Where the system refused a file operation (a full disk, a file size limit) its reason, in the user's
// language, says more than the library's zip error code; else the library's text.
QString Describe(lxw_error error)
{
    // Read before anything else here can change it. WriteXlsxContents sets errno to 0 at its
    // start, so that a value left by earlier work is not taken for the reason.
    const int systemError = errno;
    const bool fileError = error >= LXW_ERROR_CREATING_XLSX_FILE && error <= LXW_ERROR_ZIP_CLOSE;
    if (fileError && systemError != 0)
        return SystemErrorText(systemError);
    return QString::fromUtf8(lxw_strerror(error));
}

} // namespace

SheetWriter::SheetWriter(const QString &path, const QString &tempFolder, bool rowsInOrder)
    : tempFolder_(QDir::toNativeSeparators(tempFolder).toLocal8Bit())
{
    lxw_workbook_options options{};
    // Points into tempFolder_, a member so that the bytes last as long as the writer.
    options.tmpdir = tempFolder_.data();
    options.constant_memory = rowsInOrder ? LXW_TRUE : LXW_FALSE;
    book_ = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    if (!book_)
        error_ = QStringLiteral("the workbook could not be started (out of memory)");
}

// Frees the book only when Close has not taken it, which is the case after an earlier error.
SheetWriter::~SheetWriter()
{
    if (book_)
        lxw_workbook_free(book_);
}

bool SheetWriter::AddSheet(const QString &name)
{
    if (!error_.isEmpty())
        return false;
    // Cleared first, so that a failed call does not leave the previous sheet as the target of
    // later writes.
    sheet_ = nullptr;
    const QByteArray utf8 = name.toUtf8();
    // The library's check covers, among others, the limit of 31 characters and a name already used
    // in this book.
    if (workbook_validate_sheet_name(book_, utf8.constData()) != LXW_NO_ERROR) {
        error_ = QStringLiteral("invalid worksheet name \"%1\"").arg(name);
        return false;
    }
    sheet_ = workbook_add_worksheet(book_, utf8.constData());
    if (!sheet_)
        error_ = QStringLiteral("the worksheet \"%1\" could not be added").arg(name);
    return sheet_ != nullptr;
}

void SheetWriter::MakeActive()
{
    if (sheet_ && error_.isEmpty())
        worksheet_activate(sheet_);
}

bool SheetWriter::SetColumn(int column, std::optional<double> width, const CellStyle &style)
{
    if (!sheet_ || !error_.isEmpty())
        return false;
    // The library counts columns from 0 and takes a first and a last one; here both are the same.
    const auto index = static_cast<lxw_col_t>(column - 1);
    return Check(worksheet_set_column(sheet_, index, index, width.value_or(LXW_DEF_COL_WIDTH),
                                      MakeFormat(style, false)));
}

lxw_format *SheetWriter::Format::For(bool isDate)
{
    // Two levels of absence: an empty optional means not asked for yet, a null pointer inside
    // means asked for and no format needed. Without the outer one, plain styles would be looked up
    // again for each cell.
    std::optional<lxw_format *> &made = made_[isDate ? 1 : 0];
    if (!made)
        made = writer_.MakeFormat(style_, isDate);
    return *made;
}

bool SheetWriter::WriteCell(int row, int column, const CellValue &value, Format &format)
{
    if (!sheet_ || !error_.isEmpty())
        return false;
    const auto r = static_cast<lxw_row_t>(row - 1);
    const auto c = static_cast<lxw_col_t>(column - 1);
    // A number in the file is a double, so whole numbers are exact up to 9007199254740992 (2 to
    // the power of 53).
    if (const auto *integer = std::get_if<qint64>(&value))
        return Check(worksheet_write_number(sheet_, r, c, static_cast<double>(*integer), format.For(false)));
    if (const auto *number = std::get_if<double>(&value))
        return Check(worksheet_write_number(sheet_, r, c, *number, format.For(false)));
    if (const auto *text = std::get_if<QString>(&value))
        return Check(worksheet_write_string(sheet_, r, c, text->toUtf8().constData(), format.For(false)));
    // An invalid date falls through to the blank cell below.
    if (const auto *date = std::get_if<QDateTime>(&value); date && date->isValid()) {
        lxw_datetime when = XlsxDateTime(*date);
        return Check(worksheet_write_datetime(sheet_, r, c, &when, format.For(true)));
    }
    // The library skips a blank without a format, so a null format here leaves no cell in the
    // file.
    return Check(worksheet_write_blank(sheet_, r, c, format.For(false)));
}

QString SheetWriter::Close()
{
    // The book is not finished after an error; the destructor frees it.
    if (!error_.isEmpty())
        return error_;
    // workbook_close frees the book even when it fails, so book_ is emptied first to keep the
    // destructor from freeing it again. The sheets go with the book: Close must be the last call.
    lxw_workbook *book = std::exchange(book_, nullptr);
    if (const lxw_error closed = workbook_close(book); closed != LXW_NO_ERROR)
        return Describe(closed);
    return {};
}

// Stores the library's text for a failed call, which from then on blocks the writing calls.
bool SheetWriter::Check(int result)
{
    if (result == LXW_NO_ERROR)
        return true;
    error_ = QString::fromUtf8(lxw_strerror(static_cast<lxw_error>(result)));
    return false;
}

// The library's format for a style; a date without a number format gets the built-in date and time.
lxw_format *SheetWriter::MakeFormat(const CellStyle &style, bool isDate)
{
    const bool defaultDate = isDate && !style.numberFormat;
    // Null stands for the default format, so plain cells add no format to the file.
    if (!style.IsSet() && !defaultDate)
        return nullptr;
    // The last item keeps numbers and dates of one style apart: bold alone gives (true, "", 1,
    // false) for a number and (true, "", 1, true) for a date. Unset alignment and General share a
    // key, as they look the same.
    const FormatKey key{style.bold.value_or(false), style.numberFormat.value_or(QString()),
                        static_cast<int>(style.alignment.value_or(HAlign::General)), defaultDate};
    auto found = formats_.find(key);
    if (found != formats_.end())
        return found->second;
    // Belongs to the book and is freed with it, so the cached pointers are good only while the
    // book lives.
    lxw_format *format = workbook_add_format(book_);
    if (style.bold.value_or(false))
        format_set_bold(format);
    if (style.numberFormat)
        format_set_num_format(format, style.numberFormat->toUtf8().constData());
    else if (defaultDate)
        format_set_num_format_index(format, kBuiltInDateTime);
    if (style.alignment)
        format_set_align(format, XlsxAlignment(*style.alignment));
    formats_.emplace(key, format);
    return format;
}

namespace {

bool WriteColumns(SheetWriter &writer, const Worksheet &source)
{
    for (int column = 1; column <= source.LastFormattedColumn(); ++column) {
        const std::optional<double> width = source.ColumnWidth(column);
        const CellStyle &style = source.ColumnStyle(column);
        // Columns with neither width nor format are passed over and keep the defaults.
        if ((width || style.IsSet()) && !writer.SetColumn(column, width, style))
            return false;
    }
    return true;
}

// Row by row as they are computed: a year of records never stands in memory as cells.
bool WriteComputedRows(SheetWriter &writer, const Worksheet &source)
{
    const ComputedRows &rows = source.Computed();
    // Every row has the same formats: found once per column.
    std::vector<SheetWriter::Format> formats;
    std::vector<bool> blankIsPlain; // an empty cell there has no formats beyond its column's
    for (int column = rows.firstColumn; column <= rows.LastColumn(); ++column) {
        // A cell's format in the file replaces its column's instead of adding to it. Bold rows
        // over a column with format "0.0" therefore need one format holding both.
        const CellStyle style = rows.style.Over(source.ColumnStyle(column));
        blankIsPlain.push_back(style == source.ColumnStyle(column));
        formats.push_back(writer.FormatOf(style));
    }
    for (int row = rows.firstRow; row <= rows.LastRow(); ++row) {
        const std::vector<CellValue> values = rows.values(row);
        // A row with fewer values ends early, and values past the announced columns are left out.
        const size_t count = std::min(values.size(), formats.size());
        for (size_t k = 0; k < count; ++k) {
            // An empty cell that looks like its column needs no entry, which keeps the file small.
            if (std::holds_alternative<std::monostate>(values[k]) && blankIsPlain[k])
                continue;
            if (!writer.WriteCell(row, rows.firstColumn + static_cast<int>(k), values[k], formats[k]))
                return false;
        }
    }
    return true;
}

bool WriteCells(SheetWriter &writer, const Worksheet &source)
{
    // LastRow would count the computed rows too. With the first of them at row 5, only rows 1 to 4
    // are read here.
    const int heldRows = source.HasComputedRows() ? source.Computed().firstRow - 1 : source.LastRow();
    for (int row = 1; row <= heldRows; ++row) {
        for (int column = 1; column <= source.RowLength(row); ++column) {
            const CellValue value = source.Cell(row, column);
            const CellStyle style = source.Style(row, column);
            // Compared with the column's style, not with an empty one: a blank cell is written
            // only where it differs from its column. A cell with a value is written in any case,
            // with the merged style.
            if (std::holds_alternative<std::monostate>(value) && style == source.ColumnStyle(column))
                continue;
            // Made anew for each cell, yet equal styles end at the same library format through the
            // cache in MakeFormat.
            SheetWriter::Format format = writer.FormatOf(style);
            if (!writer.WriteCell(row, column, value, format))
                return false;
        }
    }
    // Comes after the held rows because constant memory needs rising row numbers: a row already
    // passed can't be written any more.
    return !source.HasComputedRows() || WriteComputedRows(writer, source);
}

} // namespace

QString WriteXlsxContents(const Workbook &workbook, const QString &file)
{
    errno = 0;
    // The memory mode holds for the whole file, so one sheet with computed rows decides it for
    // all.
    bool computed = false;
    for (int index = 1; index <= workbook.SheetCount(); ++index)
        computed = computed || workbook.Sheet(index).HasComputedRows();
    SheetWriter writer(file, QFileInfo(file).absolutePath(), computed);
    for (int index = 1; index <= workbook.SheetCount(); ++index) {
        const Worksheet &sheet = workbook.Sheet(index);
        // Leaves the loop without a message of its own: the writer has stored the reason, and
        // Close returns it.
        if (!writer.AddSheet(sheet.Name()) || !WriteColumns(writer, sheet) || !WriteCells(writer, sheet))
            break;
        // Must follow AddSheet of the same round, as MakeActive works on the sheet added last.
        if (index == workbook.ActiveIndex())
            writer.MakeActive();
    }
    return writer.Close();
}

FileOutcome WriteXlsxFile(const Workbook &workbook, const QString &path)
{
    StagedFiles staged;
    if (const FileOutcome added = staged.Add(path); !added)
        return added;
    // Index 0 is the one path added above. The writer is gone when this call returns, so the
    // temporary file is no longer in use when Commit runs; on an error Commit is not reached.
    if (const QString error = WriteXlsxContents(workbook, staged.TemporaryPath(0)); !error.isEmpty())
        return FileNotWritten(path, error);
    return staged.Commit();
}
