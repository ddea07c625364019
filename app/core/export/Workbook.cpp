/*
 * Keeps the sheets of an export in memory and answers, for a given cell, its value and its
 * effective format. Setters grow a jagged grid of rows through At; readers look into it with Find,
 * or ask the computed rows, which take over from their first row downwards. Formats stay in two
 * layers, the cell's own and its column's, and are merged when Style is asked. Cells set at or
 * below the first computed row are dropped silently, so held rows belong above it. The range texts
 * are parsed here into corners counted from 1.
 */
#include "Workbook.h"

#include <QRegularExpression>
#include <algorithm>

QString CellValueText(const CellValue &value)
{
    struct Visitor {
        QString operator()(std::monostate) const { return QStringLiteral("(empty)"); }
        QString operator()(qint64 v) const { return QString::number(v); }
        // 17 significant digits tell any two doubles apart, so 0.1 shows as 0.10000000000000001.
        QString operator()(double v) const { return QString::number(v, 'g', 17); }
        QString operator()(const QString &v) const { return QLatin1Char('"') + v + QLatin1Char('"'); }
        QString operator()(const QDateTime &v) const
        {
            // Milliseconds are left out: two times within the same second give the same text.
            return v.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
    };
    return std::visit(Visitor{}, value);
}

// Tests whether an item is set, not what it holds: bold set to false over a bold column stays
// false.
CellStyle CellStyle::Over(const CellStyle &under) const
{
    return {bold ? bold : under.bold, numberFormat ? numberFormat : under.numberFormat,
            alignment ? alignment : under.alignment};
}

QString ColumnName(int column)
{
    QString name;
    // The letters have no zero digit, so 1 is taken off before each division. 28 gives remainder
    // 1, "B", and goes on with 1, "A": "AB". 52 gives "Z", then "A": "AZ". A column below 1 gives
    // an empty name.
    for (; column > 0; column = (column - 1) / 26)
        name.prepend(QChar(u'A' + (column - 1) % 26));
    return name;
}

QString CellName(int row, int column)
{
    if (row < 1 || column < 1)
        return {};
    return ColumnName(column) + QString::number(row);
}

namespace {

// "AB" -> 28; 0 when the text is no column of a worksheet.
int ColumnNumber(const QString &letters)
{
    int column = 0;
    for (QChar letter : letters) {
        column = column * 26 + (letter.unicode() - u'A' + 1);
        // Tested after each letter: "XFD" gives 16384 and passes, "XFE" gives 16385 and so 0,
        // which Parse turns down.
        if (column > kMaxColumns)
            return 0;
    }
    return column;
}

} // namespace

std::optional<CellRange> CellRange::Parse(const QString &text)
{
    static const QRegularExpression cells(
        QStringLiteral("^([A-Z]{1,3})([0-9]{1,7})(?::([A-Z]{1,3})([0-9]{1,7}))?$"));
    static const QRegularExpression columns(QStringLiteral("^([A-Z]{1,3}):([A-Z]{1,3})$"));
    // Lower case and spaces around the text are accepted, " b2:c5 " reads as "B2:C5".
    const QString upper = text.trimmed().toUpper();
    CellRange range;
    if (const auto match = columns.match(upper); match.hasMatch()) {
        // Spans rows 1 to kMaxRows, the mark by which WholeColumns knows it; "B1:C1048576" gives
        // the same range as "B:C".
        range = Columns(ColumnNumber(match.captured(1)), ColumnNumber(match.captured(2)));
    } else if (const auto match = cells.match(upper); match.hasMatch()) {
        // An absent second corner is captured as empty text; both corners are then the same cell.
        const bool single = match.captured(3).isEmpty();
        range.firstColumn = ColumnNumber(match.captured(1));
        range.firstRow = match.captured(2).toInt();
        range.lastColumn = single ? range.firstColumn : ColumnNumber(match.captured(3));
        range.lastRow = single ? range.firstRow : match.captured(4).toInt();
    } else {
        return std::nullopt;
    }
    // The corners may come in either order.
    if (range.firstRow > range.lastRow)
        std::swap(range.firstRow, range.lastRow);
    if (range.firstColumn > range.lastColumn)
        std::swap(range.firstColumn, range.lastColumn);
    // After the swaps a column of 0 stands in firstColumn, whichever corner it came from, and the
    // larger row in lastRow, so these tests cover both corners. "A0" and "A1048577" give nothing.
    if (range.firstColumn < 1 || range.firstRow < 1 || range.lastRow > kMaxRows)
        return std::nullopt;
    return range;
}

// Makes the entry when it is missing: At(3, 2) on an empty sheet makes three rows, the third with
// two entries. Row and column must be at least 1, which is not tested here. The pointer holds only
// until a later call grows the grid, so it is used at once and not kept.
Worksheet::Entry *Worksheet::At(int row, int column)
{
    if (static_cast<int>(rows_.size()) < row)
        rows_.resize(static_cast<size_t>(row));
    Row &cells = rows_[static_cast<size_t>(row - 1)];
    if (static_cast<int>(cells.size()) < column)
        cells.resize(static_cast<size_t>(column));
    return &cells[static_cast<size_t>(column - 1)];
}

// The reading counterpart of At: it leaves the grid as it is and gives null for a cell outside it.
const Worksheet::Entry *Worksheet::Find(int row, int column) const
{
    if (row < 1 || column < 1 || row > static_cast<int>(rows_.size()))
        return nullptr;
    const Row &cells = rows_[static_cast<size_t>(row - 1)];
    return column <= static_cast<int>(cells.size()) ? &cells[static_cast<size_t>(column - 1)] : nullptr;
}

void Worksheet::SetCell(int row, int column, CellValue value)
{
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns || PastHeldRows(row))
        return;
    // Empty text and no value become one state, so readers test for monostate alone. The entry's
    // style stays as it was.
    if (const auto *text = std::get_if<QString>(&value); text && text->isEmpty())
        value = std::monostate{};
    At(row, column)->value = std::move(value);
}

CellValue Worksheet::Cell(int row, int column) const
{
    if (computed_.Holds(row)) {
        if (column < computed_.firstColumn || column > computed_.LastColumn())
            return {};
        // Computes the whole row for one value; RowValues does so once for many columns. A row
        // that returns fewer values than announced reads as empty at its end.
        std::vector<CellValue> values = computed_.values(row);
        const auto index = static_cast<size_t>(column - computed_.firstColumn);
        return index < values.size() ? std::move(values[index]) : CellValue{};
    }
    const Entry *entry = Find(row, column);
    return entry ? entry->value : CellValue{};
}

void Worksheet::SetComputedRows(ComputedRows rows)
{
    // Rows that fail a test leave the sheet as it was. The count is compared with the rows that
    // remain, without adding to it first: from row 3 on, 1048574 rows fit.
    if (rows.count <= 0 || rows.firstRow < 1 || rows.firstColumn < 1 || rows.columns < 1 ||
        rows.count > kMaxRows - rows.firstRow + 1 || rows.LastColumn() > kMaxColumns || !rows.values)
        return;
    // Held rows end just above the first computed one: with firstRow 5, four stay at most.
    if (static_cast<int>(rows_.size()) >= rows.firstRow)
        rows_.resize(static_cast<size_t>(rows.firstRow - 1));
    computed_ = std::move(rows);
}

// Gives one value for each column asked for, empty where the sheet has none, so callers can count
// on the length. Nothing comes back for a range that starts below 1 or ends before it starts.
std::vector<CellValue> Worksheet::RowValues(int row, int firstColumn, int lastColumn) const
{
    std::vector<CellValue> values;
    if (firstColumn < 1 || lastColumn < firstColumn)
        return values;
    values.reserve(static_cast<size_t>(lastColumn - firstColumn + 1));
    if (!computed_.Holds(row)) {
        for (int column = firstColumn; column <= lastColumn; ++column)
            values.push_back(Cell(row, column));
        return values;
    }
    std::vector<CellValue> computed = computed_.values(row);
    for (int column = firstColumn; column <= lastColumn; ++column) {
        // With computed values from column 2 on, column 4 takes index 2, while column 1 gives -1
        // and an empty value.
        const int index = column - computed_.firstColumn;
        const bool inside = index >= 0 && index < static_cast<int>(computed.size());
        values.push_back(inside ? std::move(computed[static_cast<size_t>(index)]) : CellValue{});
    }
    return values;
}

// Goes through SetCell, so its limits hold value by value: what falls past the last column is
// dropped, and an empty value clears its cell.
void Worksheet::SetRow(int row, int firstColumn, std::vector<CellValue> values)
{
    for (size_t k = 0; k < values.size(); ++k)
        SetCell(row, firstColumn + static_cast<int>(k), std::move(values[k]));
}

template <class Apply> void Worksheet::ApplyStyle(const CellRange &range, Apply apply)
{
    // A whole column's format is kept once instead of in an entry for each of its 1048576 rows.
    // Since a cell's own item wins over the column's, an older item in a cell would hide the new
    // one if the cells were not updated too.
    if (range.WholeColumns()) {
        if (static_cast<int>(columnStyles_.size()) < range.lastColumn)
            columnStyles_.resize(static_cast<size_t>(range.lastColumn));
        for (int c = range.firstColumn; c <= range.lastColumn; ++c)
            apply(columnStyles_[static_cast<size_t>(c - 1)]);
        // Cells with formats of their own take the new item too.
        for (Row &cells : rows_)
            for (int c = range.firstColumn; c <= std::min(range.lastColumn, static_cast<int>(cells.size()));
                 ++c)
                if (cells[static_cast<size_t>(c - 1)].style.IsSet())
                    apply(cells[static_cast<size_t>(c - 1)].style);
        return;
    }
    // Makes the entries it formats, so blank cells of the range exist afterwards and reach the
    // file with their format.
    for (int r = range.firstRow; r <= range.lastRow; ++r)
        if (!PastHeldRows(r))
            for (int c = range.firstColumn; c <= range.lastColumn; ++c)
                apply(At(r, c)->style);
}

void Worksheet::SetBold(const CellRange &range, bool bold)
{
    ApplyStyle(range, [bold](CellStyle &style) { style.bold = bold; });
}

void Worksheet::SetNumberFormat(const CellRange &range, const QString &format)
{
    ApplyStyle(range, [&format](CellStyle &style) { style.numberFormat = format; });
}

void Worksheet::SetAlignment(const CellRange &range, HAlign alignment)
{
    ApplyStyle(range, [alignment](CellStyle &style) { style.alignment = alignment; });
}

void Worksheet::SetColumnWidths(int firstColumn, int lastColumn, double width)
{
    if (firstColumn < 1 || lastColumn > kMaxColumns || firstColumn > lastColumn)
        return;
    if (static_cast<int>(columnWidth_.size()) < lastColumn)
        columnWidth_.resize(static_cast<size_t>(lastColumn));
    // The end is exclusive: columns 2 to 4 fill indexes 1 to 3. Columns before them that were not
    // set stay without a width.
    std::fill(columnWidth_.begin() + firstColumn - 1, columnWidth_.begin() + lastColumn, width);
}

std::optional<double> Worksheet::ColumnWidth(int column) const
{
    if (column < 1 || column > static_cast<int>(columnWidth_.size()))
        return std::nullopt;
    return columnWidth_[static_cast<size_t>(column - 1)];
}

const CellStyle &Worksheet::ColumnStyle(int column) const
{
    // Static, so that the returned reference outlives the call. A reference into columnStyles_
    // holds only until a later format of whole columns makes it grow.
    static const CellStyle none;
    if (column < 1 || column > static_cast<int>(columnStyles_.size()))
        return none;
    return columnStyles_[static_cast<size_t>(column - 1)];
}

CellStyle Worksheet::Style(int row, int column) const
{
    if (computed_.Holds(row)) {
        // Left and right of the computed columns, only the column's format applies.
        const bool inside = column >= computed_.firstColumn && column <= computed_.LastColumn();
        return inside ? computed_.style.Over(ColumnStyle(column)) : ColumnStyle(column);
    }
    const Entry *entry = Find(row, column);
    return entry ? entry->style.Over(ColumnStyle(column)) : ColumnStyle(column);
}

int Worksheet::LastRow() const
{
    // No held rows lie below the computed ones, so their end is the sheet's end.
    return HasComputedRows() ? computed_.LastRow() : static_cast<int>(rows_.size());
}

int Worksheet::LastColumn() const
{
    size_t last = HasComputedRows() ? static_cast<size_t>(computed_.LastColumn()) : 0;
    for (const Row &cells : rows_)
        last = std::max(last, cells.size());
    return static_cast<int>(last);
}

int Worksheet::RowLength(int row) const
{
    if (computed_.Holds(row))
        return computed_.LastColumn();
    if (row < 1 || row > static_cast<int>(rows_.size()))
        return 0;
    return static_cast<int>(rows_[static_cast<size_t>(row - 1)].size());
}

int Worksheet::LastFormattedColumn() const
{
    // The two lists grow apart from each other; the getters answer for a column past the shorter
    // one as not set.
    return static_cast<int>(std::max(columnStyles_.size(), columnWidth_.size()));
}

Workbook::Workbook()
{
    sheets_.emplace_back(QStringLiteral("Лист1"));
}

int Workbook::AddSheetAfter(int index)
{
    // An index of 0 or less puts the sheet first, one past the end puts it last.
    const int position = std::clamp(index, 0, SheetCount()) + 1;
    // The number in the name comes from the count of sheets, not the position: with two sheets and
    // index 1, "Лист3" stands second. Inserting can move the sheets in memory, so references
    // obtained from Sheet must be fetched again.
    sheets_.insert(sheets_.begin() + (position - 1),
                   Worksheet(QStringLiteral("Лист%1").arg(SheetCount() + 1)));
    active_ = position;
    return position;
}

void Workbook::SetActiveSheet(int index)
{
    // Keeps active_ on an existing sheet, which ActiveSheet relies on.
    if (index >= 1 && index <= SheetCount())
        active_ = index;
}
