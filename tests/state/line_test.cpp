// The loop state reads, manual commands and test-mode commands on the line, against the controller
// simulator on a pseudo-terminal: the request bytes, the outcome texts and what the controller did.
#include "LoopState.h"
#include "ManualControl.h"
#include "SimulatedController.h"
#include "TestLine.h"
#include "TestMode.h"
#include "Utf8.h"

#include <comframe.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using km3040::Fault;
using km3040::FaultKind;
using Bytes = std::vector<std::uint8_t>;

// Fixture that puts the code under test on a real serial exchange: SetUp opens the simulator's
// device through comframe's process-wide port, the tests pass TestLine() to the functions they
// check, then compare the returned texts with the requests and state the simulator kept. A test
// queues its fault before the call that is to meet it. The open port is shared state, so TearDown
// closes it before the next test opens its own.
class OnTheLine : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // A fatal assertion here makes gtest skip the test body, so no test talks to a port that
        // did not open.
        ASSERT_EQ(OpenCOM(controller_.Device().toLocal8Bit().constData(), 115200), 1);
        // These values sit at index 1, which the decoding tests read. They differ from one another
        // so that a field taken from the wrong offset shows up in the text.
        controller_.With([](km3040::State &s) {
            km3040::Loop &loop = s.loops[1];
            s.sensors[6].value = -32768; // loop 2 supply air: sensor fault
            loop.live.setpoint = 215;
            loop.live.actionTime = 125;
            loop.live.valveState = 2;
            loop.live.pressure = 1;
            s.flows[1].value = 120;
            loop.live.vstat = 4;
            loop.live.cycleCounter = 37;
            loop.live.standbyCounter = -1;
        });
    }
    void TearDown() override { CloseCOM(); }

    // The last 1 limits the fault to one answer: the control data test reads cleanly right after a
    // spoiled read, without clearing anything. A loop can therefore queue one fault per pass.
    void Spoil(std::uint8_t command, FaultKind kind, int value = 0)
    {
        controller_.Controller().AddFault(command, Fault{kind, value, 1});
    }
    // Gives the data bytes of the latest request with this command. An empty result means either
    // that the command was not sent or that it carried no data, so a test expecting no data needs
    // a second sign that it arrived.
    Bytes LastSent(std::uint8_t command) const
    {
        const auto sent = controller_.Sent(command);
        return sent.empty() ? Bytes{} : sent.back();
    }

    // gtest builds a new fixture object for each test, so faults, recorded requests and loop
    // values do not carry over from one test to the next.
    SimulatedController controller_;
};

// --- State and control data. ---

TEST_F(OnTheLine, StateReadDecodesInTheGridsLayout)
{
    const StateRead read = ReadLoopState(TestLine(), 1, kVentilation);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.text, Q("Состояние канала считано"));
    // The request holds one byte, the loop index counted from zero.
    EXPECT_EQ(LastSent(CMD_LOOP_STATE_RD), Bytes{1});
    ASSERT_TRUE(read.values);
    const StateTexts &values = *read.values;
    EXPECT_EQ(values[0], Q("А"));
    // The simulator holds tenths and the grid shows a decimal comma: 215 becomes 21,5 and 125
    // becomes 12,5. A zero tenth is dropped, so the flow of 120 reads 12 below.
    EXPECT_EQ(values[7], Q("21,5"));
    EXPECT_EQ(values[9], Q("12,5"));
    EXPECT_EQ(values[12], Q("закр"));
    EXPECT_EQ(values[19], Q("А")); // pressure sensor in the ventilation layout
    EXPECT_EQ(values[20], Q("12"));
    // An empty text, unlike the two dashes of a missing value: the ventilation layout has nothing
    // to show in this row.
    EXPECT_EQ(values[21], QString());
}

TEST_F(OnTheLine, StateReadFailuresAndAShortAnswer)
{
    // What a failed exchange must give: dashes in the whole grid, so that old readings do not pass
    // for current ones.
    const QStringList missing(kStateRowCount, Q("--"));
    struct Case {
        FaultKind fault;
        int value;
        const char *text;
    };
    for (const Case &c : std::vector<Case>{{FaultKind::BadCrc, 0, "Ответ искажён"},
                                           {FaultKind::NoAnswer, 0, "Ошибка приема"},
                                           {FaultKind::OtherCommand, 1, "Ошибка выполнения команды"}}) {
        // Queued before the read, which uses it up; the next pass starts with a sound controller
        // again.
        Spoil(CMD_LOOP_STATE_RD, c.fault, c.value);
        const StateRead read = ReadLoopState(TestLine(), 0, kHeating);
        EXPECT_FALSE(read.ok) << c.text;
        EXPECT_EQ(read.text, Q(c.text));
        ASSERT_TRUE(read.values) << c.text;
        EXPECT_EQ(QStringList(read.values->begin(), read.values->end()), missing) << c.text;
    }

    // Three bytes short: the pressure sensor and the flow are missing, not zero.
    Spoil(CMD_LOOP_STATE_RD, FaultKind::ShortAnswer, 3);
    // A short answer still counts as a successful read. In the heating layout the rows sit one
    // lower than in ventilation: pressure is row 20 and flow row 21, and row 19 just before them
    // is still decoded.
    const StateRead shortRead = ReadLoopState(TestLine(), 1, kHeating);
    EXPECT_TRUE(shortRead.ok);
    ASSERT_TRUE(shortRead.values);
    EXPECT_EQ((*shortRead.values)[19], Q("1"));
    EXPECT_EQ((*shortRead.values)[20], Q("--"));
    EXPECT_EQ((*shortRead.values)[21], Q("--"));

    // With the port closed the request cannot leave, which is told apart from a request that got
    // no answer: the text differs and there are no values at all.
    CloseCOM();
    const StateRead unsent = ReadLoopState(TestLine(), 0, kHeating);
    EXPECT_EQ(unsent.text, Q("Ошибка передачи"));
    EXPECT_FALSE(unsent.values); // the grid keeps its values
}

TEST_F(OnTheLine, ControlDataAreDecodedFromTheirOwnAnswerOnly)
{
    Spoil(CMD_CONTROL_DATA_RD, FaultKind::OtherCommand, 9);
    const ControlRead foreign = ReadControlData(TestLine(), 1);
    EXPECT_FALSE(foreign.ok);
    EXPECT_EQ(foreign.text, Q("Ошибка выполнения"));
    ASSERT_TRUE(foreign.values);
    EXPECT_EQ((*foreign.values)[0], Q("--")) << "nothing decoded from another command's answer";

    // The same read without a fault, showing that the foreign answer spoiled nothing for the next
    // exchange.
    const ControlRead read = ReadControlData(TestLine(), 1);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.text, Q("Управляющие данные считаны"));
    EXPECT_EQ(LastSent(CMD_CONTROL_DATA_RD), Bytes{1});
    ASSERT_TRUE(read.values);
    // These come from SetUp: vstat 4 is shown as it is, cycleCounter 37 as tenths, 3,7, and the
    // counter of -1 keeps its sign and is not scaled.
    EXPECT_EQ((*read.values)[0], Q("4"));
    EXPECT_EQ((*read.values)[1], Q("3,7"));
    EXPECT_EQ((*read.values)[5], Q("-1"));

    Spoil(CMD_CONTROL_DATA_RD, FaultKind::NoAnswer);
    const ControlRead lost = ReadControlData(TestLine(), 1);
    EXPECT_FALSE(lost.ok);
    EXPECT_EQ(lost.text, Q("Ошибка приема"));
    ASSERT_TRUE(lost.values);
    EXPECT_EQ(QStringList(lost.values->begin(), lost.values->end()), QStringList(kControlRowCount, Q("--")));
}

TEST_F(OnTheLine, TickReadsTheControlDataOnlyForTheTestPagesGrid)
{
    StatePoller poller;
    // The last argument asks for the control data too. Without it the tick sends one request and
    // leaves its control part empty.
    poller.Select(2, kHotWater, false);
    PollTick tick = poller.Tick(TestLine());
    EXPECT_FALSE(tick.control);
    EXPECT_FALSE(tick.Failed());
    EXPECT_EQ(controller_.Commands(), (Bytes{CMD_LOOP_STATE_RD}));

    // Commands() gathers what was sent since the last clearing; without this the first tick's read
    // would stand in the list compared below.
    controller_.Controller().ClearRequests();
    poller.Select(3, kHeating, true); // as the test page polls
    Spoil(CMD_LOOP_STATE_RD, FaultKind::BadCrc); // the control data are read all the same
    tick = poller.Tick(TestLine());
    // One failed read is enough for the tick to count as failed, even though the control data
    // arrived.
    EXPECT_TRUE(tick.Failed());
    ASSERT_TRUE(tick.control);
    EXPECT_TRUE(tick.control->ok);
    // The order matters as well: the state is asked first, then the control data, both for the
    // selected loop.
    EXPECT_EQ(controller_.Commands(), (Bytes{CMD_LOOP_STATE_RD, CMD_CONTROL_DATA_RD}));
    EXPECT_EQ(LastSent(CMD_LOOP_STATE_RD), Bytes{3});
    EXPECT_EQ(LastSent(CMD_CONTROL_DATA_RD), Bytes{3});
}

// --- Manual control. ---

struct Press {
    ManualButton button;
    std::uint8_t command;
    Bytes request; // for loop 2 (index 1)
    const char *text;
    Actuator actuator;
    // The value kept for the loop after the press, which the hand-back to automatic later sends as
    // its third byte.
    std::uint8_t remembered;
};

TEST_F(OnTheLine, EachManualButtonSendsItsCommandAndRemembersItsValue)
{
    // The remembered value is not the byte sent: Open sends 1 and keeps 2, Close sends 2 and keeps
    // 1, and both relays keep 0 even after being switched on.
    const std::vector<Press> presses{
        {ManualButton::Open, CMD_VALVE_MANUAL, {1, 1, 1}, "Открывает", Actuator::Valve, 2},
        {ManualButton::Close, CMD_VALVE_MANUAL, {1, 1, 2}, "Закрывает", Actuator::Valve, 1},
        {ManualButton::Stop, CMD_VALVE_MANUAL, {1, 1, 0}, "Остановлен", Actuator::Valve, 0},
        {ManualButton::OnRelay, CMD_RELAY_MANUAL, {1, 1, 1}, "Включено", Actuator::Relay, 0},
        {ManualButton::OffRelay, CMD_RELAY_MANUAL, {1, 1, 0}, "Отключено", Actuator::Relay, 0},
        {ManualButton::OnAlter, CMD_ALTER_MANUAL, {1, 1, 1}, "Включено", Actuator::Alter, 0},
        {ManualButton::OffAlter, CMD_ALTER_MANUAL, {1, 1, 0}, "Отключено", Actuator::Alter, 0},
    };
    for (const Press &press : presses) {
        ManualState state;
        // 9 is remembered by no button, so a value left unwritten, or written to another loop, is
        // seen at once.
        state.valve = state.relay = state.alter = {9, 9, 9};
        const TransferResult result = PressManualButton(TestLine(), press.button, 1, state);
        EXPECT_TRUE(result.ok) << press.text;
        EXPECT_EQ(result.text, Q(press.text));
        EXPECT_EQ(LastSent(press.command), press.request) << press.text;
        EXPECT_EQ(*RememberedValue(state, press.actuator, 1), press.remembered) << press.text;
        EXPECT_EQ(*RememberedValue(state, press.actuator, 0), 9) << "other loops keep theirs";

        // The hand-back sends the remembered value with the manual flag cleared.
        const int tag = 3 + static_cast<int>(press.actuator);
        // The tag is three times the loop index plus the actuator, hence the 3 for loop 2: tag 3
        // is its valve, 4 its main relay and 5 its alternating relay. After Open the hand-back
        // sends 1, 0, 2.
        const TransferResult back = SwitchToAutomatic(TestLine(), tag, state);
        EXPECT_EQ(back.text, Q("Автоматическое управление включено"));
        EXPECT_EQ(LastSent(press.command), (Bytes{1, 0, press.remembered})) << press.text;
    }
    // Asks the simulator itself, since the request bytes alone do not show that the controller
    // left manual mode.
    const bool manualNow = controller_.With([](km3040::State &s) { return s.loops[1].manual.valve; });
    EXPECT_FALSE(manualNow);
}

TEST_F(OnTheLine, HandBackRightAfterStartSendsZero)
{
    // Nothing has been pressed yet, so the remembered values are still the initial zeros.
    const ManualState fresh;
    EXPECT_TRUE(SwitchToAutomatic(TestLine(), 1, fresh).ok); // loop 1, main relay
    EXPECT_EQ(LastSent(CMD_RELAY_MANUAL), (Bytes{0, 0, 0}));
    EXPECT_TRUE(SwitchToAutomatic(TestLine(), 8, fresh).ok); // loop 3, alternating relay
    EXPECT_EQ(LastSent(CMD_ALTER_MANUAL), (Bytes{2, 0, 0}));
    // The button names follow the same numbering: 4 is one full group of three plus 1, the main
    // relay of loop 2.
    EXPECT_EQ(AutoButtonName(0), Q("btnValveAuto1"));
    EXPECT_EQ(AutoButtonName(4), Q("btnRelayAuto2"));
    EXPECT_EQ(AutoButtonName(8), Q("btnAlterAuto3"));
}

TEST_F(OnTheLine, ThirdByteIsPreparedForTheController)
{
    // An empty text means success. A valve value of 7 goes out as 2, the highest the valve buttons
    // use.
    EXPECT_EQ(ValveCommand(TestLine(), 0, true, 7), QString());
    EXPECT_EQ(LastSent(CMD_VALVE_MANUAL), (Bytes{0, 1, 2}));
    // For the relays the lowest bit decides: 0xFE is not zero yet goes out as 0, and 0x03 below
    // goes out as 1.
    EXPECT_EQ(RelayCommand(TestLine(), 0, true, 0xFE), QString());
    EXPECT_EQ(LastSent(CMD_RELAY_MANUAL), (Bytes{0, 1, 0}));
    EXPECT_EQ(AlterCommand(TestLine(), 2, true, 0x03), QString());
    EXPECT_EQ(LastSent(CMD_ALTER_MANUAL), (Bytes{2, 1, 1}));
}

TEST_F(OnTheLine, FailedManualCommandsKeepTheRememberedValues)
{
    struct Failure {
        ManualButton button;
        std::uint8_t command;
        FaultKind fault;
        int value;
        const char *text;
    };
    const std::vector<Failure> failures{
        {ManualButton::OnRelay, CMD_RELAY_MANUAL, FaultKind::Refuse, 3, "Ошибка управления реле"},
        {ManualButton::OffAlter, CMD_ALTER_MANUAL, FaultKind::Refuse, 0, "Ошибка управления реле"},
        // The command's own code instead of CMD_STATUS.
        {ManualButton::Open, CMD_VALVE_MANUAL, FaultKind::OtherCommand, 0, "Ошибка управления приводом"},
        {ManualButton::Close, CMD_VALVE_MANUAL, FaultKind::BadCrc, 0, "Ответ искажён"},
        {ManualButton::Stop, CMD_VALVE_MANUAL, FaultKind::NoAnswer, 0, "Ошибка приема"},
    };
    for (const Failure &failure : failures) {
        ManualState state;
        // None of the buttons below would remember 5, so a value stored before the answer was
        // checked would show.
        state.valve = state.relay = state.alter = {5, 5, 5};
        Spoil(failure.command, failure.fault, failure.value);
        const TransferResult result = PressManualButton(TestLine(), failure.button, 0, state);
        EXPECT_FALSE(result.ok) << failure.text;
        EXPECT_EQ(result.text, Q(failure.text));
        EXPECT_EQ(state.valve, (std::array<std::uint8_t, 3>{5, 5, 5}));
        EXPECT_EQ(state.relay, (std::array<std::uint8_t, 3>{5, 5, 5}));
        EXPECT_EQ(state.alter, (std::array<std::uint8_t, 3>{5, 5, 5}));
    }
    // The hand-back reports a refusal with the same text as a press on that actuator.
    Spoil(CMD_VALVE_MANUAL, FaultKind::Refuse);
    EXPECT_EQ(SwitchToAutomatic(TestLine(), 0, ManualState{}).text, Q("Ошибка управления приводом"));

    CloseCOM();
    ManualState state;
    EXPECT_EQ(PressManualButton(TestLine(), ManualButton::Open, 0, state).text, Q("Ошибка передачи"));
    EXPECT_EQ(SwitchToAutomatic(TestLine(), 0, state).text, Q("Ошибка передачи"));
    // Open would have stored 2 here; the zero shows that an unsent command is not remembered
    // either.
    EXPECT_EQ(state.valve[0], 0);
}

// --- Test mode. ---

TEST_F(OnTheLine, TestTemperaturesAreSetAndReset)
{
    const TestTempRequest built = BuildTestTempRequest(TestTempStartTexts());
    EXPECT_EQ(SetTestTemps(TestLine(), built.request).text, Q("Выполнено"));
    // Fourteen temperatures of two bytes each.
    ASSERT_EQ(LastSent(CMD_TEST_TEMP_SET).size(), 28u);
    // The lambda returns a copy, so the checks below work on values taken at one moment.
    const auto temps = controller_.With([](km3040::State &s) { return s.testTemps; });
    ASSERT_TRUE(temps);
    EXPECT_EQ((*temps)[0], -200);
    // The same number that SetUp gives a sensor to mark its fault; it must reach the controller
    // with its sign intact.
    EXPECT_EQ((*temps)[8], -32768);
    EXPECT_EQ((*temps)[13], 952);

    EXPECT_EQ(ResetTestTemps(TestLine()).text, Q("Выполнено"));
    EXPECT_EQ(LastSent(CMD_TEST_TEMP_RESET), Bytes{});
    // The reset request has no data to compare, so the proof that it arrived is that the simulator
    // dropped its test temperatures.
    EXPECT_FALSE(controller_.With([](km3040::State &s) { return s.testTemps.has_value(); }));
}

TEST_F(OnTheLine, TestCommandsTellAnotherCommandApart)
{
    struct Case {
        bool reset;
        FaultKind fault;
        const char *text;
    };
    // Set and reset word the same fault differently: another command's answer is an execution
    // error for the set but a reception error for the reset, while a refusal reads the same for
    // both.
    const std::vector<Case> cases{
        {false, FaultKind::OtherCommand, "Ошибка выполнения"}, // an echo of 50
        {false, FaultKind::Refuse, "Ошибка выполнения"},       {false, FaultKind::BadCrc, "Ответ искажён"},
        {true, FaultKind::OtherCommand, "Ошибка приема"}, // an echo of 51
        {true, FaultKind::Refuse, "Ошибка выполнения"},        {true, FaultKind::NoAnswer, "Ошибка приема"},
    };
    // Built once and sent again in several cases, so the outcomes differ by the fault alone.
    const WakeRequest request = BuildTestTempRequest(TestTempStartTexts()).request;
    for (const Case &c : cases) {
        Spoil(c.reset ? CMD_TEST_TEMP_RESET : CMD_TEST_TEMP_SET, c.fault);
        const TransferResult result =
            c.reset ? ResetTestTemps(TestLine()) : SetTestTemps(TestLine(), request);
        EXPECT_FALSE(result.ok) << c.text;
        EXPECT_EQ(result.text, Q(c.text)) << (c.reset ? "reset" : "set");
    }
    CloseCOM();
    EXPECT_EQ(SetTestTemps(TestLine(), request).text, Q("Ошибка передачи"));
    EXPECT_EQ(ResetTestTemps(TestLine()).text, Q("Ошибка передачи"));
}

} // namespace
