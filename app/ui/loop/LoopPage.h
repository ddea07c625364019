// The page "Контур n" of one loop: its parameter set, relay settings, return-water curve and weekly
// schedule. One form serves the three loops; each instance names its controls for its loop. The page
// presents and edits the loop's record of the data image; the rules and transfers are in LoopParams
// and LoopGrids. Its controls are made when the page is first shown or asked for.
#pragma once

#include "ComData.h"
#include "LoopGrids.h"
#include "pages/LoopBoundPage.h"
#include "pages/PageHost.h"

#include <array>
#include <memory>

class GridCellEditor;
class IniFile;
class QComboBox;
class ScheduleCellEditor;
class StringGrid;

namespace Ui {
class LoopPage;
}

class LoopPage : public LoopBoundPage {
    Q_OBJECT

  public:
    // loop: 0..2. ini is the settings file as read at start-up (the restore button reads it again).
    LoopPage(int loop, PageHost &host, ControllerImage &image, const IniFile &ini, QWidget *parent = nullptr);
    ~LoopPage() override;

    // Refills every grid and the flow controls from the loop's record.
    void FillLoopPage();
    // The page as FillLoopPage leaves it, and the loop's state grid captioned for its type.
    void Refill() override;
    // As the window closes: an entry still being typed is taken when its rule accepts it.
    void TakePendingEntry() override;
    // Before the record is replaced (a profile is opened): an editor still open is closed without
    // taking its text, which would otherwise land on the new values when it is left.
    void DropPendingEntry() override;

  protected:
    // Filled from the loop's record as it is then.
    void CreateControls() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  signals:
    // The loop's type may have changed (a read, a restore or a choice in the type list): the loop's
    // state grid is captioned for it again.
    void LoopTypeChanged(int loop);

  private:
    // The page's in-cell lists, one per kind of list row.
    enum ListEditor {
        TypeEditor,
        ModeEditor,
        LawEditor,
        AverageEditor,
        YesNoEditor,
        RelayEditor,
        ListEditorCount
    };
    static ListEditor ListEditorOf(RowKind kind);
    // The caption and value columns of the two value grids shared out over the grid's width.
    void FitParamsColumns();
    void FitRelayColumns();

    void ReadFromController();
    void WriteToController();
    void RestoreFromSettings();

    void WireEditors();
    void WireFlow();
    void SetupCurveAndScheduleGrids();
    void FillParamsGrid();
    void FillRelayGrid();
    void FillCurveAndScheduleGrids();
    void FillValues(StringGrid *grid, LoopGrid kind);
    // The row's value cell, marked when the value lies outside the row's limits.
    void ShowValue(StringGrid *grid, int row, const GridRow &gridRow);
    // A write that would send values outside their rows' limits goes out only when the engineer says so.
    bool MayWriteOutOfRange();
    // Whether an editor holds a refused text; its message is then shown.
    bool RefusedEntry();
    // The grids a failed read did not refresh are shown as not read.
    void MarkNotRead();

    LoopKind Type() const;
    LoopGrid KindOf(const StringGrid *grid) const;
    // Routes a selected value cell to its editor; false refuses the selection.
    bool SelectValueCell(StringGrid *grid, int row);
    void ListChosen(ListEditor editor, int index);
    QString NumberEntry(StringGrid *grid, int row, const QString &text);
    QString CurveEntry(int row, const QString &text);
    QString ScheduleEntry(int col, int row, const QString &text);
    bool TakeFlowLimit();

    std::unique_ptr<Ui::LoopPage> ui_;
    const int loop_; // the index of LoopBoundPage, short for the handlers
    LoopRecord &record_;
    ImageProvenance &provenance_;
    const IniFile &ini_;
    std::array<QComboBox *, ListEditorCount> lists_{};
    std::array<GridCellEditor *, ListEditorCount> listEditors_{};
    GridCellEditor *cellEditor_ = nullptr;
    GridCellEditor *curveEditor_ = nullptr;
    ScheduleCellEditor *scheduleEditor_ = nullptr;
    bool navigating_ = false; // the current cell is moving by the arrow keys
};
