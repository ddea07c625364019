// A grid of texts addressed by column and row, with fixed (heading) cells that are part of the grid,
// and a select-cell hook that may refuse a cell. Grids hold only texts; the data lives elsewhere.
#pragma once

#include <QTableWidget>
#include <functional>

class StringGrid : public QTableWidget {
    Q_OBJECT

  public:
    explicit StringGrid(QWidget *parent = nullptr);

    void SetSize(int colCount, int rowCount);
    // The first cols columns and rows rows are headings: grey, never current, never edited.
    void SetFixed(int cols, int rows);
    int ColCount() const { return columnCount(); }
    int RowCount() const { return rowCount(); }
    int FixedRows() const { return fixedRows_; }
    bool IsFixed(int col, int row) const { return col < fixedCols_ || row < fixedRows_; }

    QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString &text);
    // Empties one column below the fixed rows.
    void ClearColumn(int col);

    void SetColWidth(int col, int width);
    void SetRowHeights(int height);
    // Widens columns whose texts would not fit (fonts differ between machines).
    void WidenColumnsToTexts();
    // Makes the grid exactly as large as its cells, so it shows them all without scrolling.
    void FitToCells();
    // The cell's rectangle in the grid's own coordinates.
    QRect CellRect(int col, int row) const;

    // The current cell.
    int Col() const { return currentColumn(); }
    int Row() const { return currentRow(); }
    // Makes the cell current if it is not fixed and SelectCell allows it.
    bool SetCurrentCell(int col, int row);

    // Asked before a cell becomes current by mouse, keys or SetCurrentCell; false keeps the old one.
    std::function<bool(int col, int row)> SelectCell;

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    // Typing never jumps to a cell whose text starts with the letters typed: cells are chosen by the
    // mouse and the arrow keys only.
    void keyboardSearch(const QString &search) override;

  private:
    QTableWidgetItem *Item(int col, int row);
    void UpdateCellKinds();
    bool MaySelect(int col, int row);

    int fixedCols_ = 0;
    int fixedRows_ = 0;
};
