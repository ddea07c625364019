// The sheets an export fills, held in memory until they are written (XlsxFile): cells, whole rows, rows
// computed as they are read, and the formats of cell ranges and whole columns (bold, number format,
// alignment, width). The exports are checked on it cell by cell. Rows and columns count from 1, as a
// spreadsheet shows them.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

// A cell's value: nothing, a whole number, a number, a text or a date and time (a wall-clock value).
using CellValue = std::variant<std::monostate, qint64, double, QString, QDateTime>;

// "12", "12.5", "\"text\"", "2026-12-16 10:15:30" or "(empty)": for messages of tests and tools.
QString CellValueText(const CellValue &value);

// The horizontal alignments, numbered as spreadsheets number them.
enum class HAlign { General = 1, Left = 2, Center = 3, Right = 4 };

// Formats of a cell or a whole column; an unset item is taken from the column, else the default.
struct CellStyle {
    std::optional<bool> bold;
    std::optional<QString> numberFormat; // the invariant format code, as stored in the file
    std::optional<HAlign> alignment;

    bool IsSet() const { return bold || numberFormat || alignment; }
    // This style with the unset items taken from under.
    CellStyle Over(const CellStyle &under) const;
    bool operator==(const CellStyle &) const = default;
};

// The spreadsheet name of a cell: the column letters and the row number, CellName(2, 2) = "B2",
// CellName(1, 27) = "AA1". Empty for a row or column below 1.
QString CellName(int row, int column);
// The column letters alone: 1 "A", 26 "Z", 27 "AA".
QString ColumnName(int column);

inline constexpr int kMaxRows = 1048576;
inline constexpr int kMaxColumns = 16384;

// A rectangle of cells; whole columns ("C:C") span every row.
struct CellRange {
    int firstRow = 1;
    int firstColumn = 1;
    int lastRow = 1;
    int lastColumn = 1;

    bool WholeColumns() const { return firstRow == 1 && lastRow == kMaxRows; }
    bool operator==(const CellRange &) const = default;

    // "B2", "B2:C5", "C:C" or "B:R"; nothing for a text that names no cells of a worksheet.
    static std::optional<CellRange> Parse(const QString &text);
    static CellRange Cell(int row, int column) { return {row, column, row, column}; }
    static CellRange Columns(int first, int last) { return {1, first, kMaxRows, last}; }
};

// Rows a worksheet computes whenever they are read or written instead of holding their cells: `count`
// rows from firstRow, each with its values from firstColumn on and the same formats of its own in every
// cell (under them the column's). A year of archive records so costs the records alone, and the file is
// written from them row by row. `values` gets the worksheet's row number; what it reads must outlive
// the worksheet.
struct ComputedRows {
    int firstRow = 1;
    int firstColumn = 1;
    int count = 0;
    int columns = 0; // values of each row
    CellStyle style;
    std::function<std::vector<CellValue>(int row)> values;

    int LastRow() const { return firstRow + count - 1; }
    int LastColumn() const { return firstColumn + columns - 1; }
    bool Holds(int row) const { return count > 0 && row >= firstRow && row <= LastRow(); }
};

class Worksheet {
  public:
    explicit Worksheet(QString name) : name_(std::move(name)) {}

    const QString &Name() const { return name_; }
    void SetName(QString name) { name_ = std::move(name); }

    // An empty text empties the cell.
    void SetCell(int row, int column, CellValue value);
    CellValue Cell(int row, int column) const;
    // The values of a row from a column on: element k lands in column firstColumn + k.
    void SetRow(int row, int firstColumn, std::vector<CellValue> values);

    // The rows from rows.firstRow on are computed from now on; the cells held there are dropped, and
    // cells and ranges set there or below later are not kept (formats of whole columns are). Rows that would
    // pass the worksheet's last row are not taken.
    void SetComputedRows(ComputedRows rows);
    bool HasComputedRows() const { return computed_.count > 0; }
    const ComputedRows &Computed() const { return computed_; }
    // The values of columns firstColumn..lastColumn of a row, computed rows included.
    std::vector<CellValue> RowValues(int row, int firstColumn, int lastColumn) const;

    // Formats of a range: of every cell that has a value or a format of its own there, and of the columns
    // when it spans whole columns (cells written there later take them too).
    void SetBold(const CellRange &range, bool bold);
    void SetNumberFormat(const CellRange &range, const QString &format);
    void SetAlignment(const CellRange &range, HAlign alignment);
    void SetColumnWidth(int column, double width) { SetColumnWidths(column, column, width); }
    void SetColumnWidths(int firstColumn, int lastColumn, double width);

    std::optional<double> ColumnWidth(int column) const;
    // The cell's own formats over those of its column.
    CellStyle Style(int row, int column) const;
    const CellStyle &ColumnStyle(int column) const;

    // The used area: the last row and column that hold a value or a format of their own (0 when none).
    int LastRow() const;
    int LastColumn() const;
    // The last column of a row that holds a value or a format of its own (0 when none).
    int RowLength(int row) const;
    int LastFormattedColumn() const;

  private:
    struct Entry {
        CellValue value;
        CellStyle style;
    };
    using Row = std::vector<Entry>;

    // Rows from the first computed one on hold no cells of their own.
    bool PastHeldRows(int row) const { return HasComputedRows() && row >= computed_.firstRow; }
    Entry *At(int row, int column);
    const Entry *Find(int row, int column) const;
    // Applies one format item to the range: to the columns' formats when it spans whole columns, and
    // to every cell that has a value or a format of its own there.
    template <class Apply> void ApplyStyle(const CellRange &range, Apply apply);

    QString name_;
    std::vector<Row> rows_;                          // rows_[r - 1][c - 1]; rows end at their last entry
    std::vector<CellStyle> columnStyles_;            // index column - 1
    std::vector<std::optional<double>> columnWidth_; // index column - 1
    ComputedRows computed_;
};

// The sheets of one file, starting with one, "Лист1" as a Russian spreadsheet names it; the active
// sheet is the one the file opens on.
class Workbook {
  public:
    Workbook();

    int SheetCount() const { return static_cast<int>(sheets_.size()); }
    // Sheet index, from 1.
    Worksheet &Sheet(int index) { return sheets_.at(static_cast<size_t>(index - 1)); }
    const Worksheet &Sheet(int index) const { return sheets_.at(static_cast<size_t>(index - 1)); }
    Worksheet &ActiveSheet() { return Sheet(active_); }
    const Worksheet &ActiveSheet() const { return Sheet(active_); }
    int ActiveIndex() const { return active_; }
    // A new sheet ("Лист2" ...) right after the given one, made active; returns its index.
    int AddSheetAfter(int index);
    // An index no sheet has is ignored.
    void SetActiveSheet(int index);

  private:
    std::vector<Worksheet> sheets_;
    int active_ = 1;
};
