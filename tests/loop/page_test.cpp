// The pages "Контур 1..3" through the real window, against the controller simulator on a
// pseudo-terminal: the grids by loop type, their in-cell editors, the flow limit, curve and schedule
// entry, the three buttons and the loop sections of the settings file.
#include "LocaleScope.h"
#include "LoopGrids.h"
#include "SimulatedController.h"
#include "Utf8.h"
#include "WakeCodes.h"
#include "WindowTest.h"
#include "loop/LoopPage.h"
#include "shell/MainWindow.h"
#include "widgets/StringGrid.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <memory>

namespace {

using km3040::FaultKind;
using Bytes = std::vector<std::uint8_t>;

// Types the text key by key; characters beyond ASCII come as the text of a key event.
void KeyIn(QWidget *widget, const QString &text)
{
    // Characters go in one at a time as press and release, so input masks, selections and key
    // handlers act as they do for a person. The text lands at the cursor or replaces the
    // selection; callers that want to replace the old text select it first.
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(widget, static_cast<char>(c.unicode()));
            continue;
        }
        // The char form of QTest::keyClick takes ASCII only. A Cyrillic letter such as the relay
        // mark "р" therefore travels in the text of the event, under Key_unknown.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// Loops count from 0 in the code and from 1 in the control names: N("sgBack", 0) is "sgBack1".
QString N(const char *name, int loop)
{
    return QString::fromLatin1(name) + QString::number(loop + 1);
}

// A ventilation loop 2 in the controller, with values the defaults do not have.
void FillController(km3040::State &s)
{
    // Only loop index 1 is filled; the tests on loops 1 and 3 meet the simulator's own start
    // values. Temperatures and times in seconds are held in tenths, so t_cycle 600 is shown as
    // "60,0" and T_point -50 means -5,0.
    km3040::Loop &loop = s.loops[1];
    loop.params = {};
    loop.params.mode = 0x40 | 0x10 | 0x01; // ventilation, PID, "ПВ по графику"
    loop.params.t_cycle = 600;
    loop.params.t_action = 300;
    loop.params.k_diff = 20;
    loop.params.T_point = -50;
    loop.params.relay_mode = 2;
    loop.params.t_pump_protect = 3;
    loop.params.t_psens_fail = 9;
    loop.params.flow_mode = 1;
    // The largest 16-bit value, shown as "6553,5"; read as a signed number it would come out as
    // -0,1.
    loop.params.flow_limit = 0xFFFF;
    loop.params.T_back_crit = 255;
    // Each point gets a value of its own, so a curve that is shifted or turned round is noticed.
    // The grid runs the other way: its row 0 shows index 50, here 450 or "45,0".
    for (int j = 0; j < km3040::kCurvePoints; ++j)
        loop.backWater[static_cast<std::size_t>(j)] = static_cast<std::int16_t>(400 + j);
    // Time 0x1800 has 24 in the hour byte and marks a point that is not set, shown as "--:--". The
    // 200 is a temperature of 20,0.
    for (auto &day : loop.schedule)
        day.fill({0x1800, 200});
    // Hour and minute are plain binary bytes, not decimal digits: 0x06 is 6 and 0x30 is 48. In the
    // second word 0x8000 is the relay bit and 0xD2 is 210 tenths. Day index 0 is the holiday, so
    // Monday is 1.
    loop.schedule[1][0] = {0x0630, 0x80D2}; // Monday 06:48, 21,0 °C, relay on
}

// Drives the real window with mouse and keys and looks at three places: the grids, the window's
// own record of a loop (Record) and what the simulator holds (SimLoop). The controller is filled
// before a test opens the window. Opening alone does not bring the loop values over; a test has to
// click btnGetParam for that.
class LoopPages : public ::testing::Test {
  protected:
    void SetUp() override { controller_.With(FillController); }
    void TearDown() override { form_.reset(); }

    void Open(const QString &sections = {})
    {
        // The sections are extra text for the settings file and must be there before the window is
        // built, since the window takes its start values from it.
        form_ = ShowWindowOn(controller_, settings_, sections);
        form_->activateWindow();
        // Qt reports a focus widget only in an active window, and the editors open and close by
        // focus, so the tests wait for activation before the first click.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
        ASSERT_EQ(form_->OpenPortNumber(), 1);
    }
    // Destroying the window is also what writes the loop sections to the settings file, so a test
    // that checks the file calls this first.
    void Close() { form_.reset(); }
    // Shows the loop's page.
    void Show(int loop)
    {
        // Cells and editors can be clicked and seen only on the current page, so tests call this
        // before they work on a grid.
        auto *pages = Get<QTabWidget>("PageControl1");
        pages->setCurrentWidget(form_->findChild<QWidget *>(QStringLiteral("TabLoop%1").arg(loop + 1)));
    }

    template <class T> T *Get(const char *name) { return Control<T>(form_.get(), name); }
    template <class T> T *Get(const QString &name)
    {
        // The temporary QByteArray lives to the end of the full expression, so the pointer stays
        // valid for the whole call of Control.
        return Control<T>(form_.get(), name.toLatin1().constData());
    }
    StringGrid *Grid(const char *name, int loop) { return Get<StringGrid>(N(name, loop)); }
    QLineEdit *ParamEditor(int loop)
    {
        // The editor of the first loop is named "edParam" without a number; the others are
        // "edParam2" and "edParam3". A loop has one such field for both its parameter grid and its
        // relay grid.
        return Get<QLineEdit>(loop == 0 ? QStringLiteral("edParam") : N("edParam", loop));
    }
    // A reference into the window's image, not a copy, so tests can plant values as well as check
    // them. A planted value does not show in the grids by itself; call FillLoopPage() on the page
    // when the cells matter.
    LoopRecord &Record(int loop) { return form_->Image().loops[static_cast<std::size_t>(loop)]; }
    QString Status() const { return form_->Status(); }
    static QWidget *Focused() { return QApplication::focusWidget(); }

    void Click(const char *button, int loop)
    {
        QTest::mouseClick(Get<QPushButton>(N(button, loop)), Qt::LeftButton);
    }
    void ClickCell(StringGrid *grid, int col, int row)
    {
        // A cell outside the visible part has a rectangle outside the viewport and the click would
        // miss it, hence the scrolling first. The grid addresses cells by column and row, the
        // table's model by row and column.
        QTableWidget *table = grid->Table();
        table->scrollToItem(grid->Item(col, row));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(row, col)).center());
    }
    // Clicks the value cell, types over the editor's text and presses Enter.
    void EditValue(StringGrid *grid, QLineEdit *editor, int row, const QString &text)
    {
        // Column 1 holds the values. The click is expected to open the editor and give it the
        // focus. Enter then offers the text: an accepted entry closes the editor, a refused one
        // leaves it open, so callers check visibility afterwards.
        ClickCell(grid, 1, row);
        ASSERT_TRUE(editor->isVisible()) << grid->objectName().toStdString() << " row " << row;
        ASSERT_EQ(Focused(), editor);
        editor->selectAll();
        KeyIn(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }
    // Opens the list on the value cell and chooses the item as the engineer does.
    void Choose(StringGrid *grid, int row, QComboBox *list, int index)
    {
        ClickCell(grid, 1, row);
        ASSERT_TRUE(list->isVisible()) << list->objectName().toStdString();
        ASSERT_EQ(Focused(), list);
        // setCurrentIndex alone does not emit activated, the signal Qt keeps for a choice made by
        // the user. It is emitted by hand so that the page reacts as it would to a click in the
        // list.
        list->setCurrentIndex(index);
        emit list->activated(index);
    }
    QStringList Column(StringGrid *grid, int col)
    {
        QStringList texts;
        // Starting after the fixed rows leaves headings out: the schedule has 49 rows and gives 48
        // texts.
        for (int row = grid->FixedRows(); row < grid->RowCount(); ++row)
            texts << grid->Cells(col, row);
        return texts;
    }
    km3040::Loop SimLoop(int loop)
    {
        // Returns a copy of what the simulator holds, which shows whether a value reached the
        // controller and not only the window.
        return controller_.With([loop](km3040::State &s) { return s.loops[static_cast<std::size_t>(loop)]; });
    }

    SimulatedController controller_;
    TempSettings settings_;
    MessageBoxWatcher boxes_;
    // Members are destroyed in reverse order, so the window, declared last, goes before the
    // settings and the simulator it works with. TearDown resets it earlier still.
    std::unique_ptr<MainWindow> form_;
};

// Builds the expected caption column from the row table of a loop type. Comparing it with
// Column(grid, 0) checks the number of rows, their order and their texts together.
QStringList Captions(LoopGrid grid, LoopKind type)
{
    QStringList captions;
    for (const GridRow &row : GridRows(grid, type))
        captions << RowCaption(row);
    return captions;
}

// --- Layout and start-up. ---

TEST_F(LoopPages, EachLoopHasItsNamedControls)
{
    Open();
    auto *pages = Get<QTabWidget>("PageControl1");
    for (int loop = 0; loop < 3; ++loop) {
        SCOPED_TRACE(loop);
        const QString n = QString::number(loop + 1);
        QWidget *page = form_->findChild<QWidget *>(QStringLiteral("TabLoop") + n);
        ASSERT_NE(page, nullptr);
        // The tab of loop 1 has two blanks before its number, the other two have one.
        EXPECT_EQ(pages->tabText(pages->indexOf(page)), loop == 0 ? Q("Контур  1") : Q("Контур ") + n);
        EXPECT_EQ(Grid("sgParamsLoop", loop)->accessibleName(), Q("Параметры контура ") + n);
        EXPECT_EQ(Grid("sgRelayPrm", loop)->accessibleName(), Q("Параметры реле ") + n);
        EXPECT_EQ(Grid("sgBack", loop)->accessibleName(), Q("График обратной воды ") + n);
        EXPECT_EQ(Grid("sgShedule", loop)->accessibleName(), Q("График отопления ") + n);
        EXPECT_EQ(WithoutMnemonic(Get<QPushButton>(N("btnGetParam", loop))->text()), Q("Считать параметры  из регулятора"));
        EXPECT_EQ(WithoutMnemonic(Get<QPushButton>(N("btnSetParam", loop))->text()), Q("Записать параметры  в регулятор"));
        EXPECT_EQ(WithoutMnemonic(Get<QPushButton>(N("btnReloadParam", loop))->text()), Q("Восстановить параметры из INI"));
        // The in-cell lists and fields stay hidden until a cell is clicked.
        for (const char *name : {"cbModeLoop", "cbControlLaw", "cbAverage", "cbYesNoLoop", "cbRelayLoop"})
            EXPECT_FALSE(Get<QComboBox>(N(name, loop))->isVisible()) << name;
        EXPECT_EQ(Get<QComboBox>(N("cbFlow", loop))->count(), 2);
        EXPECT_FALSE(Get<QComboBox>(N("cbFlow", loop))->isEditable());
        EXPECT_FALSE(Get<QLineEdit>(N("meShed", loop))->isVisible());
        EXPECT_FALSE(ParamEditor(loop)->isVisible());
        // The tag counts loops from 0, unlike the number in the control's name.
        EXPECT_EQ(Grid("sgShedule", loop)->property("tag").toInt(), loop);
    }
    EXPECT_NE(form_->findChild<QComboBox *>(QStringLiteral("cbTypeLoop2")), nullptr);
    // Loop 3 has no list of types: it is a hot water loop, and its type row cannot be chosen.
    EXPECT_EQ(form_->findChild<QComboBox *>(QStringLiteral("cbTypeLoop3")), nullptr);
}

// Nothing is read from the controller here. The simulator holds 06:48 for Monday in loop 2, yet
// all 48 times of that loop show "--:--", so these cells hold the program's defaults.
TEST_F(LoopPages, FirstRunShowsTheDefaults)
{
    Open();
    StringGrid *params = Grid("sgParamsLoop", 0);
    EXPECT_EQ(Column(params, 0), Captions(LoopGrid::Params, kHeating));
    EXPECT_EQ(params->Cells(1, 0), Q("Отопление"));
    EXPECT_EQ(params->Cells(1, 1), Q("Выкл."));
    EXPECT_EQ(params->Cells(1, 2), Q("3-позиц."));
    EXPECT_EQ(params->Cells(1, 3), Q("500,0"));
    EXPECT_EQ(params->Cells(1, 14), Q("-5,0"));
    EXPECT_EQ(Grid("sgRelayPrm", 0)->Cells(1, 0), Q("Откл."));
    EXPECT_EQ(Grid("sgRelayPrm", 0)->Cells(1, 8), Q("Да(Вкл.)"));
    EXPECT_EQ(Column(Grid("sgParamsLoop", 2), 0), Captions(LoopGrid::Params, kHotWater));
    EXPECT_EQ(Grid("sgParamsLoop", 2)->Cells(1, 0), Q("ГВС"));
    EXPECT_EQ(Grid("sgRelayPrm", 2)->RowCount(), 5);
    StringGrid *schedule = Grid("sgShedule", 1);
    // One heading row and 8 days of 6 points. The row of a point is 1 + day * 6 + point, with the
    // holiday as day 0, so point 1 of Monday stands in row 7.
    EXPECT_EQ(schedule->RowCount(), 49);
    EXPECT_EQ(schedule->Cells(0, 1), Q("Праздн. 1"));
    EXPECT_EQ(schedule->Cells(1, 0), Q(" Время,\nчас:мин"));
    EXPECT_EQ(Column(schedule, 1), QStringList(48, Q("--:--")));
    EXPECT_EQ(Column(schedule, 2), QStringList(48, Q("20,0")));
    EXPECT_EQ(Column(schedule, 3), QStringList(48, Q("-")));
    StringGrid *curve = Grid("sgBack", 0);
    // The curve has 51 rows, one per degree outdoors from +15 down to -35. Row r shows
    // backWater[50 - r], so the last row is index 0.
    EXPECT_EQ(curve->Cells(0, 0), Q("Тнв.+15,0"));
    EXPECT_EQ(curve->Cells(1, 0), Q("31,0"));
    EXPECT_EQ(curve->Cells(0, 50), Q("Тнв.-35,0"));
    EXPECT_EQ(curve->Cells(1, 50), Q("52,0"));
    EXPECT_EQ(Get<QComboBox>("cbFlow1")->currentText(), Q("Откл."));
    EXPECT_EQ(Get<QLineEdit>("edFlow1")->text(), Q("25,0"));
}

// --- The buttons. ---

TEST_F(LoopPages, ReadShowsWhatTheControllerHolds)
{
    Open();
    Show(1);
    auto *page = form_->findChild<LoopPage *>(QStringLiteral("TabLoop2"));
    // The spy has to exist before the click, because it counts only the signals sent after it was
    // made.
    QSignalSpy typeChanged(page, &LoopPage::LoopTypeChanged);
    Click("btnGetParam", 1);
    // The fixture's loop leaves fields at 0 that an air heater's rows do not accept: they are named.
    EXPECT_TRUE(Status().startsWith(Q("Расписание считано; вне допустимого диапазона: Защитный интервал")))
        << Status().toStdString();
    // The window starts with heating in loop 2 and the controller holds ventilation, so one read
    // changes the type once.
    EXPECT_EQ(typeChanged.count(), 1);
    StringGrid *params = Grid("sgParamsLoop", 1);
    EXPECT_EQ(Column(params, 0), Captions(LoopGrid::Params, kVentilation));
    EXPECT_EQ(params->Cells(1, 0), Q("Вентиляция"));
    EXPECT_EQ(params->Cells(1, 1), Q("ПВ по графику"));
    EXPECT_EQ(params->Cells(1, 2), Q("ПИД"));
    EXPECT_EQ(params->Cells(1, 3), Q("60,0"));
    // 255 tenths. The full byte has to be shown as it is, without a sign.
    EXPECT_EQ(params->Cells(1, 18), Q("25,5"));
    EXPECT_EQ(Column(Grid("sgRelayPrm", 1), 1), (QStringList{Q("По нед.графику"), Q("3"), Q("9")}));
    // backWater[50] is 400 + 50 tenths, the last point of the filled curve in the first row of the
    // grid.
    EXPECT_EQ(Grid("sgBack", 1)->Cells(1, 0), Q("45,0"));
    EXPECT_EQ(Grid("sgShedule", 1)->Cells(1, 7), Q("06:48"));
    EXPECT_EQ(Grid("sgShedule", 1)->Cells(2, 7), Q("21,0"));
    EXPECT_EQ(Grid("sgShedule", 1)->Cells(3, 7), Q("Р"));
    EXPECT_EQ(Get<QComboBox>("cbFlow2")->currentText(), Q("Вкл."));
    // The read shows the stored 65535 tenths unchanged, although a typed value is held to 125,0
    // (see FlowLimitEntries).
    EXPECT_EQ(Get<QLineEdit>("edFlow2")->text(), Q("6553,5"));
    EXPECT_EQ(Record(1).params.T_point, -50);
}

TEST_F(LoopPages, EditedValuesAreWrittenAndReadBack)
{
    Open();
    Show(0);
    StringGrid *params = Grid("sgParamsLoop", 0);
    // Cycle and curve entries snap to steps of 0,5: 12,3 is kept as 125 tenths, and 33,3 in the
    // curve below as 335.
    EditValue(params, ParamEditor(0), 3, Q("12,3"));
    EditValue(Grid("sgRelayPrm", 0), ParamEditor(0), 1, Q("7,5"));
    Choose(params, 2, Get<QComboBox>("cbControlLaw1"), 1);
    EditValue(Grid("sgBack", 0), Get<QLineEdit>("edBack1"), 0, Q("33,3"));
    Click("btnSetParam", 0);
    EXPECT_EQ(Status(), Q("Расписание записано"));
    const km3040::Loop sim = SimLoop(0);
    EXPECT_EQ(sim.params.t_cycle, 125);
    EXPECT_EQ(sim.params.TR_outside, 75);
    // The control law is bit 0x10 of the mode byte. The type and the low four bits stay 0, so the
    // whole byte is 0x10.
    EXPECT_EQ(sim.params.mode, 0x10);
    EXPECT_EQ(sim.backWater[50], 335);

    Record(0).params.t_cycle = 0; // the read brings the written values back
    Click("btnGetParam", 0);
    EXPECT_EQ(params->Cells(1, 3), Q("12,5"));
    EXPECT_EQ(params->Cells(1, 2), Q("ПИД"));
    EXPECT_EQ(Grid("sgBack", 0)->Cells(1, 0), Q("33,5"));
}

// A failed step does not stop the ones after it. The window keeps the parts that did arrive, and
// for a write the status names first the failed steps and then the written ones.
TEST_F(LoopPages, AFailingStepIsReported)
{
    Open();
    controller_.Controller().AddFault(CMD_PARAMS2_RD, {FaultKind::OtherCommand, 77, 1});
    Click("btnGetParam", 1);
    EXPECT_TRUE(Status().startsWith(Q("Ошибка приема: пришел ответ команда 77, 19 байт"))) << Status().toStdString();
    EXPECT_EQ(Grid("sgParamsLoop", 1)->Cells(1, 0), Q("Вентиляция")) << "part 1 taken";
    EXPECT_EQ(Grid("sgShedule", 1)->Cells(1, 7), Q("06:48")) << "curve and schedule read all the same";

    // Only the holiday is refused, so the schedule appears twice in the status: under the failures
    // with that day, and among the written parts with the seven days that went through.
    controller_.Controller().AddFault(CMD_SETPOINT_WR, {FaultKind::Refuse, 3, 1});
    Click("btnSetParam", 0);
    EXPECT_EQ(Status(), Q("Ошибка выполнения: расписание (Праздн.); записаны: 1-я часть параметров, "
                          "2-я часть параметров, график обратной воды, "
                          "расписание (ПНД, ВТР, СРД, ЧТВ, ПТН, СБТ, ВСК)"))
        << Status().toStdString();
    // Two different failures in one write, a refusal and a missing answer. Both steps stand under
    // the one heading for the missing answer, in the order of the steps.
    controller_.Controller().AddFault(CMD_GRAF_WR, {FaultKind::Refuse});
    controller_.Controller().AddFault(CMD_PARAMS1_WR, {FaultKind::NoAnswer});
    Click("btnSetParam", 0);
    EXPECT_EQ(Status(), Q("Ошибка приема: 1-я часть параметров, график обратной воды; записаны: "
                          "2-я часть параметров, расписание"))
        << Status().toStdString();
    controller_.Controller().AddFault(CMD_GRAF_RD, {FaultKind::ShortAnswer, 2, 1});
    Click("btnGetParam", 0);
    EXPECT_EQ(Status(), Q("Ошибка выполнения команды CMD_GRAF_RD"));
}

TEST_F(LoopPages, ButtonsAreDisabledWhileTheArchiveIsRead)
{
    Open();
    // One read button and one write button of different loops stand for the whole set.
    form_->SetExchangeControlsEnabled(false);
    EXPECT_FALSE(Get<QPushButton>("btnGetParam2")->isEnabled());
    EXPECT_FALSE(Get<QPushButton>("btnSetParam3")->isEnabled());
    form_->SetExchangeControlsEnabled(true);
    EXPECT_TRUE(Get<QPushButton>("btnGetParam2")->isEnabled());
}

// --- Editing. ---

struct GridEdit {
    // One entry typed into a value cell: loop from 0, name of the grid without its number, row in
    // the grid, the text typed and the text the cell must show after Enter.
    int loop;
    const char *grid;
    int row;
    const char *text;
    const char *shown;
};

TEST_F(LoopPages, EntriesAreRoundedLimitedAndSnapped)
{
    // Loop 2 reads the ventilation set first.
    Open();
    Click("btnGetParam", 1);
    Record(0).params.t_cycle = 100; // 10,0 s
    // The typed texts cover steps, bounds and rounding. A cycle of 12,3 snaps to 12,5; an action
    // time of 9 is cut to 7,0, seven tenths of the 10,0 s cycle. In row 7 of loop 2, 2,5 goes down
    // to 2,0 and 3,5 up to 4,0, so rounding halves up would fail. The others run into a limit,
    // such as -40 raised to -35,0.
    const GridEdit cases[] = {
        {0, "sgParamsLoop", 3, "12,3", "12,5"}, {0, "sgParamsLoop", 4, "9", "7,0"},
        {1, "sgParamsLoop", 7, "2,4", "2,0"},   {1, "sgParamsLoop", 7, "2,5", "2,0"},
        {1, "sgParamsLoop", 7, "3,5", "4,0"},   {0, "sgParamsLoop", 14, "-40", "-35,0"},
        {0, "sgParamsLoop", 9, "25", "20"},     {2, "sgRelayPrm", 3, "500", "100"},
        {1, "sgRelayPrm", 2, "0", "1"},
    };
    for (const GridEdit &c : cases) {
        SCOPED_TRACE(std::string(c.grid) + " " + c.text);
        Show(c.loop);
        // The limit of row 4 depends on the cycle, and the first case has just set it to 12,5.
        // Without 10,0 put back, the expected 7,0 would not hold.
        if (c.row == 4)
            Record(0).params.t_cycle = 100;
        StringGrid *grid = Grid(c.grid, c.loop);
        EditValue(grid, ParamEditor(c.loop), c.row, Q(c.text));
        EXPECT_FALSE(ParamEditor(c.loop)->isVisible());
        EXPECT_EQ(grid->Cells(1, c.row), Q(c.shown));
    }
    // The records hold the corrected values, not the typed ones. Row 9 has no tenths, so its 20 is
    // stored as 20.
    EXPECT_EQ(Record(0).params.T_point, -350);
    EXPECT_EQ(Record(0).params.t_arc, 20);
    EXPECT_EQ(Record(1).params.k_diff, 40);
}

TEST_F(LoopPages, AShorterCycleShowsThePulledDownActionTimeAtOnce)
{
    Open();
    Show(0);
    // An action time of 50,0 fits the default cycle of 500,0. Once the cycle is 20,0 the limit is
    // seven tenths of it, 14,0, and the cell below must change without being touched.
    Record(0).params.t_action = 500;
    EditValue(Grid("sgParamsLoop", 0), ParamEditor(0), 3, Q("20"));
    EXPECT_EQ(Grid("sgParamsLoop", 0)->Cells(1, 3), Q("20,0"));
    EXPECT_EQ(Grid("sgParamsLoop", 0)->Cells(1, 4), Q("14,0"));
    EXPECT_EQ(Record(0).params.t_action, 140);
}

TEST_F(LoopPages, ARefusedEntryKeepsTheEditorAndTheValue)
{
    Open();
    Show(0);
    StringGrid *params = Grid("sgParamsLoop", 0);
    // The Enter in EditValue is refused here. The wrong text stays in the open editor with the
    // focus, so it can be mended, and the record is not touched.
    EditValue(params, ParamEditor(0), 5, Q("abc"));
    EXPECT_EQ(Status(), Q("Недопустимое число"));
    EXPECT_TRUE(ParamEditor(0)->isVisible());
    EXPECT_EQ(Focused(), ParamEditor(0));
    EXPECT_EQ(ParamEditor(0)->text(), Q("abc"));
    EXPECT_EQ(Record(0).params.k_prop, 10);
    // Escape drops the text, gives the focus back to the table and leaves the old value in the
    // cell.
    QTest::keyClick(ParamEditor(0), Qt::Key_Escape);
    EXPECT_FALSE(ParamEditor(0)->isVisible());
    EXPECT_EQ(Focused(), params->Table());
    EXPECT_EQ(params->Cells(1, 5), Q("1,0"));
}

TEST_F(LoopPages, KeyboardOpensTheEditorOfTheRow)
{
    Open();
    Show(0);
    StringGrid *params = Grid("sgParamsLoop", 0);
    // The click makes row 5 current but opens its editor too. Escape closes that and leaves the
    // table with the focus, the state from which the keys are tried.
    ClickCell(params, 1, 5);
    QTest::keyClick(ParamEditor(0), Qt::Key_Escape);
    ASSERT_EQ(Focused(), params->Table());
    QTest::keyClick(params->Table(), Qt::Key_F2);
    EXPECT_TRUE(ParamEditor(0)->isVisible());
    EXPECT_EQ(ParamEditor(0)->accessibleName(), Q("Пропорц.коэффициент"));
    QTest::keyClick(ParamEditor(0), Qt::Key_Escape);
    // The key goes to the table, not to the editor. The editor has to open with just "2", the old
    // text being gone; Enter then stores 20 tenths.
    QTest::keyClick(params->Table(), Qt::Key_2); // typing replaces the text
    EXPECT_EQ(ParamEditor(0)->text(), Q("2"));
    QTest::keyClick(ParamEditor(0), Qt::Key_Return);
    EXPECT_EQ(Record(0).params.k_prop, 20);
    // The arrow keys move onto a list row without opening its list; Enter opens it.
    QTest::keyClick(params->Table(), Qt::Key_Up);
    // Two steps up from row 5 lead to row 3, a number row.
    QTest::keyClick(params->Table(), Qt::Key_Up);
    EXPECT_TRUE(ParamEditor(0)->isVisible()) << "a number row opens its field";
    QTest::keyClick(params->Table(), Qt::Key_Up);
    ASSERT_EQ(params->Row(), 2);
    EXPECT_FALSE(ParamEditor(0)->isVisible());
    EXPECT_FALSE(Get<QComboBox>("cbControlLaw1")->isVisible());
    EXPECT_EQ(Focused(), params->Table());
    // Goes on to row 1, the mode list. Had a list opened on the way, the arrow key would have
    // picked another item in it, so the unchanged mode byte is the proof.
    QTest::keyClick(params->Table(), Qt::Key_Up);
    EXPECT_EQ(Record(0).params.mode, 0) << "moving on changed nothing";
    QTest::keyClick(params->Table(), Qt::Key_Down);
    QTest::keyClick(params->Table(), Qt::Key_Return);
    EXPECT_TRUE(Get<QComboBox>("cbControlLaw1")->isVisible());
    EXPECT_EQ(Get<QComboBox>("cbControlLaw1")->accessibleName(), Q("Закон регулирования"));
    // A focused list changes its item at once on an arrow key and reports it as the user's choice,
    // so the mode is stored without Enter.
    QTest::keyClick(Focused(), Qt::Key_Down); // the next item, chosen from the keyboard
    EXPECT_EQ(Record(0).params.mode, 0x10);
    EXPECT_EQ(params->Cells(1, 2), Q("ПИД"));
    // Tab from an editor goes on past its grid.
    QTest::keyClick(Focused(), Qt::Key_Tab);
    EXPECT_FALSE(Get<QComboBox>("cbControlLaw1")->isVisible());
    EXPECT_NE(Focused(), params->Table());
}

TEST_F(LoopPages, TypeSwitchRebuildsBothGrids)
{
    Open();
    Show(0);
    // 0xA3 is 0x80, 0x20 and a low part of 3, with the ventilation bit 0x40 clear. The switch has
    // to set or clear 0x40, zero the low part and keep the other two bits.
    Record(0).params.mode = 0xA3; // bits 5 and 7, "Отоп.по ГО"
    Record(0).params.relay_mode = 4;
    // The record was changed behind the grids, so the page is filled again before the list is
    // used.
    form_->findChild<LoopPage *>(QStringLiteral("TabLoop1"))->FillLoopPage();
    auto *page = form_->findChild<LoopPage *>(QStringLiteral("TabLoop1"));
    QSignalSpy typeChanged(page, &LoopPage::LoopTypeChanged);
    StringGrid *params = Grid("sgParamsLoop", 0);
    auto *types = Get<QComboBox>("cbTypeLoop1");
    Choose(params, 0, types, 1);
    EXPECT_EQ(typeChanged.count(), 1);
    // 0xA3 without its low part is 0xA0, and the ventilation bit makes it 0xE0. Going back to
    // heating clears that bit and gives 0xA0.
    EXPECT_EQ(Record(0).params.mode, 0xE0);
    EXPECT_EQ(Column(params, 0), Captions(LoopGrid::Params, kVentilation));
    EXPECT_EQ(params->Cells(1, 0), Q("Вентиляция"));
    EXPECT_EQ(params->Cells(1, 1), Q("Выкл."));
    EXPECT_EQ(Grid("sgRelayPrm", 0)->RowCount(), 3);
    EXPECT_EQ(Grid("sgRelayPrm", 0)->Cells(1, 0), Q("Откл."));
    // Relay mode 4 of the heating list does not survive the change of type; it becomes 1, shown as
    // "Откл.".
    EXPECT_EQ(Record(0).params.relay_mode, 1);
    EXPECT_TRUE(types->isVisible()) << "the list stays open";
    // The list of modes is rebuilt with the grid: ventilation offers two.
    EXPECT_EQ(Get<QComboBox>("cbModeLoop1")->count(), 2);
    // Back to heating.
    emit types->activated(0);
    EXPECT_EQ(Column(params, 0), Captions(LoopGrid::Params, kHeating));
    EXPECT_EQ(Grid("sgRelayPrm", 0)->RowCount(), 11);
    EXPECT_EQ(Grid("sgRelayPrm", 0)->Cells(1, 0), Q("Откл."));
    EXPECT_EQ(Record(0).params.mode, 0xA0);
}

TEST_F(LoopPages, ListChoicesGoToTheirFields)
{
    Open();
    Show(0);
    // One yes/no list serves several rows, so the current grid and row decide which field it
    // writes. overwrite_on is checked to show that the choice did not spill into a neighbouring
    // field.
    Choose(Grid("sgRelayPrm", 0), 8, Get<QComboBox>("cbYesNoLoop1"), 0);
    EXPECT_EQ(Record(0).params.relay_alternating, 0);
    EXPECT_EQ(Record(0).params.overwrite_on, 1);
    EXPECT_EQ(Grid("sgRelayPrm", 0)->Cells(1, 8), Q("Нет(Выкл.)"));
    Choose(Grid("sgRelayPrm", 0), 0, Get<QComboBox>("cbRelayLoop1"), 6);
    EXPECT_EQ(Record(0).params.relay_mode, 6);
    Choose(Grid("sgParamsLoop", 0), 10, Get<QComboBox>("cbAverage1"), 3);
    EXPECT_EQ(Grid("sgParamsLoop", 0)->Cells(1, 10), Q("суточного"));
    EXPECT_EQ(Record(0).params.average_on, 3);

    Show(2);
    Choose(Grid("sgParamsLoop", 2), 1, Get<QComboBox>("cbModeLoop3"), 2);
    // The mode number is the low four bits; the upper ones hold type and control law and are
    // masked out.
    EXPECT_EQ(Record(2).params.mode & 0x0F, 2);
    EXPECT_FALSE(Get<QComboBox>("cbModeLoop3")->isVisible()) << "loop 3 closes its mode list";
    // The same list is used from both grids of loop 3, and the status text differs: from the
    // parameter grid, further down, it starts with the name of the grid.
    Choose(Grid("sgRelayPrm", 2), 2, Get<QComboBox>("cbYesNoLoop3"), 0);
    EXPECT_EQ(Status(), Q("cbYesNoLoop3 is changed"));
    EXPECT_EQ(Record(2).params.relay_alternating, 0);
    Choose(Grid("sgParamsLoop", 2), 14, Get<QComboBox>("cbYesNoLoop3"), 1);
    EXPECT_EQ(Status(), Q("sgParamsLoop3 cbYesNoLoop3 is changed"));
    EXPECT_EQ(Record(2).params.T_max_mixt_enable, 1);
    // Row 0 of loop 3 cannot be chosen.
    ClickCell(Grid("sgParamsLoop", 2), 1, 0);
    EXPECT_NE(Grid("sgParamsLoop", 2)->Row(), 0);
}

TEST_F(LoopPages, AnIndexWithoutItemShowsAnEmptyCellAndPreselectsNothing)
{
    Open();
    Show(0);
    // 9 lies beyond the items of the list. The cell stays empty, the list opens with index -1, and
    // Escape leaves the 9 in the record, so looking at an odd value does not replace it.
    Record(0).params.average_on = 9;
    form_->findChild<LoopPage *>(QStringLiteral("TabLoop1"))->FillLoopPage();
    EXPECT_EQ(Grid("sgParamsLoop", 0)->Cells(1, 10), QString());
    ClickCell(Grid("sgParamsLoop", 0), 1, 10);
    EXPECT_EQ(Get<QComboBox>("cbAverage1")->currentIndex(), -1);
    QTest::keyClick(Get<QComboBox>("cbAverage1"), Qt::Key_Escape);
    EXPECT_EQ(Record(0).params.average_on, 9);
}

TEST_F(LoopPages, FlowLimitEntries)
{
    Open();
    Show(0);
    auto *flow = Get<QLineEdit>("edFlow1");
    const struct {
        const char *text, *shown;
        int stored;
    } cases[] = {{"0", "0,1", 1}, {"-2", "0,1", 1}, {"200", "125,0", 1250}, {"12,25", "12,2", 122}};
    // Zero and negative entries rise to the least value 0,1, and 200 is cut to 125,0. 12,25 is
    // 122,5 tenths and is stored as 122, so a half is not simply rounded up here.
    for (const auto &c : cases) {
        flow->setFocus(Qt::MouseFocusReason);
        flow->selectAll();
        KeyIn(flow, Q(c.text));
        QTest::keyClick(flow, Qt::Key_Return);
        EXPECT_EQ(flow->text(), Q(c.shown)) << c.text;
        EXPECT_EQ(Record(0).params.flow_limit, c.stored) << c.text;
    }
    flow->selectAll();
    KeyIn(flow, Q("x"));
    // Leaving with Tab takes the entry just as Enter does. A refused one holds the focus in the
    // field and keeps the last good value, 122.
    QTest::keyClick(flow, Qt::Key_Tab);
    EXPECT_EQ(Status(), Q("Недопустимое число"));
    EXPECT_EQ(Focused(), flow);
    EXPECT_EQ(Record(0).params.flow_limit, 122);
    flow->setText(Q("5"));
    auto *mode = Get<QComboBox>("cbFlow1");
    // Moving the focus is what stores the 5 set above, since setText by itself reports no finished
    // entry. The choice of the list then follows in the order a person would cause.
    mode->setFocus(Qt::MouseFocusReason);
    mode->setCurrentIndex(1);
    emit mode->activated(1);
    EXPECT_EQ(Record(0).params.flow_mode, 1);
    EXPECT_EQ(Record(0).params.flow_limit, 50) << "leaving took the corrected text";
}

TEST_F(LoopPages, CurveEntries)
{
    Open();
    Show(0);
    StringGrid *curve = Grid("sgBack", 0);
    auto *editor = Get<QLineEdit>("edBack1");
    // The entry 12 is below what the curve accepts and is raised to 15,0. Row 3 belongs to index
    // 50 - 3 = 47, which receives 150.
    EditValue(curve, editor, 3, Q("12"));
    EXPECT_EQ(editor->accessibleName(), Q("Тнв.+12,0"));
    EXPECT_EQ(curve->Cells(1, 3), Q("15,0"));
    EXPECT_EQ(Record(0).backWater[47], 150);
    EditValue(curve, editor, 50, Q("x"));
    EXPECT_EQ(Status(), Q("Недопустимое число"));
    EXPECT_TRUE(editor->isVisible());
    // The refused text leaves the point in the last row, index 0, at its default of 52,0.
    EXPECT_EQ(Record(0).backWater[0], 520);
}

// --- Schedule. ---

TEST_F(LoopPages, ScheduleEntryGoesOnFromTimeToTemperatureToRelay)
{
    Open();
    Show(0);
    StringGrid *schedule = Grid("sgShedule", 0);
    auto *editor = Get<QLineEdit>("meShed1");
    ClickCell(schedule, 1, 7); // Monday, point 1
    ASSERT_TRUE(editor->isVisible());
    // The mask fixes the colon and allows each place to stay empty, so "0705" fills the digits on
    // both sides of it and short entries are possible.
    EXPECT_EQ(editor->inputMask(), Q("xx:xx;_"));
    EXPECT_EQ(editor->accessibleName(), Q("ПНД 1, Время,"));
    // The first character is selected, so typing starts at the hour.
    EXPECT_EQ(editor->selectedText(), Q("-"));
    KeyIn(editor, Q("0705"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(schedule->Cells(1, 7), Q("07:05"));
    // The hour is in the high byte and the minute in the low one, both binary: 7 and 5 give
    // 0x0705.
    EXPECT_EQ(Record(0).schedule[1][0].time, 0x0705);
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(schedule->Col(), 2);
    // Enter has gone on to the temperature with the whole text selected, so the typed number
    // replaces it.
    EXPECT_EQ(editor->selectedText(), Q("20,0"));
    // Schedule temperatures snap to 0,5 as well: 57,3 becomes 57,5, or 575 tenths.
    KeyIn(editor, Q("57,3"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(schedule->Cells(2, 7), Q("57,5"));
    EXPECT_EQ(schedule->Col(), 3);
    // The small Cyrillic letter is accepted and shown as a capital. After this last column the
    // editor closes instead of going on.
    KeyIn(editor, Q("р"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(schedule->Cells(3, 7), Q("Р"));
    // Relay and temperature share one word: the relay is bit 0x8000 and the 575 tenths lie below
    // it. Setting the relay has to keep the temperature entered before.
    EXPECT_EQ(Record(0).schedule[1][0].temp, 0x8000 | 575);
    EXPECT_EQ(Focused(), schedule->Table());
}

TEST_F(LoopPages, ScheduleTimeTypedWithAColonAndMendedEntriesClearTheirError)
{
    Open();
    Show(0);
    StringGrid *schedule = Grid("sgShedule", 0);
    auto *editor = Get<QLineEdit>("meShed1");
    struct Case {
        const char *typed;
        std::uint16_t stored;
        const char *shown;
    };
    // The same time typed in several ways. Minute 15 is 0x0F in the low byte; in "7:5" the colon
    // ends the hour early, and hour and minute each count as one digit, 07:05.
    const Case cases[] = {{"06:15", 0x060F, "06:15"}, {"6:15", 0x060F, "06:15"}, {"0615", 0x060F, "06:15"},
                          {"7:5", 0x0705, "07:05"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        ClickCell(schedule, 1, 2);
        ASSERT_TRUE(editor->isVisible());
        KeyIn(editor, Q("2400")); // refused first: its message stands until the entry is mended
        QTest::keyClick(editor, Qt::Key_Return);
        // The message prints the numbers without leading zeros, so 24:00 reads "24:0".
        ASSERT_EQ(Status(), Q("Недопустимое время 24:0"));
        KeyIn(editor, Q(c.typed));
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_EQ(schedule->Cells(1, 2), Q(c.shown));
        EXPECT_EQ(Record(0).schedule[0][1].time, c.stored);
        // An accepted entry empties the status line, so the old refusal does not stay beside a
        // good value.
        EXPECT_EQ(Status(), QString());
        QTest::keyClick(editor, Qt::Key_Escape); // the temperature's editor opened after the time
    }
}

TEST_F(LoopPages, ScheduleEntryMessagesAndKeys)
{
    Open();
    Show(0);
    StringGrid *schedule = Grid("sgShedule", 0);
    auto *editor = Get<QLineEdit>("meShed1");
    ClickCell(schedule, 1, 2);
    KeyIn(editor, Q("2400"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(Status(), Q("Недопустимое время 24:0"));
    EXPECT_TRUE(editor->isVisible());
    // Unlike the number fields, the time editor drops a refused text and shows the stored one.
    // Hour 24 is the mark of an unset point (0x1800) and cannot be typed as a time.
    EXPECT_EQ(editor->text(), Q("--:--")) << "the stored text again";
    EXPECT_EQ(Record(0).schedule[0][1].time, 0x1800);

    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(Focused(), schedule->Table());

    ClickCell(schedule, 3, 2);
    editor->selectAll();
    KeyIn(editor, Q("x"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(Status(), Q("Недопустимый символ"));
    // The arrow keys leave the editor without storing: the refused "x" is dropped, the row above
    // becomes current and the temperature word is unchanged.
    QTest::keyClick(editor, Qt::Key_Up);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(schedule->Row(), 1);
    EXPECT_EQ(Record(0).schedule[0][1].temp, 200);
    QTest::keyClick(schedule->Table(), Qt::Key_Return);
    ASSERT_TRUE(editor->isVisible());
    QTest::keyClick(editor, Qt::Key_Up);
    EXPECT_EQ(schedule->Row(), 1) << "row 1 is the top";
    // Sent to the table, to have an editor open again on row 1 before the step down is tried.
    QTest::keyClick(schedule->Table(), Qt::Key_F2);
    QTest::keyClick(editor, Qt::Key_Down);
    EXPECT_EQ(schedule->Row(), 2);
    EXPECT_FALSE(editor->isVisible()) << "no editor opens on the new row";

    // Typing opens the editor with what was typed; leaving takes nothing.
    schedule->SetCurrentCell(2, 5);
    QTest::keyClick(schedule->Table(), Qt::Key_3);
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), Q("3"));
    // A schedule editor that loses the focus throws its text away, where the flow limit field
    // stores it. The typed 3 is lost and the 20,0 of row 5, point index 4 of the holiday, stays.
    Get<QLineEdit>("edFlow1")->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(Record(0).schedule[0][4].temp, 200);
    EXPECT_EQ(schedule->Cells(2, 5), Q("20,0"));
}

// --- Settings sections and the restore button. ---

TEST_F(LoopPages, LoopSectionsAreWrittenAtCloseAndReadAtStart)
{
    Open();
    Show(1);
    // Values that show how the words are written to the file. 0x80C8 is 32968 and is stored as a
    // signed 16-bit number, 32968 - 65536 = -32568. The time 0x0705 is 7 * 256 + 5 = 1797.
    Record(1).schedule[0][0] = {0x0705, 0x80C8};
    // Above 32767, so a signed field would write it as a negative number; the flow limit is kept
    // unsigned.
    Record(1).params.flow_limit = 40000;
    Record(1).params.mode = 0x41;
    Close();
    EXPECT_EQ(settings_.Value(QStringLiteral("Loop2Schedule"), QStringLiteral("Day0_point0_temp")),
              Q("-32568"));
    EXPECT_EQ(settings_.Value(QStringLiteral("Loop2Schedule"), QStringLiteral("Day0_point0_time")),
              Q("1797"));
    EXPECT_EQ(settings_.Value(QStringLiteral("Loop2Params"), QStringLiteral("flow_limit")), Q("40000"));
    EXPECT_EQ(settings_.Value(QStringLiteral("Loop1Params"), QStringLiteral("T_point")), Q("-50"));
    // Curve keys carry the outdoor temperature, not the index: "Temp_-35" is backWater[0].
    EXPECT_EQ(settings_.Value(QStringLiteral("Loop3BackWater"), QStringLiteral("Temp_-35")), Q("520"));

    // No read button is clicked on this second window, so the values checked below come from the
    // file. The negative number has to turn back into 0x80C8 with its relay bit.
    form_ = std::make_unique<MainWindow>(settings_.Path());
    EXPECT_EQ(Record(1).schedule[0][0], (SchedulePoint{0x0705, 0x80C8}));
    EXPECT_EQ(Grid("sgShedule", 1)->Cells(3, 1), Q("Р"));
    EXPECT_EQ(Grid("sgParamsLoop", 1)->Cells(1, 1), Q("ПВ по графику"));
}

TEST_F(LoopPages, RestoreBringsBackTheStartValuesOfOneLoop)
{
    // Three values of the cycle tell the sources apart: the default, 700 from this section and 600
    // in the controller. After the read and the restore, only 700 is right.
    Open(QStringLiteral("[Loop2Params]\nt_cycle=700\n"));
    Click("btnGetParam", 1);
    Click("btnGetParam", 0);
    const LoopRecord loop1 = Record(0);
    ASSERT_EQ(Record(1).params.t_cycle, 600);
    auto *page = form_->findChild<LoopPage *>(QStringLiteral("TabLoop2"));
    // Made after the reads, so it counts only the change from ventilation back to heating that the
    // restore brings.
    QSignalSpy typeChanged(page, &LoopPage::LoopTypeChanged);
    Click("btnReloadParam", 1);
    EXPECT_EQ(Status(), Q("Параметры контура 2 восстановлены из файла настроек"));
    EXPECT_EQ(typeChanged.count(), 1);
    EXPECT_EQ(Record(1).params.t_cycle, 700);
    // The section names only the cycle; the mode is absent there and returns to its default.
    EXPECT_EQ(Record(1).params.mode, 0);
    EXPECT_EQ(Grid("sgParamsLoop", 1)->Cells(1, 0), Q("Отопление"));
    EXPECT_EQ(Grid("sgParamsLoop", 1)->Cells(1, 3), Q("70,0"));
    EXPECT_EQ(Grid("sgShedule", 1)->Cells(1, 7), Q("--:--"));
    EXPECT_EQ(Record(0), loop1) << "the other loops keep theirs";
}

TEST_F(LoopPages, EnglishLocaleShowsAndTakesThePoint)
{
    // Set before the window is opened, so the first filling of the grids already uses the decimal
    // point. Entry is checked as well: "12.3" has to be understood and snapped to 12.5.
    LocaleScope english(English());
    Open();
    Show(0);
    StringGrid *params = Grid("sgParamsLoop", 0);
    EXPECT_EQ(params->Cells(1, 6), Q("3.00"));
    EditValue(params, ParamEditor(0), 3, Q("12.3"));
    EXPECT_EQ(params->Cells(1, 3), Q("12.5"));
    EXPECT_EQ(Get<QLineEdit>("edFlow1")->text(), Q("25.0"));
}

} // namespace
