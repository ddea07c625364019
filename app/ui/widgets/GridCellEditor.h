// An in-cell editor: one edit field or drop-down list that edits the cells of several grids in place.
// Laid over the cell that is selected in a grid's editable column, it takes the text by that grid's rule
// when it is left or Enter is pressed, and keeps the focus while the rule refuses the text. Escape
// closes it without taking. From the keyboard, Enter or F2 in a grid opens it on the current cell, and
// typing opens an edit field with the typed text in place of the cell's; Tab from it goes on to the
// control after its grid.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QKeyEvent;
class QLineEdit;
class QWidget;
class StringGrid;

class GridCellEditor : public QObject {
    Q_OBJECT

  public:
    // Takes the text typed or chosen for a cell: an empty answer when taken (the rule also refreshes the
    // cell), else the text that says why not.
    using Rule = std::function<QString(int col, int row, const QString &text)>;

    // The cell being edited; the one place that says which it is.
    struct Cell {
        StringGrid *grid = nullptr;
        int col = 0;
        int row = 0;
    };

    // showStatus gets the reason a text was refused, or an empty text when one was taken.
    GridCellEditor(QLineEdit *edit, std::function<void(const QString &)> showStatus,
                   QObject *parent = nullptr);
    GridCellEditor(QComboBox *list, std::function<void(const QString &)> showStatus,
                   QObject *parent = nullptr);

    // Lets the editor serve the grid on its editable column: selecting a cell there opens it.
    void Serve(StringGrid *grid, int editableColumn, Rule rule);
    // Opens the editor over a cell of a served grid, with the cell's text.
    void Open(StringGrid *grid, int col, int row);
    // Takes the text as the editor is left: true when the editor closed (or was not open).
    bool Finish();
    // Closes the editor without taking its text.
    void Close();

    bool IsOpen() const { return editing_.has_value(); }
    // The cell being edited, if the editor is open.
    const std::optional<Cell> &Editing() const { return editing_; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    struct Served {
        StringGrid *grid;
        int editableColumn;
        Rule rule;
    };
    GridCellEditor(QWidget *widget, QLineEdit *edit, QComboBox *list,
                   std::function<void(const QString &)> showStatus, QObject *parent);
    const Served *Find(const StringGrid *grid) const;
    // The served grid whose table it is.
    const Served *FindByTable(const QObject *table) const;
    bool GridKeyPress(const Served &served, const QKeyEvent &key);
    QString Text() const;
    void SetText(const QString &text);
    void Place();

    QWidget *widget_;
    QLineEdit *edit_; // set for an edit field
    QComboBox *list_; // set for a drop-down list
    std::function<void(const QString &)> showStatus_;
    std::vector<Served> served_;
    std::optional<Cell> editing_;
    bool closing_ = false;
};
