/*
 * Provides a table with fixed heading cells and column-first addressing, and one line editor that
 * is laid over a cell of whichever grid is being edited. Mouse, keyboard and program selection in
 * the grid pass through MaySelect, which asks the SelectCell hook. GridCellEditor::Serve installs
 * that hook, so choosing a cell in the editable column opens the editor. Leaving the editor runs
 * Finish, which applies the grid's rule and keeps the editor open when the rule returns an error.
 */
#include "StringGrid.h"

#include "FieldExit.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

StringGrid::StringGrid(QWidget *parent) : QTableWidget(parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // Lowered so that narrow columns and low rows keep the size they are given instead of the
    // style's larger minimum.
    horizontalHeader()->setMinimumSectionSize(4);
    verticalHeader()->setMinimumSectionSize(4);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Qt's own cell editing is off; GridCellEditor does that work.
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

// Column comes first here, while Qt's item() takes the row first. A cell without an item reads as
// empty.
QString StringGrid::Cells(int col, int row) const
{
    const QTableWidgetItem *cell = item(row, col);
    return cell ? cell->text() : QString();
}

// A position outside the grid is ignored.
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
    // The default serves rows added later; the loop sets those already there.
    verticalHeader()->setDefaultSectionSize(height);
    for (int row = 0; row < rowCount(); ++row)
        setRowHeight(row, height);
}

void StringGrid::WidenColumnsToTexts()
{
    // Columns only grow: with a text needing 55 pixels, a width of 40 becomes 55 and a width of 80
    // stays.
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
    resize(width, height);
}

QRect StringGrid::CellRect(int col, int row) const
{
    // visualRect counts from the viewport; the shift makes the result relative to the grid itself,
    // as Place needs for mapTo.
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
    // MaySelect may already have opened the editor when the base class then makes the cell
    // current.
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
    // Returning the current index cancels the move. An unchanged cell is caught before MaySelect,
    // so the hook does not run again for it.
    if (!next.isValid() || next == current || !MaySelect(next.column(), next.row()))
        return current;
    return next;
}

// Qt's jump to a cell by typed letters is switched off, as it would move the current cell.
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

// May be run again at any time: existing items keep their text, and only flags and background are
// set anew.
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
        // Set directly, without MaySelect, so no editor opens while a grid is being set up. A grid
        // with no current cell reports -1 and so also gets here.
        selectionModel()->setCurrentIndex(model()->index(fixedRows_, fixedCols_),
                                          QItemSelectionModel::NoUpdate);
        clearSelection();
    }
}

// Not a mere test: the hook it calls can open the editor. Bounds and headings are checked first,
// so the hook sees only data cells; with no hook, each of those may be selected.
bool StringGrid::MaySelect(int col, int row)
{
    if (col < 0 || row < 0 || col >= columnCount() || row >= rowCount() || IsFixed(col, row))
        return false;
    return !SelectCell || SelectCell(col, row);
}

// --- The shared cell editor. ---

GridCellEditor::GridCellEditor(QLineEdit *edit, std::function<void(const QString &)> showStatus,
                               QObject *parent)
    : QObject(parent), edit_(edit), showStatus_(std::move(showStatus))
{
    edit_->hide();
    edit_->installEventFilter(this);
    CheckOnExit(edit_, [this] { return Finish(); });
}

void GridCellEditor::Serve(StringGrid *grid, int editableColumn, Rule rule)
{
    served_.push_back({grid, editableColumn, std::move(rule)});
    grid->installEventFilter(this);
    // Takes the place of any hook the grid had before.
    grid->SelectCell = [this, grid, editableColumn](int col, int row) {
        if (col == editableColumn)
            Open(grid, col, row);
        return true; // the selection itself is always allowed
    };
    // Scrolling moves the cell from under the editor, so the editor is placed again, but only for
    // the grid it is open on.
    const auto follow = [this, grid] {
        if (grid_ == grid && edit_->isVisible())
            Place();
    };
    connect(grid->verticalScrollBar(), &QScrollBar::valueChanged, this, follow);
    connect(grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, follow);
}

const GridCellEditor::Served *GridCellEditor::Find(const StringGrid *grid) const
{
    for (const Served &served : served_)
        if (served.grid == grid)
            return &served;
    return nullptr;
}

void GridCellEditor::Open(StringGrid *grid, int col, int row)
{
    grid_ = grid;
    QWidget::setTabOrder(grid, edit_); // Tab from the editor goes where Tab from its grid goes
    // The position is stored on the editor because the hook runs before the grid's current cell
    // changes; Place would otherwise use the old cell.
    edit_->setProperty("col", col);
    edit_->setProperty("row", row);
    edit_->setText(grid->Cells(col, row));
    Place();
    edit_->show();
    edit_->raise();
    edit_->setFocus(Qt::OtherFocusReason);
    edit_->selectAll();
}

void GridCellEditor::Place()
{
    const int col = edit_->property("col").toInt();
    const int row = edit_->property("row").toInt();
    const QRect cell = grid_->CellRect(col, row);
    // mapTo requires the editor's parent to be an ancestor of the grid.
    edit_->setGeometry(QRect(grid_->mapTo(edit_->parentWidget(), cell.topLeft()), cell.size()));
}

// True means the editor may be left, also when it is not open. The text is not put into the grid
// here: the rule receives it, and an error text from the rule keeps the editor open.
bool GridCellEditor::Finish()
{
    if (closing_ || !edit_->isVisible() || !grid_)
        return true;
    const Served *served = Find(grid_);
    if (served && grid_->Col() == served->editableColumn) {
        const QString error = served->rule(grid_->Col(), grid_->Row(), edit_->text());
        if (!error.isEmpty()) {
            showStatus_(error);
            return false;
        }
    }
    Close();
    return true;
}

void GridCellEditor::Close()
{
    // Moving the focus or hiding the editor can trigger the exit check again; the flag makes that
    // nested Finish return true at once. Close itself asks no rule, which is why Escape drops the
    // text.
    closing_ = true;
    if (edit_->hasFocus() && grid_)
        grid_->setFocus(Qt::OtherFocusReason); // closed by a key: back to the grid
    edit_->hide();
    closing_ = false;
}

bool GridCellEditor::GridKeyPress(StringGrid *grid, const QKeyEvent &key)
{
    const Served *served = Find(grid);
    if (!served || grid->Col() != served->editableColumn)
        return false;
    const bool opens = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_F2;
    const QString typed = key.text();
    // Printable keys start an entry, while combinations such as Ctrl+C are left to the grid.
    const bool types = !typed.isEmpty() && typed.at(0).isPrint() &&
                       !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!opens && !types)
        return false;
    // Chosen again as if by the mouse: the grid's select-cell rule opens the editor on it.
    grid->SetCurrentCell(grid->Col(), grid->Row());
    // Opening filled in the cell's text; the typed character replaces it, so "5" on a cell with 20
    // starts the entry at 5. Enter and F2 keep the 20, selected.
    if (types && grid_ == grid && edit_->isVisible())
        edit_->setText(typed);
    return true;
}

bool GridCellEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    if (watched != edit_) {
        auto *grid = qobject_cast<StringGrid *>(watched);
        return grid && GridKeyPress(grid, *static_cast<QKeyEvent *>(event));
    }
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Return:
    // The key is consumed even if Finish refuses, so it goes no further.
    case Qt::Key_Enter: Finish(); return true;
    case Qt::Key_Escape: Close(); return true;
    default: return false;
    }
}
