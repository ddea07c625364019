#include "loop/ScheduleCellEditor.h"

#include "widgets/StringGrid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableWidget>

namespace {

constexpr int kTimeColumn = 1;
constexpr int kTempColumn = 2;
constexpr int kRelayColumn = 3;

// Masks of the time and relay columns: any character in each place, the colon fixed.
const QString kTimeMask = QStringLiteral("xx:xx;_");
const QString kRelayMask = QStringLiteral("x; ");

bool IsTyping(const QKeyEvent &key)
{
    const QString typed = key.text();
    return !typed.isEmpty() && typed.at(0).isPrint() &&
           !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

} // namespace

ScheduleCellEditor::ScheduleCellEditor(StringGrid *grid, QLineEdit *edit, Rule rule,
                                       std::function<void(const QString &)> showStatus, QObject *parent)
    : QObject(parent), grid_(grid), edit_(edit), rule_(std::move(rule)), showStatus_(std::move(showStatus))
{
    edit_->hide();
    edit_->installEventFilter(this);
    grid_->Table()->installEventFilter(this);
    connect(grid_, &StringGrid::CellPressed, this, [this](int col, int row) {
        if (QApplication::mouseButtons() & Qt::LeftButton)
            Open(col, row);
    });
}

bool ScheduleCellEditor::IsOpen() const
{
    return edit_->isVisible();
}

void ScheduleCellEditor::Open(int col, int row)
{
    // Row 0 holds the headers and column 0 the captions, so neither can be edited.
    if (col < 1 || row < 1 || col >= grid_->ColCount() || row >= grid_->RowCount())
        return;
    col_ = col;
    row_ = row;
    grid_->SetCurrentCell(col, row);
    // Set before the text, so that the text is laid into the mask of its column.
    edit_->setInputMask(col == kTimeColumn ? kTimeMask : col == kRelayColumn ? kRelayMask : QString());
    edit_->setText(grid_->Cells(col, row));
    // Named after the point and the column it edits: "ПНД 1, Время,".
    edit_->setAccessibleName(grid_->Cells(0, row) + QStringLiteral(", ") +
                             grid_->Cells(col, 0).section(QLatin1Char('\n'), 0, 0).trimmed());
    QWidget::setTabOrder(grid_->Table(), edit_); // Tab from the editor goes where Tab from its grid goes
    const QRect cell = grid_->CellRect(col, row);
    // mapTo needs the edit's parent to be an ancestor of the grid.
    edit_->setGeometry(QRect(grid_->mapTo(edit_->parentWidget(), cell.topLeft()), cell.size()));
    edit_->show();
    edit_->raise();
    edit_->setFocus(Qt::OtherFocusReason);
    if (col == kTimeColumn)
        edit_->setSelection(0, 1);
    else
        edit_->selectAll();
}

void ScheduleCellEditor::Close()
{
    if (!edit_->isVisible())
        return;
    // Read before hide(), which takes the focus away.
    const bool hadFocus = edit_->hasFocus();
    edit_->hide();
    edit_->setInputMask(QString());
    if (hadFocus)
        grid_->setFocus(Qt::OtherFocusReason);
}

void ScheduleCellEditor::Confirm()
{
    const QString error = rule_(col_, row_, edit_->text());
    showStatus_(error);
    if (!error.isEmpty()) {
        Open(col_, row_); // the stored text again
        return;
    }
    Close();
    if (col_ == kTimeColumn || col_ == kTempColumn)
        Open(col_ + 1, row_);
}

void ScheduleCellEditor::CloseAndMove(int step)
{
    Close();
    const int row = row_ + step;
    // Up from row 1 would reach the header, so it only closes the editor.
    if (row >= 1 && row < grid_->RowCount())
        grid_->SetCurrentCell(col_, row);
}

bool ScheduleCellEditor::GridKeyPress(const QKeyEvent &key)
{
    const bool opens = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_F2;
    if (!opens && !IsTyping(key))
        return false;
    Open(grid_->Col(), grid_->Row());
    // Open refuses captions and headers, and then there is no editor to receive the character.
    // Otherwise the character replaces the text Open has selected.
    if (!opens && IsOpen()) {
        QKeyEvent typed(QEvent::KeyPress, key.key(), key.modifiers(), key.text());
        QApplication::sendEvent(edit_, &typed); // the first character typed goes into the editor
    }
    return true;
}

bool ScheduleCellEditor::TypeTimeColon()
{
    // The mask's colon is a literal: a typed one would land among the minutes ("06::1"). It ends the
    // hour instead (6 becomes 06) and goes on to the minutes.
    constexpr int kMinutesAt = 3;
    const int typed = edit_->cursorPosition();
    if (typed < kMinutesAt) {
        const QString shown = edit_->displayText(); // every position, blanks as "_"
        const QString hour = shown.left(typed).remove(QLatin1Char('_'));
        edit_->setText(hour.rightJustified(2, QLatin1Char('0')) + QLatin1Char(':') + shown.mid(kMinutesAt));
    }
    edit_->setSelection(kMinutesAt, 2);
    return true;
}

bool ScheduleCellEditor::EditorKeyPress(const QKeyEvent &key)
{
    if (col_ == kTimeColumn && key.text() == QLatin1String(":"))
        return TypeTimeColon();
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: Confirm(); return true;
    case Qt::Key_Escape: Close(); return true;
    case Qt::Key_Up: CloseAndMove(-1); return true;
    case Qt::Key_Down: CloseAndMove(+1); return true;
    default: return false;
    }
}

bool ScheduleCellEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edit_ && event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Switching windows or opening a popup such as the context menu keeps the editor and its
        // text.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            Close(); // left some other way: nothing is taken
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto &key = *static_cast<QKeyEvent *>(event);
    return watched == edit_ ? EditorKeyPress(key) : GridKeyPress(key);
}
