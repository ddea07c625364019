// The masked in-cell editor of a weekly-schedule grid. It opens on a value cell with a left click,
// Enter, F2 or typing. Enter takes the entry and goes on to the next column (time, then temperature,
// then relay); a refused entry shows its message and the cell's stored text again. Escape and the up and
// down arrows close it without taking; so does leaving it any other way.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QKeyEvent;
class QLineEdit;
class StringGrid;

class ScheduleCellEditor : public QObject {
    Q_OBJECT

  public:
    // Takes the text typed for a cell: an empty answer when taken (the rule also refreshes the cell),
    // else the text that says why not.
    using Rule = std::function<QString(int col, int row, const QString &text)>;

    ScheduleCellEditor(StringGrid *grid, QLineEdit *edit, Rule rule,
                       std::function<void(const QString &)> showStatus, QObject *parent = nullptr);
    // showStatus gets the reason a text was refused, or an empty text when one was taken.

    void Open(int col, int row);
    // Hides the editor without taking its text.
    void Close();
    bool IsOpen() const;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    bool GridKeyPress(const QKeyEvent &key);
    bool EditorKeyPress(const QKeyEvent &key);
    bool TypeTimeColon();
    void Confirm();
    // Closes and moves the grid's current row by step, within the value rows.
    void CloseAndMove(int step);

    StringGrid *grid_;
    QLineEdit *edit_;
    Rule rule_;
    std::function<void(const QString &)> showStatus_;
    int col_ = 0;
    int row_ = 0;
};
