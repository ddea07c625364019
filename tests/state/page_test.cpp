// The state pages and the test page through the real window, against the controller simulator on a
// pseudo-terminal: polling as pages change and buttons are pressed, the grids' captions and values,
// the manual buttons and the test-mode buttons with the bytes they put on the line.
#include "LoopState.h"
#include "SimulatedController.h"
#include "Utf8.h"
#include "WakeCodes.h"
#include "WindowTest.h"
#include "shell/MainWindow.h"
#include "state/StateGrids.h"
#include "widgets/AskToProceed.h"
#include "widgets/StringGrid.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

using km3040::Fault;
using km3040::FaultKind;
using Bytes = std::vector<std::uint8_t>;

// The two captions of a polling button, in the form Captions() gives them, without the mnemonic.
// kStop on a page's button means that page is being polled, kStart that it is not.
const QString kStart = QStringLiteral("Начать опрос");
const QString kStop = QStringLiteral("Закончить опрос");
const QString kStateRead = QStringLiteral("Состояние канала считано");

// Loop 2 (index 1) with a value of each kind worth looking at.
void FillController(km3040::State &s)
{
    km3040::Loop &loop = s.loops[1];
    s.sensors[6].value = km3040::kSensorFault; // loop 2 supply air
    // Temperatures are held in tenths, so 215 shows as "21,5" in row 7. Loop 1 gets 200 below,
    // shown as "20,0", so a test can tell from the grid which loop answered.
    loop.live.setpoint = 215;
    loop.live.actionTime = 125;
    // A code other than 0 and 1 shows as "закр", so 7 checks that the text does not depend on the
    // value 2.
    loop.live.valveState = 7;
    // The dry-running byte is set and the pressure byte is clear, which gives "А" and "1". With
    // equal values, a layout that took one for the other would go unnoticed.
    loop.live.dryRun = 1;
    loop.live.pressure = 0;
    s.flows[1].value = 120;
    s.loops[0].live.setpoint = 200;
    // The control data are the same in all loops, so their texts cannot show which loop was asked;
    // the tests check the selector byte of the request for that.
    for (km3040::Loop &each : s.loops) {
        each.live.vstat = 4;
        each.live.cycleCounter = 125;
        each.live.relayDemand = 2;
        each.live.pumpProtectCounter = 300;
        each.live.pressureCounter = -2;
        each.live.standbyCounter = -1;
    }
}

// Fixture that runs the real MainWindow against a simulator filled before each test. The test
// itself calls Open() or OpenWithTestPage(), because the settings file has to be written before
// the window is built; the helpers then work the named widgets and compare the grids with the
// requests the simulator recorded.
class StatePages : public ::testing::Test {
  protected:
    void SetUp() override { controller_.With(FillController); }
    void TearDown() override { form_.reset(); }

    // generalKeys goes inside [General], right after the port number. A caller may open a section
    // of its own there if it returns to [General] at the end, as LoopReadRecaptionsItsStateGrid
    // does. A failed ASSERT here ends Open() but not the calling test.
    void Open(const QString &generalKeys = {})
    {
        settings_.Write(QStringLiteral("[General]\nCOM port=1\n") + generalKeys +
                        PortsSection(controller_.Device()));
        form_ = std::make_unique<MainWindow>(settings_.Path());
        form_->show();
        form_->activateWindow();
        // Focus changes decide when polling stops, and a widget has the keyboard focus only in the
        // active window, so a test must not go on before activation.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
        ASSERT_EQ(form_->OpenPortNumber(), 1);
    }
    void OpenWithTestPage() { Open(QStringLiteral("Testing=1\n")); }

    template <class T> T *Get(const char *name) { return Control<T>(form_.get(), name); }
    StringGrid *Grid(const char *name) { return Get<StringGrid>(name); }
    QPushButton *Button(const char *name) { return Get<QPushButton>(name); }
    QTimer *Timer1() { return Get<QTimer>("Timer1"); }
    QString Status() const { return form_->Status(); }

    // Clicks the page's tab, as the engineer changes pages.
    void ShowPage(const char *page)
    {
        auto *pages = Get<QTabWidget>("PageControl1");
        // indexOf() gives -1 for a widget that is not a page of the tab widget; the assertion
        // stops before such an index reaches tabRect().
        const int index = pages->indexOf(Get<QWidget>(page));
        ASSERT_GE(index, 0) << page;
        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(index).center());
        ASSERT_EQ(pages->currentIndex(), index) << page;
    }
    void Click(const char *button) { QTest::mouseClick(Button(button), Qt::LeftButton); }

    // Takes the whole column, rows left empty included, so a comparison with a list also checks
    // the number of rows.
    QStringList Column(const char *grid, int col)
    {
        QStringList texts;
        for (int row = 0; row < Grid(grid)->RowCount(); ++row)
            texts << Grid(grid)->Cells(col, row);
        return texts;
    }
    // Column 0 holds the captions and column 1 the values; rows count from 0.
    QString Value(const char *grid, int row) { return Grid(grid)->Cells(1, row); }
    QStringList Captions()
    {
        return {WithoutMnemonic(Button("btnPollingState1")->text()),
                WithoutMnemonic(Button("btnPollingState2")->text()),
                WithoutMnemonic(Button("btnPollingState3")->text())};
    }
    // Number of state requests the simulator has recorded so far, whatever the loop. Tests compare
    // it with an earlier count to see whether a step caused a read.
    int StateReads() { return static_cast<int>(controller_.Sent(CMD_LOOP_STATE_RD).size()); }
    // Waits for the next tick of Timer1 to have read the state.
    bool NextTick()
    {
        const int before = StateReads();
        // With a 1000 ms interval, 2500 ms leaves room for two ticks. A recorded request does not
        // yet mean that its answer is in the grid, so events run for 50 ms more, and the comma
        // expression then gives true. On a timeout && skips that and the result is false.
        return WaitFor([&] { return StateReads() > before; }, 2500) && (Pump(50), true);
    }
    Bytes LastSent(std::uint8_t command)
    {
        const auto sent = controller_.Sent(command);
        // Empty bytes mean either that the command was not sent or that it was sent without data,
        // so a test expecting no data needs another sign that the request went out.
        return sent.empty() ? Bytes{} : sent.back();
    }
    // Prepares a fault for the coming answers to one command. What value means depends on the
    // kind, for instance the number of bytes ShortAnswer cuts off. With times left at 1, the
    // request after the spoilt one is answered normally again.
    void Spoil(std::uint8_t command, FaultKind kind, int value = 0, int times = 1)
    {
        controller_.Controller().AddFault(command, Fault{kind, value, times});
    }

    SimulatedController controller_;
    TempSettings settings_;
    // Closes message boxes as they appear, so that exec() returns without a user, and keeps them
    // in Seen() for counting.
    MessageBoxWatcher boxes_;
    // Built by Open() and destroyed in TearDown(), while the simulator and the settings file still
    // exist. Being the last member, it would also be destroyed first.
    std::unique_ptr<MainWindow> form_;
};

QStringList Strings(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list << Q(text);
    return list;
}

// --- Polling. ---

TEST_F(StatePages, OpeningAStatePagePollsItsLoopEverySecond)
{
    Open();
    // No state page is in front after the start, so nothing is polled yet.
    EXPECT_FALSE(Timer1()->isActive());
    ShowPage("TabState2");
    EXPECT_TRUE(Timer1()->isActive());
    EXPECT_EQ(Timer1()->interval(), 1000);
    EXPECT_EQ(Captions(), QStringList({kStart, kStop, kStart}));
    EXPECT_EQ(Status(), kStateRead);
    // The request carries the loop's index from 0, so loop 2 is asked for with 1.
    EXPECT_EQ(LastSent(CMD_LOOP_STATE_RD), Bytes{1});
    // The texts are the numbers of FillController() in the heating layout: the sensor fault gives
    // "А" in row 0, the action time 125 gives "12,5" in row 9, the valve code 7 gives "закр" in
    // row 12 and the flow 120 gives "12" in row 21.
    EXPECT_EQ(Value("sgState2", 0), Q("А"));
    EXPECT_EQ(Value("sgState2", 7), Q("21,5"));
    EXPECT_EQ(Value("sgState2", 9), Q("12,5"));
    EXPECT_EQ(Value("sgState2", 12), Q("закр"));
    EXPECT_EQ(Value("sgState2", 19), Q("А")); // dry-running sensor in the heating layout
    EXPECT_EQ(Value("sgState2", 20), Q("1"));
    EXPECT_EQ(Value("sgState2", 21), Q("12"));

    // Every tick shows what the controller holds now.
    controller_.With([](km3040::State &s) { s.loops[1].live.setpoint = -5; });
    // Cleared so that the text left by the opening read cannot be taken for one written by the
    // tick.
    form_->SetStatus(QString());
    ASSERT_TRUE(NextTick());
    EXPECT_EQ(Value("sgState2", 7), Q("-0,5"));
    EXPECT_EQ(Status(), QString()) << "a good tick leaves the status text to the engineer's actions";
    EXPECT_TRUE(Timer1()->isActive());
    // Covers the opening read and the ticks alike: both must ask for the loop whose page is in
    // front.
    for (const Bytes &sent : controller_.Sent(CMD_LOOP_STATE_RD))
        EXPECT_EQ(sent, Bytes{1});
    EXPECT_TRUE(controller_.Sent(CMD_CONTROL_DATA_RD).empty());
}

TEST_F(StatePages, GridsAreCaptionedByLoopType)
{
    Open();
    EXPECT_EQ(Column("sgState1", 0)[0], Q("Темпер.прямой воды, °C"));
    EXPECT_EQ(Column("sgState3", 0)[0], Q("Температура ГВС, °C"));
    // Hot water has 20 fields for the 22 rows of the grid, so the last two captions stay empty.
    EXPECT_EQ(Column("sgState3", 0).mid(20), QStringList({QString(), QString()}));
    EXPECT_EQ(Grid("sgState1")->RowCount(), 22);
    EXPECT_EQ(Grid("sgState1")->ColCount(), 2);
    EXPECT_GE(Grid("sgState1")->ColWidth(0), 200);
    EXPECT_GE(Grid("sgState1")->ColWidth(1), 48);
    // Even as hot water, the test page's grid keeps the heating captions; loop 3 stays hot water.
    form_->SetupStateGrid(2, kVentilation);
    EXPECT_EQ(Column("sgState3", 0)[0], Q("Темпер.потока воздуха, °C"));
    form_->SetupStateGrid(2, kHotWater);
    EXPECT_EQ(Column("sgState3", 0)[0], Q("Температура ГВС, °C"));

    // Loop 2 switched to ventilation: new captions, and the answer decoded to match them.
    form_->SetupStateGrid(1, kVentilation);
    // Ventilation has no dry-running row: the pressure sensor moves up from row 20 to 19, the flow
    // from 21 to 20, and row 21 is left empty.
    EXPECT_EQ(Column("sgState2", 0)[16], Q("Состояние вентилятора"));
    EXPECT_EQ(Column("sgState2", 0)[19], Q("Датчик давления"));
    EXPECT_EQ(Column("sgState2", 0)[21], QString());
    ShowPage("TabState2");
    EXPECT_EQ(Value("sgState2", 19), Q("1")); // the pressure byte, not the dry-running one
    EXPECT_EQ(Value("sgState2", 20), Q("12"));
    EXPECT_EQ(Value("sgState2", 21), QString());
}

TEST(StateGrids, GridTagAndLoopKindGiveTheGridsKind)
{
    // For the tags 0 to 2 the loop's kind passes through unchanged, so a grid follows its loop
    // when the kind changes.
    EXPECT_EQ(KindOfGrid(0, kHeating), kHeating);
    EXPECT_EQ(KindOfGrid(1, kVentilation), kVentilation);
    EXPECT_EQ(KindOfGrid(2, kHotWater), kHotWater);
    // The test page's grid always has the heating captions.
    EXPECT_EQ(KindOfGrid(kTestingGridTag, kHotWater), kHeating);
    EXPECT_EQ(KindOfGrid(kTestingGridTag, kVentilation), kHeating);
    // 7 is no LoopKind; such a number falls back to heating.
    EXPECT_EQ(KindOfGrid(0, static_cast<LoopKind>(7)), kHeating);
}

TEST_F(StatePages, LoopReadRecaptionsItsStateGrid)
{
    // The settings file says heating for loop 2; the controller runs it as an air heater.
    Open(QStringLiteral("[Loop2Params]\nmode=0\n[General]\n"));
    // Checked before the parameters are read, so that the new caption below can be put down to the
    // controller's answer.
    EXPECT_EQ(Column("sgState2", 0)[0], Q("Темпер.прямой воды, °C"));
    ShowPage("TabLoop2");
    Click("btnGetParam2");
    // Waited for rather than checked at once, as the answer may be handled after Click() has
    // returned.
    ASSERT_TRUE(WaitFor([&] { return Column("sgState2", 0)[0] == Q("Темпер.потока воздуха, °C"); }));
    EXPECT_EQ(Column("sgState1", 0)[0], Q("Темпер.прямой воды, °C")) << "other loops keep theirs";
}

TEST_F(StatePages, PollingButtonStopsAndStartsItsPage)
{
    Open();
    ShowPage("TabState1");
    ASSERT_TRUE(Timer1()->isActive());
    // Showing the page has already started polling, so the first click stops it.
    Click("btnPollingState1");
    EXPECT_FALSE(Timer1()->isActive());
    EXPECT_EQ(Captions(), QStringList({kStart, kStart, kStart}));
    const int reads = StateReads();
    // Longer than one 1000 ms interval: a timer still running would add a read in this time.
    Pump(1300);
    EXPECT_EQ(StateReads(), reads);

    Click("btnPollingState1");
    EXPECT_TRUE(Timer1()->isActive());
    EXPECT_EQ(Captions(), QStringList({kStop, kStart, kStart}));
    // Starting reads the state at once instead of waiting for the first tick, hence exactly one
    // request more.
    EXPECT_EQ(StateReads(), reads + 1);
    EXPECT_EQ(LastSent(CMD_LOOP_STATE_RD), Bytes{0});

    // A first read that fails leaves polling off.
    Click("btnPollingState1");
    // Polling is off at this point; otherwise a tick could use up the fault before the next click
    // makes its opening read.
    Spoil(CMD_LOOP_STATE_RD, FaultKind::NoAnswer);
    Click("btnPollingState1");
    EXPECT_FALSE(Timer1()->isActive());
    EXPECT_EQ(Captions(), QStringList({kStart, kStart, kStart}));
    EXPECT_EQ(Status(), Q("Ошибка приема"));
    // The failed read also replaces the values of the 22 rows, so old numbers do not pass for
    // current ones.
    EXPECT_EQ(Column("sgState1", 1), QStringList(22, Q("--")));
}

TEST_F(StatePages, FailureOnATickStopsPolling)
{
    struct Case {
        FaultKind fault;
        int value;
        const char *status;
    };
    Open();
    ShowPage("TabState1");
    for (const Case &c : std::vector<Case>{{FaultKind::BadCrc, 0, "Ответ искажён"},
                                           {FaultKind::OtherCommand, 1, "Ошибка выполнения команды"}}) {
        // The previous case ended with polling off. This click starts it again with an unspoilt
        // read, which fills the grid, so the dashes checked below must come from the tick that
        // fails.
        if (!Timer1()->isActive())
            Click("btnPollingState1");
        ASSERT_TRUE(Timer1()->isActive());
        ASSERT_EQ(Value("sgState1", 7), Q("20,0"));
        // The opening read is over, so the fault waits for the timer's next request.
        Spoil(CMD_LOOP_STATE_RD, c.fault, c.value);
        ASSERT_TRUE(WaitFor([&] { return !Timer1()->isActive(); }, 2500)) << c.status;
        EXPECT_EQ(Status(), Q(c.status));
        EXPECT_EQ(Column("sgState1", 1), QStringList(22, Q("--")));
        EXPECT_EQ(Captions(), QStringList({kStart, kStart, kStart}));
    }

    // The port gone: the send fails and the grid keeps its values.
    Click("btnPollingState1");
    ASSERT_TRUE(Timer1()->isActive());
    // Selecting 0 leaves no port open. The cases above end in dashes because an answer came and
    // was rejected; here the last good setpoint must stay.
    form_->SelectPort(0);
    ASSERT_TRUE(WaitFor([&] { return !Timer1()->isActive(); }, 2500));
    EXPECT_EQ(Status(), Q("Ошибка передачи"));
    EXPECT_EQ(Value("sgState1", 7), Q("20,0"));
}

TEST_F(StatePages, ShortStateAnswerShowsNoValueForWhatItLacks)
{
    Open();
    // The answer loses its last 3 bytes: the pressure byte at offset 31 and the flow word at 32
    // and 33. The fault is set before the page is shown, so the opening read takes it.
    Spoil(CMD_LOOP_STATE_RD, FaultKind::ShortAnswer, 3);
    ShowPage("TabState2");
    // A short answer does not count as a failure: polling goes on and the missing fields show
    // dashes.
    EXPECT_TRUE(Timer1()->isActive());
    EXPECT_EQ(Value("sgState2", 19), Q("А"));  // offset 30 arrived
    EXPECT_EQ(Value("sgState2", 20), Q("--")); // offset 31 did not
    EXPECT_EQ(Value("sgState2", 21), Q("--"));
    // The fault was good for one answer, so this tick brings the whole state and row 21 is filled.
    ASSERT_TRUE(NextTick());
    EXPECT_EQ(Value("sgState2", 21), Q("12"));
}

TEST_F(StatePages, LeavingTheStatePagesStopsPolling)
{
    Open();
    ShowPage("TabState1");
    ShowPage("TabState3"); // the next state page takes polling over
    EXPECT_TRUE(Timer1()->isActive());
    EXPECT_EQ(Captions(), QStringList({kStart, kStart, kStop}));
    EXPECT_EQ(LastSent(CMD_LOOP_STATE_RD), Bytes{2});

    ShowPage("TabCommon");
    EXPECT_FALSE(Timer1()->isActive());
    // Leaving the state pages also clears the status text that the state read had set.
    EXPECT_EQ(Status(), QString());

    // A message box taking the focus does not leave the page; the focus leaving it for a control
    // outside it does.
    ShowPage("TabState1");
    // The focus has to start inside the page, otherwise the box would take nothing away from it.
    Button("btnPollingState1")->setFocus();
    ASSERT_TRUE(Timer1()->isActive());
    {
        QMessageBox box(QMessageBox::Information, QString(), Q("?"), QMessageBox::Ok, form_.get());
        box.exec(); // closed by the watcher
    }
    ASSERT_EQ(boxes_.Seen().size(), 1u);
    EXPECT_TRUE(Timer1()->isActive());
    // The closed box may leave the window inactive, and the focus changes below need an active
    // one.
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    Button("btnPollingState1")->setFocus();
    ASSERT_TRUE(Timer1()->isActive());
    // The tab bar belongs to the tab widget but lies outside the page, so moving the focus there
    // counts as leaving, although TabState1 stays in front.
    Get<QTabWidget>("PageControl1")->tabBar()->setFocus();
    EXPECT_FALSE(Timer1()->isActive());
    EXPECT_EQ(Captions(), QStringList({kStart, kStart, kStart}));
}

TEST_F(StatePages, WhileTheArchiveIsReadPageChangesStartNothing)
{
    Open();
    ShowPage("TabState1");
    ASSERT_TRUE(Timer1()->isActive());
    // The flag stops the running poll and also disables buttons. Those checked belong to loop 2,
    // whose page is not in front, which shows that the lock reaches beyond the current page.
    form_->SetArchReadRun(true);
    EXPECT_FALSE(Timer1()->isActive());
    EXPECT_FALSE(Button("btnPollingState2")->isEnabled());
    EXPECT_FALSE(Button("btnOpen2")->isEnabled());
    EXPECT_FALSE(Button("btnValveAuto2")->isEnabled());
    // Counted after polling has stopped, so a difference later would have to come from the page
    // change.
    const int reads = StateReads();
    ShowPage("TabState2");
    EXPECT_FALSE(Timer1()->isActive());
    EXPECT_EQ(StateReads(), reads);
    EXPECT_EQ(Captions(), QStringList({kStart, kStart, kStart}));

    form_->SetArchReadRun(false);
    EXPECT_TRUE(Button("btnPollingState2")->isEnabled());
    EXPECT_TRUE(Button("btnOpen2")->isEnabled());
}

// --- Manual control. ---

TEST_F(StatePages, ManualButtonsSendTheirCommandsAndHandBack)
{
    // One manual button and the automatic button that undoes it. A request is the loop index, then
    // 1 for manual or 0 for automatic, then an action code; handedBack is the code expected in the
    // automatic request.
    struct Press {
        const char *button;
        std::uint8_t command;
        Bytes request;
        const char *status;
        const char *autoButton;
        std::uint8_t handedBack;
    };
    // The valve's code on hand-back is not always the one sent: open goes out as 1 and comes back
    // as 2, close as 2 and 1, stop as 0 both times. The relay and alter buttons hand back 0 after
    // on and off alike. So btnOpen2 gives {1, 1, 1} and btnValveAuto2 after it {1, 0, 2}.
    const std::vector<Press> presses{
        {"btnOpen2", CMD_VALVE_MANUAL, {1, 1, 1}, "Открывает", "btnValveAuto2", 2},
        {"btnClose2", CMD_VALVE_MANUAL, {1, 1, 2}, "Закрывает", "btnValveAuto2", 1},
        {"btnStop2", CMD_VALVE_MANUAL, {1, 1, 0}, "Остановлен", "btnValveAuto2", 0},
        {"btnOnRelay2", CMD_RELAY_MANUAL, {1, 1, 1}, "Включено", "btnRelayAuto2", 0},
        {"btnOffRelay2", CMD_RELAY_MANUAL, {1, 1, 0}, "Отключено", "btnRelayAuto2", 0},
        {"btnOnAlter2", CMD_ALTER_MANUAL, {1, 1, 1}, "Включено", "btnAlterAuto2", 0},
        {"btnOffAlter2", CMD_ALTER_MANUAL, {1, 1, 0}, "Отключено", "btnAlterAuto2", 0},
    };
    Open();
    ShowPage("TabState2");
    // Each press is followed by its hand-back, so the next row starts with the actuator on
    // automatic.
    for (const Press &press : presses) {
        Click(press.button);
        EXPECT_EQ(LastSent(press.command), press.request) << press.button;
        EXPECT_EQ(Status(), Q(press.status)) << press.button;
        Click(press.autoButton);
        EXPECT_EQ(LastSent(press.command), (Bytes{1, 0, press.handedBack})) << press.button;
        EXPECT_EQ(Status(), Q("Автоматическое управление включено")) << press.button;
    }
    // Handing the valve back also resets its remembered code to 0.
    EXPECT_EQ(form_->Image().manual.valve, (std::array<std::uint8_t, 3>{0, 0, 0}));

    // Open is remembered as 2 for loop 2 only.
    Click("btnOpen2");
    EXPECT_EQ(form_->Image().manual.valve, (std::array<std::uint8_t, 3>{0, 2, 0}));
}

TEST_F(StatePages, ManualButtonsOfEachLoopAndTheirFailures)
{
    Open();
    // Right after the start, the hand-back of loop 1's main relay sends 0.
    ShowPage("TabState1");
    Click("btnRelayAuto1");
    EXPECT_EQ(LastSent(CMD_RELAY_MANUAL), (Bytes{0, 0, 0}));
    ShowPage("TabState3");
    Click("btnClose3");
    EXPECT_EQ(LastSent(CMD_VALVE_MANUAL), (Bytes{2, 1, 2}));
    // Close is sent as 2 but remembered as 1, the code that a hand-back after it carries.
    EXPECT_EQ(form_->Image().manual.valve[2], 1);

    Spoil(CMD_VALVE_MANUAL, FaultKind::OtherCommand); // an echo of its own code
    Click("btnOpen3");
    EXPECT_EQ(Status(), Q("Ошибка управления приводом"));
    // Open would have stored 2; after a failed command the code stays as the last successful press
    // left it.
    EXPECT_EQ(form_->Image().manual.valve[2], 1);
    Spoil(CMD_RELAY_MANUAL, FaultKind::Refuse, 3);
    Click("btnOnRelay3");
    EXPECT_EQ(Status(), Q("Ошибка управления реле"));
    // CMD_ALTER_MANUAL reports its failure with the same text as the relay command, here on the
    // way back to automatic.
    Spoil(CMD_ALTER_MANUAL, FaultKind::Refuse);
    Click("btnAlterAuto3");
    EXPECT_EQ(Status(), Q("Ошибка управления реле"));

    form_->SelectPort(0);
    Click("btnStop3");
    EXPECT_EQ(Status(), Q("Ошибка передачи"));
    // A successful stop would store 0, so the 1 left by btnClose3 shows that a failed send changes
    // nothing either.
    EXPECT_EQ(form_->Image().manual.valve[2], 1);
}

TEST_F(StatePages, ControlsCarryNamesForAccessibilityTools)
{
    Open();
    for (const char *name : {"btnOnRelay1", "btnOnAlter1", "btnValveAuto1", "btnRelayAuto1", "btnAlterAuto1"})
        EXPECT_FALSE(Button(name)->accessibleName().isEmpty()) << name;
    // Both buttons report the same "Включено", so their names have to tell them apart.
    EXPECT_NE(Button("btnOnRelay1")->accessibleName(), Button("btnOnAlter1")->accessibleName());
    EXPECT_EQ(WithoutMnemonic(Button("btnOpen1")->text()), Q("Открыть"));
    EXPECT_EQ(WithoutMnemonic(Button("btnAlterAuto3")->text()), Q("Вкл.автомат"));
    EXPECT_EQ(Button("btnAlterAuto3")->property("tag").toInt(), 8);
    EXPECT_EQ(Button("btnOpen2")->property("tag").toInt(), 1);
    // The grid's tag is the loop's index from 0.
    EXPECT_EQ(Grid("sgState2")->property("tag").toInt(), 1);
    EXPECT_FALSE(Grid("sgState2")->accessibleName().isEmpty());
    EXPECT_FALSE(Grid("sgTestingState")->accessibleName().isEmpty());
    EXPECT_FALSE(Grid("sgCtrlState")->accessibleName().isEmpty());
    EXPECT_EQ(Get<QLineEdit>("EditLoop1T2")->accessibleName(), Q("Т обр. КОНТУР 1"));
    EXPECT_FALSE(Get<QLineEdit>("edTestingChn")->accessibleName().isEmpty());
}

// --- The test page. ---

TEST_F(StatePages, TestPagePollsSelectorThreeWithTheControlData)
{
    OpenWithTestPage();
    ShowPage("TabTesting");
    EXPECT_TRUE(Timer1()->isActive());
    EXPECT_EQ(WithoutMnemonic(Button("btnStateTesting")->text()), kStop);
    // Selector 3 is one past the indexes 0 to 2 of the loops.
    EXPECT_EQ(LastSent(CMD_LOOP_STATE_RD), Bytes{3});
    EXPECT_EQ(Column("sgTestingState", 0)[0], Q("Темпер.прямой воды, °C"));
    EXPECT_EQ(Value("sgTestingState", 7), Q("20,0")); // the simulator answers 3 with loop 1
    EXPECT_EQ(Column("sgCtrlState", 0)[1], Q("Cчетчик основного цикла"));
    EXPECT_TRUE(controller_.Sent(CMD_CONTROL_DATA_RD).empty()); // read by the ticks only

    ASSERT_TRUE(NextTick());
    // A tick on this page makes two requests, the state first and the control data second, so the
    // control request is the last one recorded.
    EXPECT_EQ(controller_.Commands().back(), CMD_CONTROL_DATA_RD);
    EXPECT_EQ(LastSent(CMD_CONTROL_DATA_RD), Bytes{3});
    // The control values of FillController() in order. Only the second is in tenths, so 125
    // becomes "12,5" while 300 stays "300".
    EXPECT_EQ(Column("sgCtrlState", 1), Strings({"4", "12,5", "2", "300", "-2", "-1"}));

    // A failed control-data read stops polling; only this page's button says so.
    Spoil(CMD_CONTROL_DATA_RD, FaultKind::NoAnswer);
    ASSERT_TRUE(WaitFor([&] { return !Timer1()->isActive(); }, 2500));
    EXPECT_EQ(Status(), Q("Ошибка приема"));
    // The state reads were not spoilt, so the dashes are confined to the 6 control rows and the
    // state grid keeps its setpoint.
    EXPECT_EQ(Column("sgCtrlState", 1), QStringList(6, Q("--")));
    EXPECT_EQ(WithoutMnemonic(Button("btnStateTesting")->text()), kStart);
    EXPECT_EQ(Value("sgTestingState", 7), Q("20,0"));
}

TEST_F(StatePages, TestPageLoopNumber)
{
    OpenWithTestPage();
    ShowPage("TabTesting");
    Click("btnStateTesting"); // stops the polling the page change started
    EXPECT_FALSE(Timer1()->isActive());
    EXPECT_EQ(WithoutMnemonic(Button("btnStateTesting")->text()), kStart);

    auto *loopField = Get<QLineEdit>("edTestingChn");
    EXPECT_EQ(loopField->text(), Q("1"));
    const int reads = StateReads();
    // Text that is no number is answered with a message box, nothing is sent and polling stays
    // off.
    loopField->setText(Q("abc"));
    Click("btnStateTesting");
    EXPECT_EQ(boxes_.Seen().size(), 1u);
    EXPECT_EQ(StateReads(), reads);
    EXPECT_FALSE(Timer1()->isActive());

    loopField->setText(Q("2"));
    Click("btnStateTesting");
    EXPECT_TRUE(Timer1()->isActive());
    EXPECT_EQ(WithoutMnemonic(Button("btnStateTesting")->text()), kStop);
    // The field counts loops from 1 and the request from 0, so "2" goes out as 1.
    EXPECT_EQ(LastSent(CMD_LOOP_STATE_RD), Bytes{1});
    EXPECT_EQ(Value("sgTestingState", 7), Q("21,5"));
    ASSERT_TRUE(NextTick());
    EXPECT_EQ(LastSent(CMD_CONTROL_DATA_RD), Bytes{1});

    // The button toggles, so polling has to be stopped before the next click can start it with the
    // new number.
    Click("btnStateTesting");
    loopField->setText(Q("0"));
    Click("btnStateTesting");
    // 0 less 1, kept in one byte, is 255; the number is sent like this rather than refused.
    EXPECT_EQ(LastSent(CMD_LOOP_STATE_RD), Bytes{255});
}

TEST_F(StatePages, TestTemperaturesAreSentAndTheFieldsRewritten)
{
    OpenWithTestPage();
    ShowPage("TabTesting");
    // Stops the polling that the page change started, so that timer reads do not mix with the
    // commands under test.
    Click("btnStateTesting");
    auto *label = Get<QLabel>("lblTempSend");
    Click("btnSetTemp");
    EXPECT_EQ(label->text(), Q("Выполнено"));
    const Bytes sent = LastSent(CMD_TEST_TEMP_SET);
    // 14 temperatures of two bytes each.
    ASSERT_EQ(sent.size(), 28u);
    // Words go low byte first: -20 is -200 tenths or 0xFF38, sent as 38 FF, and 60 is 600 tenths
    // or 0x0258, sent as 58 02.
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 6), (Bytes{0x38, 0xFF, 0x38, 0xFF, 0x58, 0x02}));
    // The ninth and tenth fields hold "?", which goes out as the marker word 0x8000.
    EXPECT_EQ(Bytes(sent.begin() + 16, sent.begin() + 20), (Bytes{0x00, 0x80, 0x00, 0x80}));
    EXPECT_EQ(Get<QLineEdit>("EditExtT1")->text(), Q("-20"));
    EXPECT_EQ(Get<QLineEdit>("EditLoop2T3")->text(), Q("?"));
    EXPECT_EQ(Get<QLineEdit>("EditLoop3T2")->text(), Q("70,5"));

    Get<QLineEdit>("EditLoop1T1")->setText(Q("21,57"));
    Get<QLineEdit>("EditT14")->setText(Q("abc"));
    Click("btnSetTemp");
    const Bytes rewritten = LastSent(CMD_TEST_TEMP_SET);
    ASSERT_EQ(rewritten.size(), 28u);
    // The third word belongs to EditLoop1T1: 21,57 is 215.7 tenths and rounds to 216, which is
    // written back as "21,6".
    EXPECT_EQ(rewritten[4] | rewritten[5] << 8, 216);
    EXPECT_EQ(Bytes(rewritten.begin() + 26, rewritten.end()), (Bytes{0x00, 0x80}));
    EXPECT_EQ(Get<QLineEdit>("EditLoop1T1")->text(), Q("21,6"));
    EXPECT_EQ(Get<QLineEdit>("EditT14")->text(), Q("?"));

    // Beyond the 16-bit word: refused with the field's name, nothing sent, nothing rewritten.
    Get<QLineEdit>("EditLoop2T2")->setText(Q("5000"));
    // Typed again unrounded: if the refused send still rewrote the fields, this one would turn
    // into "21,6". The refusal comes from 5000, which is 50000 tenths and above 32767.
    Get<QLineEdit>("EditLoop1T1")->setText(Q("21,57"));
    const std::size_t sets = controller_.Sent(CMD_TEST_TEMP_SET).size();
    Click("btnSetTemp");
    EXPECT_EQ(controller_.Sent(CMD_TEST_TEMP_SET).size(), sets);
    EXPECT_TRUE(label->text().contains(Q("Т обр. КОНТУР 2"))) << label->text().toStdString();
    EXPECT_EQ(Get<QLineEdit>("EditLoop1T1")->text(), Q("21,57"));
    EXPECT_EQ(QApplication::focusWidget(), Get<QLineEdit>("EditLoop2T2"));

    // A valid value again, so that the request goes out and the failure comes from the answer.
    Get<QLineEdit>("EditLoop2T2")->setText(Q("30"));
    Spoil(CMD_TEST_TEMP_SET, FaultKind::OtherCommand); // an echo of 50
    Click("btnSetTemp");
    EXPECT_EQ(label->text(), Q("Ошибка выполнения"));
}

TEST_F(StatePages, RestoringOperationReportsInItsLabel)
{
    OpenWithTestPage();
    ShowPage("TabTesting");
    Click("btnStateTesting");
    auto *label = Get<QLabel>("lblResetTesting");
    const QString status = Status();
    Click("btnResetTemp");
    EXPECT_EQ(label->text(), Q("Выполнено"));
    EXPECT_EQ(LastSent(CMD_TEST_TEMP_RESET), Bytes{});
    EXPECT_EQ(Status(), status);                         // the outcome is the label's, not the status bar's
    Spoil(CMD_TEST_TEMP_RESET, FaultKind::OtherCommand); // an echo of 51
    Click("btnResetTemp");
    // This fault is reported as a reception error here, whereas btnSetTemp reports it as "Ошибка
    // выполнения".
    EXPECT_EQ(label->text(), Q("Ошибка приема"));
    Spoil(CMD_TEST_TEMP_RESET, FaultKind::Refuse);
    Click("btnResetTemp");
    EXPECT_EQ(label->text(), Q("Ошибка выполнения"));
}

} // namespace

TEST_F(StatePages, ManualControlIsMarkedUntilEveryActuatorIsBackOnAutomatic)
{
    Open();
    ShowPage("TabState2");
    auto *pages = Get<QTabWidget>("PageControl1");
    const int tab = pages->indexOf(Get<QWidget>("TabState2"));
    // Taken before a button is pressed, as the mark is added behind this text.
    const QString caption = pages->tabText(tab);
    auto *mark = Get<QLabel>("lblHandStates");

    Click("btnOpen2");
    // Two actuators of one loop are taken by hand, so that handing back the first can be seen to
    // leave the mark in place.
    Click("btnOnRelay2");
    EXPECT_NE(pages->tabText(tab), caption);
    EXPECT_TRUE(pages->tabText(tab).startsWith(caption));
    EXPECT_TRUE(mark->isVisible());
    EXPECT_TRUE(mark->text().contains(Q("контур 2"))) << mark->text().toStdString();

    // Closing asks first; "Нет" keeps the window open.
    QStringList asked;
    // Puts a function in place of the question that notes the text and answers no, so close()
    // returns without waiting for a user.
    SetProceedQuestion([&](QWidget *, const QString &, const QString &text) {
        asked << text;
        return false;
    });
    form_->close();
    // The first function holds a reference to the local asked, so it is replaced before the
    // assertion below can end the test.
    SetProceedQuestion([](QWidget *, const QString &, const QString &) { return true; });
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(Q("Контур 2"))) << asked[0].toStdString();
    EXPECT_TRUE(form_->isVisible());

    Click("btnValveAuto2");
    EXPECT_NE(pages->tabText(tab), caption) << "the relay is still driven by hand";
    Click("btnRelayAuto2");
    EXPECT_EQ(pages->tabText(tab), caption);
    EXPECT_FALSE(mark->isVisible());
}

TEST_F(StatePages, HandMarkFollowsTheControllersWordWhenTheStateIsRead)
{
    Open();
    const auto shown = [this] {
        auto *pages = Get<QTabWidget>("PageControl1");
        return pages->tabText(pages->indexOf(Get<QWidget>("TabState2")));
    };
    const QString caption = shown();
    ShowPage("TabState2");
    Click("btnOnRelay2");
    // The mark must be there first, or its absence below would prove nothing.
    ASSERT_NE(shown(), caption);
    // The controller restarted in automatic mode: its state says so, and the mark goes.
    controller_.With([](km3040::State &s) { s.loops[1].manual = {}; });
    // The first click stops polling and the second starts it with an immediate read, so the test
    // need not wait for a tick.
    Click("btnPollingState2");
    Click("btnPollingState2");
    EXPECT_EQ(shown(), caption);
    EXPECT_FALSE(Get<QLabel>("lblHandStates")->isVisible());

    // Another tool took the valve by hand: the next read marks the loop.
    controller_.With([](km3040::State &s) { s.loops[1].manual.valve = true; });
    Click("btnPollingState2");
    Click("btnPollingState2");
    EXPECT_EQ(shown(), caption + Q(" [ручное]"));
    // A read of another loop says nothing of this one.
    ShowPage("TabState1");
    Click("btnPollingState1");
    Click("btnPollingState1");
    EXPECT_EQ(shown(), caption + Q(" [ручное]"));
}
