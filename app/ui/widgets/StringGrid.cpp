/*
 * Shows a grid of texts through one child QTableWidget and turns the column-first calls of the
 * class into the table's row-first ones. Resizing the grid or changing its headings runs the same
 * pass, which gives each cell an item and sets its flags and background, so the two may come in
 * either order. Mouse presses, cursor keys and SetCurrentCell go through one check, made of the
 * bounds, the headings and the SelectCell hook. Presses and scrolling in the table are passed on
 * as the grid's own signals.
 */
#include "widgets/StringGrid.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

// The table inside the grid: cells are chosen one at a time, by the mouse and the arrow keys, and only
// those the grid may select.
class StringGrid::CellTable : public QTableWidget {
  public:
    explicit CellTable(StringGrid *grid) : QTableWidget(grid), grid_(grid)
    {
        horizontalHeader()->hide();
        verticalHeader()->hide();
        // The headers still set the column and row sizes while hidden. Their default minimum comes
        // from the style, so it is lowered here to let narrow columns and low rows keep the size
        // they are given.
        horizontalHeader()->setMinimumSectionSize(4);
        verticalHeader()->setMinimumSectionSize(4);
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setSelectionBehavior(QAbstractItemView::SelectItems);
        setTabKeyNavigation(false); // Tab moves between the window's controls
        setWordWrap(false);
    }

    using QTableWidget::sizeHintForColumn; // for WidenColumnsToTexts

  protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // An editor that refused to be left has kept the focus: the press then selects nothing.
        if (focusPolicy() != Qt::NoFocus && isActiveWindow() && !hasFocus())
            return;
        const QModelIndex index = indexAt(event->position().toPoint());
        // The base class is not called for a refused cell, so the table emits no pressed signal
        // and CellPressed stays silent for headings too.
        if (!index.isValid() || !grid_->MaySelect(index.column(), index.row()))
            return;
        QTableWidget::mousePressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        event->ignore(); // no selecting by dragging: each cell is chosen on its own
    }

    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        const QModelIndex current = currentIndex();
        const QModelIndex next = QTableWidget::moveCursor(action, modifiers);
        // A refused cell stops the move rather than being skipped: with one heading row, Up from
        // row 1 yields row 0, which is fixed, so row 1 stays current. SelectCell is not asked when
        // the cursor would not move.
        if (!next.isValid() || next == current || !grid_->MaySelect(next.column(), next.row()))
            return current;
        return next;
    }

    // Typing never jumps to a cell whose text starts with the letters typed.
    void keyboardSearch(const QString &) override {}

  private:
    StringGrid *grid_;
};

StringGrid::StringGrid(QWidget *parent) : QWidget(parent), table_(new CellTable(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    setSizePolicy(table_->sizePolicy()); // as a table's, unless the form sets another
    // Giving the grid the focus hands it to the table, which handles the keys.
    setFocusProxy(table_);
    connect(table_, &QTableWidget::pressed, this,
            [this](const QModelIndex &index) { emit CellPressed(index.column(), index.row()); });
    connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this, &StringGrid::Scrolled);
    connect(table_->horizontalScrollBar(), &QScrollBar::valueChanged, this, &StringGrid::Scrolled);
}

QTableWidget *StringGrid::Table() const
{
    return table_;
}

void StringGrid::setAccessibleName(const QString &name)
{
    QWidget::setAccessibleName(name);
    table_->setAccessibleName(name);
}

void StringGrid::setSizeAdjustPolicy(QAbstractScrollArea::SizeAdjustPolicy policy)
{
    table_->setSizeAdjustPolicy(policy);
}

void StringGrid::SetSize(int colCount, int rowCount)
{
    table_->setColumnCount(colCount);
    table_->setRowCount(rowCount);
    UpdateCellKinds();
}

void StringGrid::SetFixed(int cols, int rows)
{
    fixedCols_ = cols;
    fixedRows_ = rows;
    UpdateCellKinds();
}

int StringGrid::ColCount() const
{
    return table_->columnCount();
}

int StringGrid::RowCount() const
{
    return table_->rowCount();
}

QString StringGrid::Cells(int col, int row) const
{
    const QTableWidgetItem *cell = Item(col, row);
    return cell ? cell->text() : QString();
}

// A cell outside the grid is ignored without notice.
void StringGrid::SetCells(int col, int row, const QString &text)
{
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount())
        return;
    // An item can be missing if it was taken out through Table(). The pass fills each gap in the
    // grid, so the item exists for the call below.
    if (!Item(col, row))
        UpdateCellKinds();
    Item(col, row)->setText(text);
}

void StringGrid::ClearColumn(int col)
{
    for (int row = fixedRows_; row < RowCount(); ++row)
        SetCells(col, row, QString());
}

QTableWidgetItem *StringGrid::Item(int col, int row) const
{
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount())
        return nullptr;
    return table_->item(row, col);
}

int StringGrid::ColWidth(int col) const
{
    return table_->columnWidth(col);
}

void StringGrid::SetColWidth(int col, int width)
{
    table_->setColumnWidth(col, width);
}

void StringGrid::ResizeColToTexts(int col)
{
    table_->resizeColumnToContents(col);
}

void StringGrid::SetRowHeights(int height)
{
    // The default covers rows added later; the loop sets those already there.
    table_->verticalHeader()->setDefaultSectionSize(height);
    for (int row = 0; row < RowCount(); ++row)
        table_->setRowHeight(row, height);
}

void StringGrid::SetRowHeight(int row, int height)
{
    table_->setRowHeight(row, height);
}

bool StringGrid::RowHidden(int row) const
{
    return table_->isRowHidden(row);
}

void StringGrid::SetRowHidden(int row, bool hidden)
{
    table_->setRowHidden(row, hidden);
}

void StringGrid::WidenColumnsToTexts()
{
    // Columns only grow: one 60 wide whose texts need 75 becomes 75, while one whose texts need 40
    // stays at 60.
    for (int col = 0; col < ColCount(); ++col)
        SetColWidth(col, std::max(ColWidth(col), table_->sizeHintForColumn(col)));
}

// Call this after the widths, heights and hidden rows are set, since later changes do not resize
// the grid. A hidden row counts as 0 high. Three columns of 50 with a frame of 1 give a width of 2
// + 150 = 152.
void StringGrid::FitToCells()
{
    int width = 2 * FrameWidth();
    for (int col = 0; col < ColCount(); ++col)
        width += ColWidth(col);
    int height = 2 * FrameWidth();
    for (int row = 0; row < RowCount(); ++row)
        height += table_->rowHeight(row);
    setFixedSize(width, height); // a layout gives it no more and no less
}

int StringGrid::FrameWidth() const
{
    return table_->frameWidth();
}

QFontMetrics StringGrid::CellFontMetrics() const
{
    return table_->fontMetrics();
}

QRect StringGrid::CellRect(int col, int row) const
{
    // visualRect answers in viewport coordinates, so the viewport's offset in the table and the
    // table's offset in the grid are both added. The result shifts as the table scrolls, so
    // whoever keeps it must ask again on Scrolled.
    const QRect inTable = table_->visualRect(table_->model()->index(row, col));
    return inTable.translated(table_->viewport()->geometry().topLeft() + table_->geometry().topLeft());
}

int StringGrid::Col() const
{
    return table_->currentColumn();
}

int StringGrid::Row() const
{
    return table_->currentRow();
}

bool StringGrid::SetCurrentCell(int col, int row)
{
    if (!MaySelect(col, row))
        return false;
    table_->setCurrentCell(row, col);
    return true;
}

// Existing items are reused, so their texts survive, but each background is set anew: a colour
// given through Item() is lost at the next SetSize or SetFixed.
void StringGrid::UpdateCellKinds()
{
    const QBrush heading = table_->palette().brush(QPalette::Button);
    for (int row = 0; row < RowCount(); ++row)
        for (int col = 0; col < ColCount(); ++col) {
            QTableWidgetItem *cell = table_->item(row, col);
            if (!cell) {
                cell = new QTableWidgetItem;
                table_->setItem(row, col, cell);
            }
            const bool fixed = IsFixed(col, row);
            // Headings stay enabled so that they are not drawn greyed out; leaving out
            // ItemIsSelectable keeps them from being highlighted.
            cell->setFlags(fixed ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            cell->setBackground(fixed ? heading : QBrush());
        }
    // The first cell after the headings is current, but shown selected only once it is chosen.
    if (RowCount() > fixedRows_ && ColCount() > fixedCols_ && (Row() < fixedRows_ || Col() < fixedCols_)) {
        // With no current cell Row() and Col() are -1, below even a fixed count of 0, so a new
        // grid gets here as well. With one fixed row and column, cell (1, 1) becomes current.
        // SelectCell is not asked about this move.
        table_->selectionModel()->setCurrentIndex(table_->model()->index(fixedRows_, fixedCols_),
                                                  QItemSelectionModel::NoUpdate);
        table_->clearSelection();
    }
}

bool StringGrid::MaySelect(int col, int row) const
{
    // Bounds and headings are tested first, so the hook only ever sees ordinary cells inside the
    // grid. Without a hook all of those may be selected.
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount() || IsFixed(col, row))
        return false;
    return !SelectCell || SelectCell(col, row);
}
