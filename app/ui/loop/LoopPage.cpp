/*
 * Shows and edits one loop's record in the controller image: parameters, relay settings, curve,
 * schedule and flow limit. An accepted entry goes straight into record_ and marks its group as
 * entered in provenance_; a read or a restore changes the record first and then refills the
 * widgets from it. The loop's type decides which rows and list items apply, so choosing another
 * type rebuilds both value grids and is announced with LoopTypeChanged. The controls are made
 * later than the page, by CreateControls, and the methods that can be called before that test ui_.
 * A write settles open entries first, then asks its questions, and only then starts the exchange.
 */
#include "loop/LoopPage.h"

#include "IniFile.h"
#include "loop/ScheduleCellEditor.h"
#include "pages/UnseenValues.h"
#include "widgets/FieldExit.h"
#include "widgets/GridCellEditor.h"
#include "widgets/StringGrid.h"
#include "ui_LoopPage.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <span>

namespace {

// The form's controls that carry the loop in their name.
constexpr LoopControlName kControls[] = {
    {"sgParamsLoop", LoopNumbering::Appended},   {"sgRelayPrm", LoopNumbering::Appended},
    {"sgBack", LoopNumbering::Appended},         {"sgShedule", LoopNumbering::Appended},
    {"edParam", LoopNumbering::BareForFirst},    {"edBack", LoopNumbering::Appended},
    {"meShed", LoopNumbering::Appended},         {"cbModeLoop", LoopNumbering::Appended},
    {"cbControlLaw", LoopNumbering::Appended},   {"cbAverage", LoopNumbering::Appended},
    {"cbYesNoLoop", LoopNumbering::Appended},    {"cbRelayLoop", LoopNumbering::Appended},
    {"cbFlow", LoopNumbering::Appended},         {"edFlow", LoopNumbering::Appended},
    {"btnGetParam", LoopNumbering::Appended},    {"btnSetParam", LoopNumbering::Appended},
    {"btnReloadParam", LoopNumbering::Appended},
};
// Loops 1 and 2 only: loop 3 always controls hot water.
constexpr LoopControlName kTypeList{"cbTypeLoop", LoopNumbering::Appended};

// The first caption has two blanks before the digit.
const std::array<QString, kLoopCount> kCaptions{QStringLiteral("Контур  1"), QStringLiteral("Контур 2"),
                                                QStringLiteral("Контур 3")};

constexpr int kValueColumn = 1;
constexpr int kDefaultRowHeight = 21;

// Refilling a list does not count as a choice: the page listens to activated, which a QComboBox
// emits for the user's own choice and not for changes made by code.
void SetItems(QComboBox *list, const QStringList &items)
{
    list->clear();
    list->addItems(items);
}

// A two-column grid of captions and values.
void ShapeValueGrid(StringGrid *grid, int rows)
{
    // The same grid is shaped again when the loop's type changes, so texts left from the earlier
    // rows are cleared.
    grid->SetSize(2, rows);
    grid->SetFixed(1, 0);
    grid->SetRowHeights(kDefaultRowHeight);
    grid->ClearColumn(0);
    grid->ClearColumn(kValueColumn);
}

// The column widths as designed, widened to the texts and list items (fonts differ between machines).
// The grid is never narrower than its whole captions and values: the window's layout makes room for
// them, and only what is left over widens the value column up to its designed width.
void FitValueColumns(StringGrid *grid, std::span<const GridRow> rows, LoopKind type, int captionWidth,
                     int valueWidth)
{
    // Measuring has a side effect: ResizeColToTexts really sets the column to the width of its
    // texts. The final widths are set further down.
    const auto textWidth = [grid](int col) {
        grid->ResizeColToTexts(col);
        return grid->ColWidth(col);
    };
    const int caption = std::max(captionWidth, textWidth(0));
    int values = textWidth(kValueColumn);
    // horizontalAdvance gives the bare text, so a list item gets two average characters of space
    // on top.
    const int margin = 2 * grid->CellFontMetrics().averageCharWidth();
    for (const GridRow &row : rows) // a choice from a list fits its cell as well
        for (const QString &item : RowItems(row, type))
            values = std::max(values, grid->CellFontMetrics().horizontalAdvance(item) + margin);
    const int chrome = 2 * grid->FrameWidth() + grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Set only on a real change, as this also runs from the grid's own resize events.
    if (grid->minimumWidth() != chrome + caption + values)
        grid->setMinimumWidth(chrome + caption + values);
    // With a caption of 266, values of 60, a valueWidth of 86 and a chrome of 20, a grid 360 wide
    // has room 340, so the value column gets 74. From a width of 372 on it stays at 86, and it
    // does not fall below 60.
    const int room = grid->width() - chrome;
    grid->SetColWidth(0, caption);
    grid->SetColWidth(kValueColumn, std::max(values, std::min(valueWidth, room - caption)));
    for (int row = 0; row < grid->RowCount(); ++row)
        grid->Item(0, row)->setToolTip(grid->Cells(0, row));
}

// The keys that eventFilter passes to the grid with navigating_ set. Left and Right are not among
// them and go the ordinary way.
bool IsNavigationKey(const QKeyEvent &key)
{
    switch (key.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: return true;
    default: return false;
    }
}

} // namespace

// The page works on this loop's record inside image, so image has to outlive it. The controls do
// not exist yet: only the tab is named here, and CreateControls names the rest.
LoopPage::LoopPage(int loop, PageHost &host, ControllerImage &image, const IniFile &ini, QWidget *parent)
    : LoopBoundPage(loop, kCaptions[static_cast<std::size_t>(loop)], host, parent), loop_(loop),
      record_(image.loops[static_cast<std::size_t>(loop)]), provenance_(image.provenance), ini_(ini)
{
    NameForLoop("TabLoop", {});
}

LoopPage::~LoopPage() = default;

// Builds the form, names it for this loop, then wires the editors and last fills the page from the
// record. The items of the mode and relay lists depend on the loop's type, so they are not set
// here but by FillLoopPage.
void LoopPage::CreateControls()
{
    ui_ = std::make_unique<Ui::LoopPage>();
    ui_->setupUi(this);
    NameForLoop("TabLoop", kControls);
    AddExchangeControls({ui_->btnGetParam, ui_->btnSetParam});
    if (loop_ < 2) {
        ui_->cbTypeLoop->setObjectName(LoopControlObjectName(kTypeList, loop_));
        ui_->cbTypeLoop->setProperty("tag", loop_);
    } else {
        // Loop 3 has no type list. The pointer is set to null because lists_ takes it over below,
        // and WireEditors skips a null list.
        delete ui_->cbTypeLoop;
        ui_->cbTypeLoop = nullptr;
    }
    const QString number = QString::number(loop_ + 1);
    for (StringGrid *grid : {ui_->sgParamsLoop, ui_->sgRelayPrm, ui_->sgBack, ui_->sgShedule})
        grid->setAccessibleName(grid->accessibleName() + QLatin1Char(' ') + number);

    // The order must match the ListEditor values: WireEditors casts the place in this array to a
    // ListEditor, and SelectValueCell uses the ListEditor as the index.
    lists_ = {ui_->cbTypeLoop, ui_->cbModeLoop,  ui_->cbControlLaw,
              ui_->cbAverage,  ui_->cbYesNoLoop, ui_->cbRelayLoop};
    if (ui_->cbTypeLoop)
        SetItems(ui_->cbTypeLoop, LoopTypeItems());
    SetItems(ui_->cbControlLaw, ControlLawItems());
    SetItems(ui_->cbAverage, AverageItems());
    SetItems(ui_->cbYesNoLoop, YesNoItems());
    SetItems(ui_->cbFlow, FlowModeItems());

    connect(ui_->btnGetParam, &QPushButton::clicked, this, &LoopPage::ReadFromController);
    connect(ui_->btnSetParam, &QPushButton::clicked, this, &LoopPage::WriteToController);
    connect(ui_->btnReloadParam, &QPushButton::clicked, this, &LoopPage::RestoreFromSettings);
    WireEditors();
    WireFlow();
    SetupCurveAndScheduleGrids();
    FillLoopPage();
}

// Worked out anew at each call: a read, a restore or the type list can change it, so a copy held
// across such a step would be stale.
LoopKind LoopPage::Type() const
{
    return LoopKindOf(loop_, record_.params);
}

// Expects one of the two value grids; whatever is not the relay grid counts as the parameter grid.
LoopGrid LoopPage::KindOf(const StringGrid *grid) const
{
    return grid == ui_->sgRelayPrm ? LoopGrid::Relay : LoopGrid::Params;
}

// --- Buttons. ---

void LoopPage::ReadFromController()
{
    RunExchange([this] {
        const LoopReadResult read = ReadLoop(host_.Line(), record_, loop_);
        // Each group is marked on its own, as a read can succeed in part: when only the curve
        // fails, the parameters and the schedule count as read and the curve as failed. groups and
        // taken must keep the same order: parameters, curve, schedule.
        const std::array<GroupId, 3> groups = LoopGroups(loop_);
        const bool taken[] = {read.paramsTaken, read.curveTaken, read.scheduleTaken};
        for (std::size_t i = 0; i < groups.size(); ++i) {
            if (taken[i])
                provenance_.MarkRead(groups[i]);
            else
                provenance_.MarkReadFailed(groups[i]);
        }
        // Done after a partial read as well: the parameters that came may carry another loop type,
        // and the marks of the failed groups have to show.
        FillLoopPage();
        emit LoopTypeChanged(loop_);
        // Every step that failed is named, not only the first.
        QString status = read.failures.isEmpty() ? read.text : read.failures.join(QStringLiteral("; "));
        // The controller's values are kept as they came; those no editor would accept are pointed out.
        if (const QStringList rows = RowsOutOfRange(record_.params, Type()); !rows.isEmpty())
            status += QStringLiteral("; вне допустимого диапазона: %1").arg(rows.join(QStringLiteral("; ")));
        host_.SetStatus(status);
    });
}

void LoopPage::WriteToController()
{
    // The questions are asked only when the line is free; the line stays free while they are open.
    if (host_.ExchangeBusy() || RefusedEntry() || !MayWriteOutOfRange())
        return;
    // GroupsToWrite narrows the loop's three groups, and the note tells which are left out. When
    // none remains, the note alone is shown and no exchange starts.
    const std::array<GroupId, 3> loopGroups = LoopGroups(loop_);
    const std::vector<GroupId> groups(loopGroups.begin(), loopGroups.end());
    const std::vector<GroupId> toWrite = GroupsToWrite(host_, provenance_, groups);
    const QString note = NotWrittenNote(groups, toWrite);
    if (toWrite.empty()) {
        host_.SetStatus(note);
        return;
    }
    // One flag for each group, in the order of LoopGroups: if only the curve is to go, this is
    // {false, true, false}.
    const LoopWriteParts parts{Contains(toWrite, loopGroups[0]), Contains(toWrite, loopGroups[1]),
                               Contains(toWrite, loopGroups[2])};
    // The step uses parts and note by reference, so it has to run before this function returns.
    RunExchange([&] {
        host_.SetStatus(WithNotWrittenNote(WriteLoop(host_.Line(), record_, loop_, parts).text, note));
    });
}

bool LoopPage::RefusedEntry()
{
    // A write never sends an earlier value while an editor shows one that was refused: its message
    // stands instead and the editor keeps the focus.
    if (!cellEditor_->Finish() || !curveEditor_->Finish())
        return true;
    // Only a typed text is checked here: filling the field with setText clears its modified flag,
    // so a limit that came from the controller is not treated as an entry.
    if (ui_->edFlow->isModified() && !TakeFlowLimit()) {
        ui_->edFlow->setFocus();
        return true;
    }
    return false;
}

// Returns true without a question when no row is out of range. Otherwise only a Yes lets the write
// go on; No is the default button, and the refusal is reported with the same rows.
bool LoopPage::MayWriteOutOfRange()
{
    const QStringList rows = RowsOutOfRange(record_.params, Type());
    if (rows.isEmpty())
        return true;
    QMessageBox box(QMessageBox::Warning, window()->windowTitle(),
                    QStringLiteral("Значения вне допустимого диапазона:\n%1\n\nЗаписать их в регулятор?")
                        .arg(rows.join(QLatin1Char('\n'))),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("OutOfRangeWrite"));
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() == QMessageBox::Yes)
        return true;
    host_.SetStatus(QStringLiteral("Параметры не записаны: вне допустимого диапазона %1")
                        .arg(rows.join(QStringLiteral("; "))));
    return false;
}

// The file's section is loaded into the record, and all three groups are marked as carried, which
// keeps them apart from values read from the controller or typed. The loop type may have changed
// with them, hence the signal.
void LoopPage::RestoreFromSettings()
{
    LoadLoopSection(ini_, loop_, record_);
    for (const GroupId id : LoopGroups(loop_))
        provenance_.MarkCarried(id);
    FillLoopPage();
    emit LoopTypeChanged(loop_);
    host_.SetStatus(QStringLiteral("Параметры контура %1 восстановлены из файла настроек").arg(loop_ + 1));
}

// --- Filling. ---

void LoopPage::FillLoopPage()
{
    if (!ui_)
        return; // filled from the record when its controls are made
    // Both value grids are rebuilt for the current type, so a caller that has changed the type
    // needs no step of its own before this. MarkNotRead comes last, when the cells have their
    // texts.
    FillParamsGrid();
    FillRelayGrid();
    FillCurveAndScheduleGrids();
    const int flowMode = record_.params.flow_mode;
    // A mode beyond the list's items leaves the list without a selection instead of showing a
    // wrong one; the record keeps its value.
    ui_->cbFlow->setCurrentIndex(flowMode < ui_->cbFlow->count() ? flowMode : -1);
    ui_->edFlow->setText(FixedText(record_.params.flow_limit, 1));
    MarkNotRead();
}

// The signal goes out even while the controls are not made and FillLoopPage has returned at once.
void LoopPage::Refill()
{
    FillLoopPage();
    emit LoopTypeChanged(loop_);
}

void LoopPage::MarkNotRead()
{
    // The value grids are marked cell by cell as they are filled.
    const auto [params, curve, schedule] = LoopGroups(loop_);
    // The flow limit belongs to the parameter group, so it takes that group's mark.
    MarkField(ui_->edFlow, provenance_.NotRead(params), NotReadReason());
    MarkCells(ui_->sgBack, kValueColumn, 0, kCurveRows, provenance_.NotRead(curve), NotReadReason());
    for (int col = 1; col < ui_->sgShedule->ColCount(); ++col)
        MarkCells(ui_->sgShedule, col, 1, kScheduleRows, provenance_.NotRead(schedule), NotReadReason());
}

// Writes the value column alone. The grid must already have the rows of the current type, as
// FillParamsGrid and FillRelayGrid shape it.
void LoopPage::FillValues(StringGrid *grid, LoopGrid kind)
{
    const LoopKind type = Type();
    const auto rows = GridRows(kind, type);
    for (std::size_t r = 0; r < rows.size(); ++r)
        ShowValue(grid, static_cast<int>(r), rows[r]);
}

void LoopPage::ShowValue(StringGrid *grid, int row, const GridRow &gridRow)
{
    const LoopKind type = Type();
    grid->SetCells(kValueColumn, row, CellText(record_.params, type, gridRow));
    QTableWidgetItem *cell = grid->Item(kValueColumn, row);
    if (!cell)
        return;
    const bool inRange = RowValueInRange(record_.params, type, gridRow);
    // The empty brush and tooltip take back the mark of an earlier value, so a cell corrected by
    // an entry loses its colour at once.
    cell->setBackground(inRange ? QBrush() : QBrush(QColor(255, 200, 200)));
    cell->setToolTip(inRange ? QString() : QStringLiteral("Вне допустимого диапазона"));
    // The last bound is not included: row to row + 1 is this one cell. Both value grids belong to
    // the parameter group, the first of LoopGroups.
    MarkCells(grid, kValueColumn, row, row + 1, provenance_.NotRead(LoopGroups(loop_)[0]), NotReadReason());
}

// Shape and captions come first, then the values, and the column widths last, because
// FitValueColumns measures the texts in the cells.
void LoopPage::FillParamsGrid()
{
    const LoopKind type = Type();
    const auto rows = GridRows(LoopGrid::Params, type);
    ShapeValueGrid(ui_->sgParamsLoop, static_cast<int>(rows.size()));
    SetItems(ui_->cbModeLoop, ModeItems(type));
    for (std::size_t r = 0; r < rows.size(); ++r)
        ui_->sgParamsLoop->SetCells(0, static_cast<int>(r), RowCaption(rows[r]));
    FillValues(ui_->sgParamsLoop, LoopGrid::Params);
    FitParamsColumns();
}

// Runs after each fill and again whenever the grid is resized. 266 and 86 are the designed widths
// of the captions and the values; longer texts widen them.
void LoopPage::FitParamsColumns()
{
    const LoopKind type = Type();
    FitValueColumns(ui_->sgParamsLoop, GridRows(LoopGrid::Params, type), type, 266, 86);
}

void LoopPage::FitRelayColumns()
{
    const LoopKind type = Type();
    FitValueColumns(ui_->sgRelayPrm, GridRows(LoopGrid::Relay, type), type, 270, 204);
}

void LoopPage::FillRelayGrid()
{
    const LoopKind type = Type();
    const auto rows = GridRows(LoopGrid::Relay, type);
    ShapeValueGrid(ui_->sgRelayPrm, static_cast<int>(rows.size()));
    SetItems(ui_->cbRelayLoop, RelayModeItems(type));
    // Called before the values are filled in, so that the cells show the record as this step
    // leaves it.
    FitRelayMode(record_.params, type);
    for (std::size_t r = 0; r < rows.size(); ++r)
        ui_->sgRelayPrm->SetCells(0, static_cast<int>(r), RowCaption(rows[r]));
    FillValues(ui_->sgRelayPrm, LoopGrid::Relay);
    FitRelayColumns();
}

void LoopPage::SetupCurveAndScheduleGrids()
{
    StringGrid *curve = ui_->sgBack;
    curve->SetSize(2, kCurveRows);
    curve->SetFixed(1, 0);
    curve->SetRowHeights(kDefaultRowHeight);
    curve->SetColWidth(0, 65);
    curve->SetColWidth(kValueColumn, 45);

    StringGrid *schedule = ui_->sgShedule;
    schedule->SetSize(4, kScheduleRows);
    schedule->SetFixed(1, 1);
    // Sets all rows, so the header's own height has to follow. Half a row more is 21 * 3 / 2 = 31
    // in whole pixels, unless two lines of the font need more.
    schedule->SetRowHeights(kDefaultRowHeight);
    // The two-line header: half a row higher than the others, or as high as two lines of the font.
    schedule->SetRowHeight(
        0, std::max(kDefaultRowHeight * 3 / 2, 2 * schedule->CellFontMetrics().lineSpacing() + 4));
    // Starting widths; WidenColumnsToTexts adjusts them to the texts once the cells are filled.
    const int widths[] = {96, 48, 80, 84};
    for (int col = 0; col < 4; ++col) {
        schedule->SetColWidth(col, widths[col]);
        const auto header = ScheduleHeader(col);
        schedule->SetCells(col, 0, header[0] + QLatin1Char('\n') + header[1]);
        schedule->Item(col, 0)->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
}

void LoopPage::FillCurveAndScheduleGrids()
{
    StringGrid *curve = ui_->sgBack;
    // The row on screen is not used as the index of the value: CurveIndexOfRow gives the place in
    // backWater, here and in CurveEntry alike, so that an entry lands where its text came from.
    for (int row = 0; row < kCurveRows; ++row) {
        curve->SetCells(0, row, CurveRowCaption(row));
        curve->SetCells(kValueColumn, row,
                        FixedText(record_.backWater[static_cast<std::size_t>(CurveIndexOfRow(row))], 1));
    }
    StringGrid *schedule = ui_->sgShedule;
    for (int row = 1; row < kScheduleRows; ++row) {
        // Row 0 is the header, so row 1 is entry [0][0], row kSchedulePoints is the last point of
        // the first set, and row kSchedulePoints + 1 is entry [1][0]. ScheduleEntry uses the same
        // reckoning.
        const SchedulePoint &point = record_.schedule[static_cast<std::size_t>((row - 1) / kSchedulePoints)]
                                                     [static_cast<std::size_t>((row - 1) % kSchedulePoints)];
        schedule->SetCells(0, row, ScheduleRowCaption(row));
        schedule->SetCells(1, row, FormatScheduleTime(point.time));
        // Columns 2 and 3 are two views of the one field point.temp.
        schedule->SetCells(2, row, FormatScheduleTemp(point.temp));
        schedule->SetCells(3, row, ScheduleRelayMark(point.temp));
    }
    curve->WidenColumnsToTexts(); // fonts differ between machines
    schedule->WidenColumnsToTexts();
}

// --- Editors. ---

void LoopPage::WireEditors()
{
    const auto status = [this](const QString &error) { host_.ShowEntryError(error); };
    // The index serves both as the place in lists_ and as the ListEditor value handed to
    // ListChosen.
    for (int i = 0; i < ListEditorCount; ++i) {
        QComboBox *list = lists_[static_cast<std::size_t>(i)];
        if (!list)
            continue;
        // These editors are not given a grid to serve: SelectValueCell opens the right one over
        // the cell that was selected.
        listEditors_[static_cast<std::size_t>(i)] = new GridCellEditor(list, status, this);
        connect(list, &QComboBox::activated, this,
                [this, i](int index) { ListChosen(static_cast<ListEditor>(i), index); });
    }
    // The edit field serves both grids; each selected value cell is routed to its editor.
    cellEditor_ = new GridCellEditor(ui_->edParam, status, this);
    for (StringGrid *grid : {ui_->sgParamsLoop, ui_->sgRelayPrm}) {
        cellEditor_->Serve(grid, kValueColumn, [this, grid](int, int row, const QString &text) {
            return NumberEntry(grid, row, text);
        });
        // Set after Serve, so this handler is the one in force. Columns other than the value
        // column may always be selected; for a value cell, SelectValueCell opens the editor its
        // row needs, and a false from it refuses the selection.
        grid->SelectCell = [this, grid](int col, int row) {
            return col != kValueColumn || SelectValueCell(grid, row);
        };
        grid->Table()->installEventFilter(this); // after the edit field's: sees the keys first
    }
    curveEditor_ = new GridCellEditor(ui_->edBack, status, this);
    curveEditor_->Serve(ui_->sgBack, kValueColumn,
                        [this](int, int row, const QString &text) { return CurveEntry(row, text); });
    // The field is named after the outdoor temperature of the row it edits.
    ui_->sgBack->SelectCell = [this, open = ui_->sgBack->SelectCell](int col, int row) {
        // open holds the handler that was in SelectCell after Serve; it is called after the naming
        // and still decides whether the cell may be selected.
        ui_->edBack->setAccessibleName(ui_->sgBack->Cells(0, row));
        return open(col, row);
    };
    scheduleEditor_ = new ScheduleCellEditor(
        ui_->sgShedule, ui_->meShed,
        [this](int col, int row, const QString &text) { return ScheduleEntry(col, row, text); }, status,
        this);
}

// The list that edits a list row.
LoopPage::ListEditor LoopPage::ListEditorOf(RowKind kind)
{
    // The default takes in the relay list and any kind without a case, so a new kind of list row
    // needs its own case here. SelectValueCell has dealt with numbers and the fixed hot water row
    // before it asks.
    switch (kind) {
    case RowKind::TypeList: return TypeEditor;
    case RowKind::ModeList: return ModeEditor;
    case RowKind::LawList: return LawEditor;
    case RowKind::AverageList: return AverageEditor;
    case RowKind::YesNoList: return YesNoEditor;
    default: return RelayEditor;
    }
}

// Returns whether the cell may be selected. A row that is not in the table of the current type may
// be, with no editor opened; the hot water row may not; for the others the editor of their kind is
// opened.
bool LoopPage::SelectValueCell(StringGrid *grid, int row)
{
    const GridRow *found = FindGridRow(KindOf(grid), Type(), row);
    if (!found || found->kind == RowKind::HotWater)
        return !found; // the fixed type of loop 3 cannot be chosen
    // Number cells open their field under the arrow keys too; the navigating_ test below concerns
    // the lists only.
    if (found->kind == RowKind::Number) {
        ui_->edParam->setAccessibleName(RowCaption(*found));
        cellEditor_->Open(grid, kValueColumn, row);
        return true;
    }
    const ListEditor list = ListEditorOf(found->kind);
    if (!listEditors_[list])
        return true;
    if (navigating_)
        return cellEditor_->Finish(); // a list opened by the arrow keys would take the next arrow as a choice
    lists_[list]->setAccessibleName(RowCaption(*found));
    listEditors_[list]->Open(grid, kValueColumn, row);
    return true;
}

// Stores the chosen item in the record, unless the editor stands on no cell, the index is
// negative, or the cell's row is not a list row of the current type.
void LoopPage::ListChosen(ListEditor editor, int index)
{
    const auto &cell = listEditors_[editor]->Editing();
    if (!cell || index < 0)
        return;
    const LoopGrid kind = KindOf(cell->grid);
    const GridRow *row = FindGridRow(kind, Type(), cell->row);
    if (!row || row->kind == RowKind::Number || row->kind == RowKind::HotWater)
        return;
    if (editor == YesNoEditor && loop_ == 2) {
        host_.SetStatus(cell->grid->objectName() + QStringLiteral(" cbYesNoLoop3 is changed"));
        if (kind == LoopGrid::Relay)
            host_.SetStatus(QStringLiteral("cbYesNoLoop3 is changed"));
    }
    // Choosing the present item again changes nothing and does not count as an entry.
    if (ListIndex(record_.params, *row) == index)
        return;
    SetListIndex(record_.params, *row, index);
    provenance_.MarkEntered(LoopGroups(loop_)[0]);
    ShowValue(cell->grid, cell->row, *row);
    // Another type brings other rows, captions and list items, so both grids are rebuilt from the
    // record, and listeners are told after the rebuild.
    if (editor == TypeEditor) { // the list stays open over the rebuilt grid
        FillParamsGrid();
        FillRelayGrid();
        emit LoopTypeChanged(loop_);
    } else if (editor == ModeEditor && loop_ == 2) {
        listEditors_[ModeEditor]->Close();
    }
}

// Returns the error text for the editor to show, or an empty string when there is nothing to
// refuse. A refused text returns before the group is marked as entered or the cells are filled
// again.
QString LoopPage::NumberEntry(StringGrid *grid, int row, const QString &text)
{
    const LoopGrid kind = KindOf(grid);
    const GridRow *found = FindGridRow(kind, Type(), row);
    if (!found || found->kind != RowKind::Number)
        return {};
    const Checked<int> stored = ApplyGridEntry(record_.params, *found, text);
    if (!stored)
        return stored.error;
    provenance_.MarkEntered(LoopGroups(loop_)[0]);
    FillValues(grid, kind); // a shorter cycle time shows the action time it pulled down
    return {};
}

// The check takes the loop's type as well as the text. A refused text returns early, before the
// record, the group's mark or the cell is touched.
QString LoopPage::CurveEntry(int row, const QString &text)
{
    const Checked<std::int16_t> value = CheckCurveEntry(text, Type());
    if (!value)
        return value.error;
    record_.backWater[static_cast<std::size_t>(CurveIndexOfRow(row))] = *value.value;
    provenance_.MarkEntered(LoopGroups(loop_)[1]);
    ui_->sgBack->SetCells(kValueColumn, row, FixedText(*value.value, 1));
    return {};
}

QString LoopPage::ScheduleEntry(int col, int row, const QString &text)
{
    SchedulePoint &point = record_.schedule[static_cast<std::size_t>((row - 1) / kSchedulePoints)]
                                           [static_cast<std::size_t>((row - 1) % kSchedulePoints)];
    // Column 1 edits the time. Columns 2 and 3 both end in point.temp, so their checks are given
    // its present value along with the text.
    const Checked<std::uint16_t> value = col == 1   ? CheckScheduleTime(text)
                                         : col == 2 ? CheckScheduleTemp(text, point.temp)
                                                    : CheckScheduleRelay(text, point.temp);
    if (!value)
        return value.error;
    (col == 1 ? point.time : point.temp) = *value.value;
    provenance_.MarkEntered(LoopGroups(loop_)[2]);
    // The cell is written again from the stored value, so it shows the usual format and not the
    // text as typed.
    ui_->sgShedule->SetCells(col, row,
                             col == 1   ? FormatScheduleTime(point.time)
                             : col == 2 ? FormatScheduleTemp(point.temp)
                                        : ScheduleRelayMark(point.temp));
    return {};
}

// --- Flow limit. ---

void LoopPage::WireFlow()
{
    // activated also comes when the present item is chosen again, so confirming the mode marks the
    // parameters as entered.
    connect(ui_->cbFlow, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        record_.params.flow_mode = static_cast<std::uint8_t>(index);
        provenance_.MarkEntered(LoopGroups(loop_)[0]);
    });
    // The limit is checked on leaving the field and on Enter, both through TakeFlowLimit. The
    // event filter is for the selection of the text on entering.
    CheckOnExit(ui_->edFlow, [this] { return TakeFlowLimit(); });
    connect(ui_->edFlow, &QLineEdit::returnPressed, this, &LoopPage::TakeFlowLimit);
    ui_->edFlow->installEventFilter(this);
}

// Returns whether the text was accepted. The record, the mark and the field change only then; the
// text is selected either way, so that typing replaces it.
bool LoopPage::TakeFlowLimit()
{
    const Checked<std::uint16_t> limit = CheckFlowLimit(ui_->edFlow->text());
    if (limit) {
        // Asked before setText below, which clears the flag. Passing through the field without
        // typing thus does not turn a read value into an entered one.
        if (ui_->edFlow->isModified())
            provenance_.MarkEntered(LoopGroups(loop_)[0]);
        record_.params.flow_limit = *limit.value;
        ui_->edFlow->setText(FixedText(*limit.value, 1));
    }
    host_.ShowEntryError(limit ? QString() : limit.error); // a refused text stays as typed
    ui_->edFlow->selectAll();
    return static_cast<bool>(limit);
}

// Resizes only refit the columns and go on to the grid; the navigation keys are the one kind of
// event that is consumed here.
bool LoopPage::eventFilter(QObject *watched, QEvent *event)
{
    // The grids follow the window's size: the columns share the new width again.
    if (event->type() == QEvent::Resize) {
        if (watched == ui_->sgParamsLoop->Table())
            FitParamsColumns();
        else if (watched == ui_->sgRelayPrm->Table())
            FitRelayColumns();
    }
    if ((watched == ui_->sgParamsLoop->Table() || watched == ui_->sgRelayPrm->Table()) &&
        event->type() == QEvent::KeyPress &&
        IsNavigationKey(*static_cast<QKeyEvent *>(event))) {
        // The flag is up just for the duration of the call, in which the grid asks SelectValueCell
        // about the new cell. Calling event() directly passes by the event filters, so the key
        // does not come back here, and returning true keeps it from being handled twice.
        navigating_ = true;
        watched->event(event); // moved by the grid itself, knowing that it is only moving
        navigating_ = false;
        return true;
    }
    // Entering the flow limit selects all of it (after the click that entered has placed the cursor).
    if (watched == ui_->edFlow && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, ui_->edFlow, &QLineEdit::selectAll);
    return QWidget::eventFilter(watched, event);
}

// The results of Finish are not needed here: a refused text stays out of the record, and nothing
// waits on the answer. Without controls there can be no entry.
void LoopPage::TakePendingEntry()
{
    if (!ui_)
        return;
    cellEditor_->Finish();
    curveEditor_->Finish();
    // The flow limit is a plain field and not a cell editor, so having the focus is the sign that
    // it is still being edited.
    if (ui_->edFlow->hasFocus())
        TakeFlowLimit();
}

// Uses Close and not Finish, so texts still being typed do not reach the record that is about to
// be replaced. For loop 3 the type list has no editor, hence the null test.
void LoopPage::DropPendingEntry()
{
    if (!ui_)
        return;
    for (GridCellEditor *editor : listEditors_)
        if (editor)
            editor->Close();
    cellEditor_->Close();
    curveEditor_->Close();
    scheduleEditor_->Close();
}
