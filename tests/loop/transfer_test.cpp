// The loop transfers through the real exchange against the controller simulator on a pseudo-terminal:
// what a read takes, what a write leaves in the controller, and what each failing step reports.
#include "LoopParams.h"
#include "SimulatedController.h"
#include "TestLine.h"
#include "TrafficWording.h"
#include "Utf8.h"
#include "WakeCodes.h"

#include <comframe.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using km3040::Fault;
using km3040::FaultKind;
using Bytes = std::vector<std::uint8_t>;

// The simulator keeps its own copy of the parameter set; the names are the same.
// clang-format off
#define LOOP_FIELDS(X)                                                                                     \
    X(mode) X(t_cycle) X(t_action) X(k_prop) X(k_integr) X(k_diff) X(t_protect) X(relay_mode)              \
    X(t_pump_protect) X(relay_alternating) X(t_pump_work) X(t_psens_fail) X(flow_mode) X(flow_limit)      \
    X(k_slope1) X(k_slope2) X(T_point) X(T_start) X(T_quiet) X(k_corr) X(T_min) X(T_max) X(T_back_crit)    \
    X(t_warmup) X(T_max_back) X(T_max_mixt) X(T_summer) X(T_summer_hist) X(t_season_running)               \
    X(t_season_pulse) X(N_outsens) X(t_arc) X(average_on) X(overwrite_on) X(TR_outside) X(TR_mixt)         \
    X(TR_back) X(TR_d_back) X(TR_d_mixt) X(TR_d_mixt_mode) X(T_max_mixt_enable)
// clang-format on

km3040::LoopParams ToSim(const LoopParams &params)
{
    // Each entry of LOOP_FIELDS expands to one assignment, so a parameter added to the structs but
    // not to the list would be dropped here and in FromSim without a compile error.
    km3040::LoopParams sim;
#define COPY(name) sim.name = params.name;
    LOOP_FIELDS(COPY)
#undef COPY
    return sim;
}

// The inverse of ToSim over the same field list. Results read out of the simulator pass through
// it, so they compare directly with the program's own LoopParams.
LoopParams FromSim(const km3040::LoopParams &sim)
{
    LoopParams params;
#define COPY(name) params.name = sim.name;
    LOOP_FIELDS(COPY)
#undef COPY
    return params;
}

// Every field a value of its own.
LoopParams DistinctParams(int seed)
{
    LoopParams params;
    // Even indexes get seed + i and odd ones -(seed + i * 7), so neighbours differ in sign as well
    // as in size. With seed 100 the first four values are 100, -107, 102, -121, and a swapped or
    // shifted field shows up in a comparison.
    for (int i = 0; i < kLoopParamCount; ++i)
        SetLoopParam(params, i, i % 2 ? -(seed + i * 7) : seed + i);
    return params;
}

// Builds a whole record from one seed. Equal seeds give equal records, so a test can rebuild the
// expected content instead of saving it, and different seeds make taken and kept parts
// distinguishable.
LoopRecord DistinctRecord(int seed)
{
    LoopRecord record;
    record.params = DistinctParams(seed);
    // The curve falls by 11 per point from seed * 3: seed 100 gives 300, 289, 278 and so on.
    for (int j = 0; j < kCurvePoints; ++j)
        record.backWater[static_cast<std::size_t>(j)] = static_cast<std::int16_t>(seed * 3 - j * 11);
    for (int d = 0; d < kScheduleDays; ++d)
        for (int p = 0; p < kSchedulePoints; ++p) {
            // The relay flag alternates along both days and points and lands in bit 15 of the
            // second word, above the temperature.
            const int relay = (d + p) % 2;
            // The remainders keep the packed parts apart: % 60 stays inside the low byte of the
            // time, and % 0x4000 stays clear of the relay bit. For seed 100, day 1, point 2, the
            // time is 3 << 8 | 42 = 0x032A and the second word is 0x8000 | 112 = 0x8070.
            record.schedule[static_cast<std::size_t>(d)][static_cast<std::size_t>(p)] = {
                static_cast<std::uint16_t>((d + p) << 8 | (seed + p) % 60),
                static_cast<std::uint16_t>(relay << 15 | (seed + d * 10 + p) % 0x4000)};
        }
    return record;
}

// Converts a simulator loop into the program's record, so that tests can compare whole records
// with one ==. Schedule points are rebuilt member by member because the two sides use separate
// point types.
LoopRecord FromSimLoop(const km3040::Loop &loop)
{
    LoopRecord record;
    record.params = FromSim(loop.params);
    record.backWater = loop.backWater;
    for (int d = 0; d < kScheduleDays; ++d)
        for (int p = 0; p < kSchedulePoints; ++p) {
            const auto &point = loop.schedule[static_cast<std::size_t>(d)][static_cast<std::size_t>(p)];
            record.schedule[static_cast<std::size_t>(d)][static_cast<std::size_t>(p)] = {point.time,
                                                                                         point.temp};
        }
    return record;
}

// Fills an existing simulator loop in place. Only the parameters, the curve and the schedule are
// overwritten.
void ToSimLoop(const LoopRecord &record, km3040::Loop &loop)
{
    loop.params = ToSim(record.params);
    loop.backWater = record.backWater;
    for (int d = 0; d < kScheduleDays; ++d)
        for (int p = 0; p < kSchedulePoints; ++p) {
            const auto &point = record.schedule[static_cast<std::size_t>(d)][static_cast<std::size_t>(p)];
            loop.schedule[static_cast<std::size_t>(d)][static_cast<std::size_t>(p)] = {point.time,
                                                                                       point.temp};
        }
}

// Gives each test a fresh simulator with known loop contents and an open port to it. Tests then
// arrange faults, run a transfer, and check the returned text, the requests the simulator received
// and the state it was left in.
class LoopTransfer : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The port is opened on the simulator's own device. A failed assertion here makes the
        // framework skip the test body.
        ASSERT_EQ(OpenCOM(controller_.Device().toLocal8Bit().constData(), 115200), 1);
        // Loop n is filled from seed 100 + n * 50, so loops 0, 1 and 2 hold the records of seeds
        // 100, 150 and 200, and a transfer with the wrong loop index cannot match.
        controller_.With([this](km3040::State &s) {
            for (int loop = 0; loop < kLoopCount; ++loop)
                ToSimLoop(DistinctRecord(100 + loop * 50), s.loops[static_cast<std::size_t>(loop)]);
        });
        // Request checks compare the complete list of commands, so it has to start empty for the
        // test body.
        controller_.Controller().ClearRequests();
    }
    void TearDown() override { CloseCOM(); }

    // Returns a converted copy taken inside With, so a test can keep it as a snapshot while later
    // transfers change the simulator.
    LoopRecord SimLoop(int loop)
    {
        return controller_.With(
            [loop](km3040::State &s) { return FromSimLoop(s.loops[static_cast<std::size_t>(loop)]); });
    }
    // Arms the fault for a single request of the command; the next request of that command is
    // answered normally again.
    void Fail(std::uint8_t command, FaultKind kind, int value = 0)
    {
        controller_.Controller().AddFault(command, {kind, value, 1});
    }
    // The fault hits the request after `pass` good ones of that command.
    void FailAfter(std::uint8_t command, int pass, FaultKind kind)
    {
        // Faults of one command are used up in the order they were added. The Delay entry covers
        // the first `pass` requests, which still succeed, and the real fault waits behind it.
        controller_.Controller().AddFault(command, {FaultKind::Delay, 1, pass});
        Fail(command, kind);
    }

    // Declared in the fixture, so it outlives TearDown, which closes the port while the device
    // still exists.
    SimulatedController controller_;
};

TEST_F(LoopTransfer, ReadTakesParametersCurveAndScheduleInOrder)
{
    LoopRecord record;
    // A complete read reports the text of its last part, the schedule, not a text for the whole.
    const TransferResult result = ReadLoop(TestLine(), record, 1);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text, Q("Расписание считано"));
    EXPECT_EQ(record, SimLoop(1));
    // The curve comes between the parameters and the schedule, and the schedule takes eight
    // requests, one for each day. The first payload byte of each request is the loop index.
    EXPECT_EQ(controller_.Commands(), (std::vector<std::uint8_t>{CMD_PARAMS1_RD, CMD_PARAMS2_RD, CMD_GRAF_RD,
                                                                 17, 17, 17, 17, 17, 17, 17, 17}));
    EXPECT_EQ(controller_.Sent(CMD_PARAMS1_RD), (std::vector<Bytes>{{1}}));
    EXPECT_EQ(controller_.Sent(CMD_GRAF_RD), (std::vector<Bytes>{{1, 0, 51}}));
    const auto days = controller_.Sent(CMD_SETPOINT_RD);
    ASSERT_EQ(days.size(), 8u);
    EXPECT_EQ(days[0], (Bytes{1, 8})) << "holidays travel as day 8";
    // Only index 0 of the schedule is renumbered for the line; index 7 goes out as 7.
    EXPECT_EQ(days[7], (Bytes{1, 7}));
}

TEST_F(LoopTransfer, PartTextsOfAReadAlone)
{
    LoopParams params;
    // Success text comes from the second part, since that is the last one read; the comparison
    // below proves that the first part was taken too.
    EXPECT_EQ(ReadLoopParams(TestLine(), params, 0).text, Q("2-я часть параметров канала считана"));
    EXPECT_EQ(params, SimLoop(0).params);
}

TEST_F(LoopTransfer, WriteLeavesTheRecordInTheController)
{
    LoopRecord record = DistinctRecord(7);
    // Values at the edges of the encoding: a full unsigned 16-bit word, a negative number, and a
    // schedule point with the relay bit set.
    record.params.flow_limit = 0xFFFF;
    record.params.T_point = -50;
    record.schedule[0][0] = {0x0705, 0x80C8};
    const TransferResult result = WriteLoop(TestLine(), record, 2);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text, Q("Расписание записано"));
    EXPECT_EQ(SimLoop(2), record);
    EXPECT_EQ(SimLoop(0), DistinctRecord(100)) << "other loops untouched";

    const auto part1 = controller_.Sent(CMD_PARAMS1_WR);
    ASSERT_EQ(part1.size(), 1u);
    // One byte of loop index and the 40 bytes of part 1. Part 2 is built the same way, 1 + 19 =
    // 20.
    ASSERT_EQ(part1[0].size(), 41u);
    EXPECT_EQ(part1[0][0], 2) << "loop index first";
    // -50 is 0xFFCE in 16 bits and travels low byte first. The index byte shifts offset 16 to
    // position 17.
    EXPECT_EQ(part1[0][17], 0xCE); // T_point at offset 16 of the layout
    EXPECT_EQ(part1[0][18], 0xFF);
    EXPECT_EQ(controller_.Sent(CMD_PARAMS2_WR).at(0).size(), 20u);
    const auto holidays = controller_.Sent(CMD_SETPOINT_WR).at(0);
    // Time 0x0705 goes out high byte first as 7, 5. The word 0x80C8 is split: its low 15 bits
    // travel low byte first as C8, 00, and the relay bit follows as a byte of its own, 1.
    EXPECT_EQ(Bytes(holidays.begin(), holidays.begin() + 7), (Bytes{2, 8, 7, 5, 0xC8, 0x00, 1}));

    LoopRecord back;
    EXPECT_TRUE(ReadLoop(TestLine(), back, 2).ok);
    EXPECT_EQ(back, record);
}

TEST_F(LoopTransfer, EachFailingReadStepReportsAndKeepsWhatCameBefore)
{
    const LoopRecord old = DistinctRecord(1);
    const LoopRecord sim = SimLoop(0);
    // One failure per case: the fault to arm, the expected text and requests, and which parts of
    // the record must come from the simulator. The other parts must keep their old values.
    struct Case {
        const char *name;
        std::function<void()> arrange;
        const char *text;
        std::vector<std::uint8_t> commands; // what was sent
        bool part1Taken, part2Taken, curveTaken;
        int daysTaken;
    };
    // The request sequence of an undisturbed read: both parameter parts, the curve, eight days.
    const std::vector<std::uint8_t> all{25, 13, 19, 17, 17, 17, 17, 17, 17, 17, 17};
    // The cases differ in what follows the failure. Without a usable part 1, part 2 is not
    // requested, but the curve and schedule are. A failed part 2 stops nothing. A failed curve
    // leaves the schedule unread, and a failed day ends the read, keeping the days before it.
    const std::vector<Case> cases{
        {"part 1 lost",
         [&] { Fail(CMD_PARAMS1_RD, FaultKind::NoAnswer); },
         "Ошибка приема",
         {25, 19, 17, 17, 17, 17, 17, 17, 17, 17},
         false,
         false,
         true,
         8},
        {"part 1 another command",
         [&] { Fail(CMD_PARAMS1_RD, FaultKind::OtherCommand, 77); },
         "Ошибка приема: пришел ответ команда 77, 40 байт",
         {25, 19, 17, 17, 17, 17, 17, 17, 17, 17},
         false,
         false,
         true,
         8},
        {"part 1 refused",
         [&] { Fail(CMD_PARAMS1_RD, FaultKind::Refuse, 2); },
         "Ошибка приема: пришел ответ CMD_STATUS, код 2",
         {25, 19, 17, 17, 17, 17, 17, 17, 17, 17},
         false,
         false,
         true,
         8},
        {"part 2 other command", [&] { Fail(CMD_PARAMS2_RD, FaultKind::OtherCommand, 77); },
         "Ошибка приема: пришел ответ команда 77, 19 байт",
         all, true, false, true, 8},
        {"part 2 bad crc", [&] { Fail(CMD_PARAMS2_RD, FaultKind::BadCrc); }, "Ответ искажён", all, true,
         false, true, 8},
        {"curve short",
         [&] { Fail(CMD_GRAF_RD, FaultKind::ShortAnswer); },
         "Ошибка выполнения команды CMD_GRAF_RD",
         {25, 13, 19},
         true,
         true,
         false,
         0},
        {"curve lost",
         [&] { Fail(CMD_GRAF_RD, FaultKind::NoAnswer); },
         "Ошибка приема",
         {25, 13, 19},
         true,
         true,
         false,
         0},
        {"day 3 lost",
         [&] { FailAfter(CMD_SETPOINT_RD, 3, FaultKind::NoAnswer); },
         "Ошибка приема",
         {25, 13, 19, 17, 17, 17, 17},
         true,
         true,
         true,
         3},
        {"day 0 long",
         [&] { Fail(CMD_SETPOINT_RD, FaultKind::LongAnswer); },
         "Ошибка выполнения команды CMD_SETPOINT_RD",
         {25, 13, 19, 17},
         true,
         true,
         true,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller_.Controller().ClearRequests();
        c.arrange();
        // Every case starts from the same old content, whose seed 1 differs from the simulator's
        // 100, so each field checked below tells where it came from.
        LoopRecord record = old;
        const TransferResult result = ReadLoop(TestLine(), record, 0);
        EXPECT_EQ(result.ok, Q(c.text) == Q("Расписание считано"));
        EXPECT_EQ(result.text, Q(c.text));
        EXPECT_EQ(controller_.Commands(), c.commands);
        // t_cycle stands for everything in part 1 and TR_mixt for everything in part 2.
        EXPECT_EQ(record.params.t_cycle, c.part1Taken ? sim.params.t_cycle : old.params.t_cycle);
        EXPECT_EQ(record.params.TR_mixt, c.part2Taken ? sim.params.TR_mixt : old.params.TR_mixt);
        EXPECT_EQ(record.backWater, c.curveTaken ? sim.backWater : old.backWater);
        // With daysTaken 3, days 0 to 2 must match the simulator and days 3 to 7 the old record.
        for (int d = 0; d < kScheduleDays; ++d)
            EXPECT_EQ(record.schedule[static_cast<std::size_t>(d)],
                      (d < c.daysTaken ? sim : old).schedule[static_cast<std::size_t>(d)])
                << "day " << d;
        // Keeps a fault that a case left unused from reaching the next one.
        controller_.Controller().ClearFaults();
    }
}

// The read goes on past a failed step; each failure is named, and the traffic log tells a short part
// as what it was.
TEST_F(LoopTransfer, ReadNamesEveryFailedStepAndWhatItTookWhole)
{
    TrafficRecorder log;
    TestLine().SetExchangeObserver(&log);
    Fail(CMD_PARAMS1_RD, FaultKind::ShortAnswer, 3);
    controller_.Controller().AddFault(CMD_GRAF_RD, {FaultKind::Refuse, 0, 1});
    LoopRecord record;
    const LoopReadResult result = ReadLoop(TestLine(), record, 0);
    TestLine().SetExchangeObserver(nullptr);

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failures, (QStringList{Q("1-я часть параметров канала считана не полностью: 37 байт из 40"),
                                            Q("Ошибка выполнения команды CMD_GRAF_RD")}));
    EXPECT_FALSE(result.paramsTaken);
    EXPECT_FALSE(result.curveTaken);
    EXPECT_FALSE(result.scheduleTaken);
    const std::vector<TrafficEntry> entries = log.Entries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0].outcome, Q("1-я часть параметров канала считана не полностью: 37 байт из 40"));
    EXPECT_EQ(entries[1].outcome, Q("2-я часть параметров канала считана"));
}

TEST_F(LoopTransfer, WriteSendsOnlyThePartsAsked)
{
    const LoopRecord record = DistinctRecord(9);
    // The flags stand for parameters, curve and schedule, in that order. The returned text is that
    // of the last part sent.
    EXPECT_EQ(WriteLoop(TestLine(), record, 1, {false, true, false}).text, Q("График обратной воды записан"));
    EXPECT_EQ(controller_.Commands(), (std::vector<std::uint8_t>{CMD_GRAF_WR}));
    controller_.Controller().ClearRequests();
    EXPECT_EQ(WriteLoop(TestLine(), record, 1, {true, false, true}).text, Q("Расписание записано"));
    EXPECT_EQ(controller_.Commands(), (std::vector<std::uint8_t>{CMD_PARAMS1_WR, CMD_PARAMS2_WR, 18, 18, 18, 18,
                                                                 18, 18, 18, 18}));
}

TEST_F(LoopTransfer, AShortPartKeepsTheFieldsItDoesNotCarry)
{
    const LoopParams sim = SimLoop(0).params;
    LoopParams params = DistinctParams(3);
    const LoopParams old = params;
    // The 40 - 24 = 16 bytes that arrive end just before T_point, the first field that has to keep
    // its old value.
    Fail(CMD_PARAMS1_RD, FaultKind::ShortAnswer, 24); // 16 bytes arrive: up to k_slope2
    const TransferResult result = ReadLoopParams(TestLine(), params, 0);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, Q("1-я часть параметров канала считана не полностью: 16 байт из 40"));
    EXPECT_EQ(params.k_slope2, sim.k_slope2);
    EXPECT_EQ(params.T_point, old.T_point);
    EXPECT_EQ(params.T_max_mixt_enable, old.T_max_mixt_enable);
    EXPECT_EQ(params.TR_mixt, sim.TR_mixt) << "part 2 is read all the same";

    Fail(CMD_PARAMS2_RD, FaultKind::ShortAnswer, 2);
    // Starting again from the old values keeps fields taken by the first read from passing for
    // results of this one. The part 1 fault is used up, so only part 2 is short now.
    params = old;
    EXPECT_EQ(ReadLoopParams(TestLine(), params, 0).text,
              Q("2-я часть параметров канала считана не полностью: 17 байт из 19"));
    EXPECT_EQ(params.flow_mode, sim.flow_mode);
    EXPECT_EQ(params.flow_limit, old.flow_limit);
}

TEST_F(LoopTransfer, WritePartTwoGoesOutWhateverPartOneGave)
{
    const LoopRecord sim = SimLoop(1);
    const LoopParams params = DistinctParams(9);
    const struct {
        FaultKind kind;
        const char *text;
    } cases[] = {{FaultKind::Refuse, "Ошибка выполнения"},
                 {FaultKind::NoAnswer, "Ошибка приема"},
                 {FaultKind::OtherCommand, "Ошибка выполнения"}};
    for (const auto &c : cases) {
        // Puts the old parameters back each round; otherwise TR_mixt would already hold the
        // written value from the round before, and the check of part 2 would prove nothing.
        controller_.With([&](km3040::State &s) { s.loops[1].params = ToSim(sim.params); });
        controller_.Controller().ClearRequests();
        Fail(CMD_PARAMS1_WR, c.kind);
        const TransferResult result = WriteLoopParams(TestLine(), params, 1);
        EXPECT_FALSE(result.ok);
        // The refused part stays in front of the later success.
        EXPECT_EQ(result.text, Q(c.text)) << km3040::FaultKindName(c.kind);
        EXPECT_EQ(controller_.Commands(), (std::vector<std::uint8_t>{CMD_PARAMS1_WR, CMD_PARAMS2_WR}));
        EXPECT_EQ(SimLoop(1).params.TR_mixt, params.TR_mixt) << "part 2 written";
    }
    controller_.Controller().ClearRequests();
    Fail(CMD_PARAMS2_WR, FaultKind::Refuse);
    EXPECT_EQ(WriteLoopParams(TestLine(), params, 1).text, Q("Ошибка выполнения"));
    // The refusal covered one request, so the same write now succeeds.
    EXPECT_EQ(WriteLoopParams(TestLine(), params, 1).text, Q("2-я часть параметров канала установлена"));
}

TEST_F(LoopTransfer, CurveAndDayWritesGoOnAfterARefusalButNotAfterALineFailure)
{
    const LoopRecord record = DistinctRecord(5);
    // A refusal is still an answer, so the eight days follow and are stored, while the curve in
    // the simulator stays as it was. The refusal remains the reported text despite the later
    // successes.
    Fail(CMD_GRAF_WR, FaultKind::Refuse);
    TransferResult result = WriteCurveAndSchedule(TestLine(), record, 0);
    EXPECT_EQ(result.text, Q("Ошибка выполнения"));
    EXPECT_EQ(controller_.Sent(CMD_SETPOINT_WR).size(), 8u);
    EXPECT_EQ(SimLoop(0).schedule, record.schedule);
    EXPECT_NE(SimLoop(0).backWater, record.backWater);

    controller_.Controller().ClearRequests();
    // With no answer at all the write stops at the curve, and no day is sent.
    Fail(CMD_GRAF_WR, FaultKind::NoAnswer);
    EXPECT_EQ(WriteCurveAndSchedule(TestLine(), record, 0).text, Q("Ошибка приема"));
    EXPECT_TRUE(controller_.Sent(CMD_SETPOINT_WR).empty());

    controller_.Controller().ClearRequests();
    // Two days are accepted and the third gets no answer, so three requests are seen and the other
    // five days are not attempted.
    FailAfter(CMD_SETPOINT_WR, 2, FaultKind::NoAnswer);
    EXPECT_EQ(WriteCurveAndSchedule(TestLine(), record, 0).text, Q("Ошибка приема"));
    EXPECT_EQ(controller_.Sent(CMD_SETPOINT_WR).size(), 3u);
}

TEST_F(LoopTransfer, NothingGoesOutOnAClosedPort)
{
    // TearDown closes the port once more after this, so the test relies on CloseCOM accepting a
    // port that is already closed.
    CloseCOM();
    LoopRecord record = DistinctRecord(2);
    const LoopRecord old = record;
    // The failure is reported as one of sending, unlike the receive error of an unanswered
    // request, and the record must come back unchanged.
    EXPECT_EQ(ReadLoop(TestLine(), record, 0).text, Q("Ошибка передачи"));
    EXPECT_EQ(record, old);
    EXPECT_EQ(WriteLoopParams(TestLine(), record.params, 0).text, Q("Ошибка передачи"));
    EXPECT_EQ(WriteLoop(TestLine(), record, 0).text, Q("Ошибка передачи"));
    EXPECT_TRUE(controller_.Commands().empty());
}

} // namespace
