// A grid of texts addressed by column and row, with fixed (heading) cells that are part of the grid,
// and a select-cell hook that may refuse a cell. Grids hold only texts; the data lives elsewhere.
// The grid is a widget holding its table: every call here takes the column first, and the table's own
// (row, column) calls are reached only through Table().
#pragma once

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QWidget>
#include <functional>

class QTableWidget;
class QTableWidgetItem;

class StringGrid : public QWidget {
    Q_OBJECT

  public:
    explicit StringGrid(QWidget *parent = nullptr);

    void SetSize(int colCount, int rowCount);
    // The first cols columns and rows rows are headings: grey, never current, never edited.
    void SetFixed(int cols, int rows);
    int ColCount() const;
    int RowCount() const;
    int FixedRows() const { return fixedRows_; }
    bool IsFixed(int col, int row) const { return col < fixedCols_ || row < fixedRows_; }

    QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString &text);
    // Empties one column below the fixed rows.
    void ClearColumn(int col);
    // The cell itself, for what a cell shows besides its text (tip, colours, alignment); null outside
    // the grid.
    QTableWidgetItem *Item(int col, int row) const;

    int ColWidth(int col) const;
    void SetColWidth(int col, int width);
    // Makes the column as wide as its widest text.
    void ResizeColToTexts(int col);
    void SetRowHeights(int height);
    void SetRowHeight(int row, int height);
    bool RowHidden(int row) const;
    void SetRowHidden(int row, bool hidden);
    // Widens columns whose texts would not fit (fonts differ between machines).
    void WidenColumnsToTexts();
    // Makes the grid exactly as large as its cells, so it shows them all without scrolling.
    void FitToCells();
    // The width of the frame on each side of the cells.
    int FrameWidth() const;
    // The metrics of the font the cells are drawn in.
    QFontMetrics CellFontMetrics() const;
    // The cell's rectangle in the grid's own coordinates.
    QRect CellRect(int col, int row) const;

    // The current cell.
    int Col() const;
    int Row() const;
    // Makes the cell current if it is not fixed and SelectCell allows it.
    bool SetCurrentCell(int col, int row);

    // Asked before a cell becomes current by mouse, keys or SetCurrentCell; false keeps the old one.
    std::function<bool(int col, int row)> SelectCell;

    // The table that shows the cells and takes the focus and the keys: for event filters, the tab
    // order and tests.
    QTableWidget *Table() const;

    // Set by the forms under Qt's names. The name is the grid's and its table's, as accessibility tools
    // meet the table; the size hint follows the cells where the form asks for it.
    void setAccessibleName(const QString &name);
    void setSizeAdjustPolicy(QAbstractScrollArea::SizeAdjustPolicy policy);

  signals:
    // A mouse button went down on a cell.
    void CellPressed(int col, int row);
    // The cells moved under the grid's frame.
    void Scrolled();

  private:
    class CellTable;

    void UpdateCellKinds();
    bool MaySelect(int col, int row) const;

    CellTable *table_;
    int fixedCols_ = 0;
    int fixedRows_ = 0;
};
