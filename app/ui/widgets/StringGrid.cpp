#include "widgets/StringGrid.h"

#include <QHeaderView>
#include <QMouseEvent>

#include <algorithm>

StringGrid::StringGrid(QWidget *parent) : QTableWidget(parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setMinimumSectionSize(4);
    verticalHeader()->setMinimumSectionSize(4);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setTabKeyNavigation(false); // Tab moves between the window's controls
    setWordWrap(false);
}

void StringGrid::SetSize(int colCount, int rowCount)
{
    setColumnCount(colCount);
    setRowCount(rowCount);
    UpdateCellKinds();
}

void StringGrid::SetFixed(int cols, int rows)
{
    fixedCols_ = cols;
    fixedRows_ = rows;
    UpdateCellKinds();
}

QString StringGrid::Cells(int col, int row) const
{
    const QTableWidgetItem *cell = item(row, col);
    return cell ? cell->text() : QString();
}

void StringGrid::SetCells(int col, int row, const QString &text)
{
    if (QTableWidgetItem *cell = Item(col, row))
        cell->setText(text);
}

void StringGrid::ClearColumn(int col)
{
    for (int row = fixedRows_; row < rowCount(); ++row)
        SetCells(col, row, QString());
}

void StringGrid::SetColWidth(int col, int width)
{
    setColumnWidth(col, width);
}

void StringGrid::SetRowHeights(int height)
{
    verticalHeader()->setDefaultSectionSize(height);
    for (int row = 0; row < rowCount(); ++row)
        setRowHeight(row, height);
}

void StringGrid::WidenColumnsToTexts()
{
    for (int col = 0; col < columnCount(); ++col)
        setColumnWidth(col, std::max(columnWidth(col), sizeHintForColumn(col)));
}

void StringGrid::FitToCells()
{
    int width = 2 * frameWidth();
    for (int col = 0; col < columnCount(); ++col)
        width += columnWidth(col);
    int height = 2 * frameWidth();
    for (int row = 0; row < rowCount(); ++row)
        height += rowHeight(row);
    setFixedSize(width, height); // a layout gives it no more and no less
}

QRect StringGrid::CellRect(int col, int row) const
{
    return visualRect(model()->index(row, col)).translated(viewport()->geometry().topLeft());
}

bool StringGrid::SetCurrentCell(int col, int row)
{
    if (!MaySelect(col, row))
        return false;
    setCurrentCell(row, col);
    return true;
}

void StringGrid::mousePressEvent(QMouseEvent *event)
{
    // An editor that refused to be left has kept the focus: the press then selects nothing.
    if (focusPolicy() != Qt::NoFocus && isActiveWindow() && !hasFocus())
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || !MaySelect(index.column(), index.row()))
        return;
    QTableWidget::mousePressEvent(event);
}

void StringGrid::mouseMoveEvent(QMouseEvent *event)
{
    event->ignore(); // no selecting by dragging: each cell is chosen on its own
}

QModelIndex StringGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = currentIndex();
    const QModelIndex next = QTableWidget::moveCursor(action, modifiers);
    if (!next.isValid() || next == current || !MaySelect(next.column(), next.row()))
        return current;
    return next;
}

void StringGrid::keyboardSearch(const QString &) {}

QTableWidgetItem *StringGrid::Item(int col, int row)
{
    if (col < 0 || row < 0 || col >= columnCount() || row >= rowCount())
        return nullptr;
    QTableWidgetItem *cell = item(row, col);
    if (!cell) {
        UpdateCellKinds();
        cell = item(row, col);
    }
    return cell;
}

void StringGrid::UpdateCellKinds()
{
    const QBrush heading = palette().brush(QPalette::Button);
    for (int row = 0; row < rowCount(); ++row)
        for (int col = 0; col < columnCount(); ++col) {
            QTableWidgetItem *cell = item(row, col);
            if (!cell) {
                cell = new QTableWidgetItem;
                setItem(row, col, cell);
            }
            const bool fixed = IsFixed(col, row);
            cell->setFlags(fixed ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            cell->setBackground(fixed ? heading : QBrush());
        }
    // The first cell after the headings is current, but shown selected only once it is chosen.
    if (rowCount() > fixedRows_ && columnCount() > fixedCols_ &&
        (currentRow() < fixedRows_ || currentColumn() < fixedCols_)) {
        selectionModel()->setCurrentIndex(model()->index(fixedRows_, fixedCols_),
                                          QItemSelectionModel::NoUpdate);
        clearSelection();
    }
}

bool StringGrid::MaySelect(int col, int row)
{
    if (col < 0 || row < 0 || col >= columnCount() || row >= rowCount() || IsFixed(col, row))
        return false;
    return !SelectCell || SelectCell(col, row);
}
