#include "XlsxFile.h"

#include "CNumbers.h"
#include "SystemError.h"
#include "Workbook.h"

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
    return {date.year(), date.month(),  date.day(),
            time.hour(), time.minute(), time.second() + time.msec() / 1000.0};
}

// One workbook being written: the library's workbook and one format per distinct style.
class XlsxWriter {
  public:
    // constantMemory: each row goes to a temporary file in tempFolder as soon as the next one starts, so
    // rows must come in order; texts then stand in their cells instead of the shared strings.
    XlsxWriter(const QString &path, const QString &tempFolder, bool constantMemory)
        : tempFolder_(QDir::toNativeSeparators(tempFolder).toLocal8Bit())
    {
        lxw_workbook_options options{};
        options.tmpdir = tempFolder_.data();
        options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
        book_ = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    }
    ~XlsxWriter()
    {
        if (book_)
            lxw_workbook_free(book_);
    }
    XlsxWriter(const XlsxWriter &) = delete;
    XlsxWriter &operator=(const XlsxWriter &) = delete;

    QString Write(const Workbook &workbook)
    {
        // The library writes numbers with printf: the decimal comma of a user's locale would make the
        // file unreadable.
        const CNumbersOnThisThread cNumbers;
        if (!book_)
            return QStringLiteral("the workbook could not be started (out of memory)");
        for (int index = 1; index <= workbook.SheetCount(); ++index) {
            lxw_worksheet *sheet = AddSheet(workbook.Sheet(index));
            if (!sheet)
                return error_;
            if (index == workbook.ActiveIndex())
                worksheet_activate(sheet);
        }
        lxw_workbook *book = std::exchange(book_, nullptr);
        if (const lxw_error closed = workbook_close(book); closed != LXW_NO_ERROR)
            return Describe(closed);
        return {};
    }

  private:
    // Where the system refused a file operation (a full disk, a file size limit) its reason, in the
    // user's language, says more than the library's zip error code; else the library's text.
    static QString Describe(lxw_error error)
    {
        const int systemError = errno;
        const bool fileError = error >= LXW_ERROR_CREATING_XLSX_FILE && error <= LXW_ERROR_ZIP_CLOSE;
        if (fileError && systemError != 0)
            return SystemErrorText(systemError);
        return QString::fromUtf8(lxw_strerror(error));
    }

    lxw_worksheet *AddSheet(const Worksheet &source)
    {
        const QByteArray name = source.Name().toUtf8();
        if (workbook_validate_sheet_name(book_, name.constData()) != LXW_NO_ERROR) {
            error_ = QStringLiteral("invalid worksheet name \"%1\"").arg(source.Name());
            return nullptr;
        }
        lxw_worksheet *sheet = workbook_add_worksheet(book_, name.constData());
        if (!sheet || !WriteColumns(sheet, source) || !WriteCells(sheet, source))
            return nullptr;
        return sheet;
    }

    bool WriteColumns(lxw_worksheet *sheet, const Worksheet &source)
    {
        for (int column = 1; column <= source.LastFormattedColumn(); ++column) {
            const std::optional<double> width = source.ColumnWidth(column);
            const CellStyle &style = source.ColumnStyle(column);
            if (!width && !style.IsSet())
                continue;
            const auto index = static_cast<lxw_col_t>(column - 1);
            if (!Check(worksheet_set_column(sheet, index, index, width.value_or(LXW_DEF_COL_WIDTH),
                                            FormatFor(style, false))))
                return false;
        }
        return true;
    }

    // The library's formats of one style, made when first asked: for a number or text, and for a date.
    class StyleFormats {
      public:
        StyleFormats(XlsxWriter &writer, CellStyle style) : writer_(writer), style_(std::move(style)) {}
        lxw_format *For(bool isDate)
        {
            std::optional<lxw_format *> &made = made_[isDate ? 1 : 0];
            if (!made)
                made = writer_.FormatFor(style_, isDate);
            return *made;
        }

      private:
        XlsxWriter &writer_;
        CellStyle style_;
        std::array<std::optional<lxw_format *>, 2> made_;
    };

    bool WriteCells(lxw_worksheet *sheet, const Worksheet &source)
    {
        const int heldRows = source.HasComputedRows() ? source.Computed().firstRow - 1 : source.LastRow();
        for (int row = 1; row <= heldRows; ++row) {
            for (int column = 1; column <= source.RowLength(row); ++column) {
                const CellValue value = source.Cell(row, column);
                const CellStyle style = source.Style(row, column);
                if (std::holds_alternative<std::monostate>(value) && style == source.ColumnStyle(column))
                    continue;
                StyleFormats formats(*this, style);
                if (!Check(WriteCell(sheet, static_cast<lxw_row_t>(row - 1),
                                     static_cast<lxw_col_t>(column - 1), value, formats)))
                    return false;
            }
        }
        return !source.HasComputedRows() || WriteComputedRows(sheet, source);
    }

    // Row by row as they are computed: a year of records never stands in memory as cells.
    bool WriteComputedRows(lxw_worksheet *sheet, const Worksheet &source)
    {
        const ComputedRows &rows = source.Computed();
        // Every row has the same formats: found once per column.
        std::vector<StyleFormats> formats;
        std::vector<bool> blankIsPlain; // an empty cell there has no formats beyond its column's
        for (int column = rows.firstColumn; column <= rows.LastColumn(); ++column) {
            const CellStyle style = rows.style.Over(source.ColumnStyle(column));
            blankIsPlain.push_back(style == source.ColumnStyle(column));
            formats.emplace_back(*this, style);
        }
        for (int row = rows.firstRow; row <= rows.LastRow(); ++row) {
            const std::vector<CellValue> values = rows.values(row);
            const size_t count = std::min(values.size(), formats.size());
            for (size_t k = 0; k < count; ++k) {
                if (std::holds_alternative<std::monostate>(values[k]) && blankIsPlain[k])
                    continue;
                const auto column = static_cast<lxw_col_t>(rows.firstColumn - 1 + static_cast<int>(k));
                if (!Check(WriteCell(sheet, static_cast<lxw_row_t>(row - 1), column, values[k], formats[k])))
                    return false;
            }
        }
        return true;
    }

    static lxw_error WriteCell(lxw_worksheet *sheet, lxw_row_t row, lxw_col_t column, const CellValue &value,
                               StyleFormats &formats)
    {
        if (const auto *integer = std::get_if<qint64>(&value))
            return worksheet_write_number(sheet, row, column, static_cast<double>(*integer),
                                          formats.For(false));
        if (const auto *number = std::get_if<double>(&value))
            return worksheet_write_number(sheet, row, column, *number, formats.For(false));
        if (const auto *text = std::get_if<QString>(&value))
            return worksheet_write_string(sheet, row, column, text->toUtf8().constData(), formats.For(false));
        if (const auto *date = std::get_if<QDateTime>(&value); date && date->isValid()) {
            lxw_datetime when = XlsxDateTime(*date);
            return worksheet_write_datetime(sheet, row, column, &when, formats.For(true));
        }
        return worksheet_write_blank(sheet, row, column, formats.For(false));
    }

    bool Check(lxw_error result)
    {
        if (result == LXW_NO_ERROR)
            return true;
        error_ = QString::fromUtf8(lxw_strerror(result));
        return false;
    }

    // The library's format for a style; a date without a number format gets the built-in date and time.
    lxw_format *FormatFor(const CellStyle &style, bool isDate)
    {
        const bool defaultDate = isDate && !style.numberFormat;
        if (!style.IsSet() && !defaultDate)
            return nullptr;
        const FormatKey key{style.bold.value_or(false), style.numberFormat.value_or(QString()),
                            static_cast<int>(style.alignment.value_or(HAlign::General)), defaultDate};
        auto found = formats_.find(key);
        if (found != formats_.end())
            return found->second;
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

    QByteArray tempFolder_;
    lxw_workbook *book_ = nullptr;
    using FormatKey = std::tuple<bool, QString, int, bool>; // bold, number format, alignment, default date
    std::map<FormatKey, lxw_format *> formats_;
    QString error_;
};

} // namespace

QString WriteXlsxContents(const Workbook &workbook, const QString &file)
{
    errno = 0;
    bool computed = false;
    for (int index = 1; index <= workbook.SheetCount(); ++index)
        computed = computed || workbook.Sheet(index).HasComputedRows();
    return XlsxWriter(file, QFileInfo(file).absolutePath(), computed).Write(workbook);
}

FileOutcome WriteXlsxFile(const Workbook &workbook, const QString &path)
{
    StagedFiles staged;
    if (const FileOutcome added = staged.Add(path); !added)
        return added;
    if (const QString error = WriteXlsxContents(workbook, staged.TemporaryPath(0)); !error.isEmpty())
        return FileNotWritten(path, error);
    return staged.Commit();
}
