/*
 * Lays one edit field or list over the editable cell of whichever served grid is in use. Selecting
 * such a cell, by mouse or key, leads through the grid's SelectCell hook to Open. Leaving the
 * editor or pressing Enter runs Finish, which closes it only if that grid's rule accepts the text;
 * Escape closes it unchecked. editing_ holds the open cell and is empty while the editor is
 * closed.
 */
#include "widgets/GridCellEditor.h"

#include "widgets/FieldExit.h"
#include "widgets/StringGrid.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>

GridCellEditor::GridCellEditor(QLineEdit *edit, std::function<void(const QString &)> showStatus,
                               QObject *parent)
    : GridCellEditor(edit, edit, nullptr, std::move(showStatus), parent)
{
}

GridCellEditor::GridCellEditor(QComboBox *list, std::function<void(const QString &)> showStatus,
                               QObject *parent)
    : GridCellEditor(list, nullptr, list, std::move(showStatus), parent)
{
}

// One of edit and list is null, and the other is the same object as widget; Text and SetText
// choose by edit_.
GridCellEditor::GridCellEditor(QWidget *widget, QLineEdit *edit, QComboBox *list,
                               std::function<void(const QString &)> showStatus, QObject *parent)
    : QObject(parent), widget_(widget), edit_(edit), list_(list), showStatus_(std::move(showStatus))
{
    widget_->hide();
    widget_->installEventFilter(this);
    CheckOnExit(widget_, [this] { return Finish(); });
}

void GridCellEditor::Serve(StringGrid *grid, int editableColumn, Rule rule)
{
    served_.push_back({grid, editableColumn, std::move(rule)});
    grid->Table()->installEventFilter(this);
    grid->SelectCell = [this, grid, editableColumn](int col, int row) {
        if (col == editableColumn)
            Open(grid, col, row);
        return true; // the selection itself is always allowed
    };
    connect(grid, &StringGrid::Scrolled, this, [this, grid] {
        if (editing_ && editing_->grid == grid)
            Place();
    });
}

const GridCellEditor::Served *GridCellEditor::Find(const StringGrid *grid) const
{
    for (const Served &served : served_)
        if (served.grid == grid)
            return &served;
    return nullptr;
}

const GridCellEditor::Served *GridCellEditor::FindByTable(const QObject *table) const
{
    for (const Served &served : served_)
        if (served.grid->Table() == table)
            return &served;
    return nullptr;
}

QString GridCellEditor::Text() const
{
    return edit_ ? edit_->text() : list_->currentText();
}

void GridCellEditor::SetText(const QString &text)
{
    if (edit_)
        edit_->setText(text);
    else
        list_->setCurrentIndex(list_->findText(text));
}

void GridCellEditor::Open(StringGrid *grid, int col, int row)
{
    editing_ = Cell{grid, col, row};
    QWidget::setTabOrder(grid->Table(), widget_); // Tab from the editor goes where Tab from its grid goes
    SetText(grid->Cells(col, row));
    Place();
    widget_->show();
    widget_->raise();
    widget_->setFocus(Qt::OtherFocusReason);
    if (edit_)
        edit_->selectAll();
}

void GridCellEditor::Place()
{
    const QRect cell = editing_->grid->CellRect(editing_->col, editing_->row);
    // The cell's place is converted to the coordinates of the editor's parent, which therefore has
    // to be an ancestor of each served grid.
    widget_->setGeometry(QRect(editing_->grid->mapTo(widget_->parentWidget(), cell.topLeft()), cell.size()));
}

bool GridCellEditor::Finish()
{
    // Hiding the editor or moving its focus in Close calls this again through CheckOnExit; the
    // answer is then yes, without a second check.
    if (closing_ || !editing_)
        return true;
    if (const Served *served = Find(editing_->grid)) {
        const QString error = served->rule(editing_->col, editing_->row, Text());
        // Shown even when empty, so that an accepted text replaces the message of an earlier
        // refusal.
        showStatus_(error);
        if (!error.isEmpty())
            return false;
    }
    Close();
    return true;
}

void GridCellEditor::Close()
{
    if (!editing_)
        return;
    closing_ = true;
    StringGrid *grid = editing_->grid;
    editing_.reset();
    // When a click moved the focus elsewhere, the editor no longer has it and the grid must not
    // pull it back.
    if (widget_->hasFocus())
        grid->setFocus(Qt::OtherFocusReason); // closed by a key: back to the grid
    widget_->hide();
    closing_ = false;
}

bool GridCellEditor::GridKeyPress(const Served &served, const QKeyEvent &key)
{
    StringGrid *grid = served.grid;
    if (grid->Col() != served.editableColumn)
        return false;
    const bool opens = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_F2;
    const QString typed = key.text();
    // Enter's text is a control character and not printable, so Enter opens the cell with its
    // content kept.
    const bool types = !typed.isEmpty() && typed.at(0).isPrint() &&
                       !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!opens && !types)
        return false;
    // Chosen again as if by the mouse: the grid's select-cell rule opens the editor on it.
    grid->SetCurrentCell(grid->Col(), grid->Row());
    // Open has put in the cell's text; the typed character replaces it, so pressing 5 starts a new
    // entry "5". A list just opens.
    if (types && edit_ && editing_ && editing_->grid == grid)
        edit_->setText(typed);
    return true;
}

bool GridCellEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    if (watched != widget_) {
        const Served *served = FindByTable(watched);
        return served && GridKeyPress(*served, *static_cast<QKeyEvent *>(event));
    }
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Return:
    // The key is consumed even when the rule refuses, and the editor then stays open.
    case Qt::Key_Enter: Finish(); return true;
    case Qt::Key_Escape: Close(); return true;
    default: return false;
    }
}
