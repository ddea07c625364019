// The protocol core in-process: payloads, writes read back, refusals, start state, faults.
#include "SimTestSupport.h"
#include "WakeCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <thread>

using namespace km3040;
using namespace std::chrono;

namespace {

// Drives a simulated controller in-process through its command interface and checks answers,
// stored state, archives, the passing of time and injected faults. Tests built on the fixture get
// their own controller, started at a fixed clock and frozen, so time moves only through Elapse or
// after a test switches simulation back on. Requests go in through Ask, Respond or Handle, while
// With reaches into the state to set up or inspect what the protocol does not show directly. The
// helpers further down rebuild an archive ring from protocol answers, so archive tests see the
// bytes a client would receive. Plain tests at the end cover fault parsing and packed time.
class ControllerTest : public ::testing::Test {
  protected:
    ControllerTest()
    {
        // Frozen: nothing moves unless a test lets time pass.
        controller.With([](State &s) { s.simulate = false; });
    }

    // The member is constructed before the constructor body runs, so the start state and its
    // archive history are already built when the body freezes the simulation. GoogleTest creates a
    // new fixture object per test, so writes and faults do not leak from one test to the next.
    Controller controller{FixedClock()};
};

// Counts upward from the first value, so a shifted or swapped byte shows up in a comparison where
// a constant fill would not. Values wrap modulo 256; the longest use here, 102 bytes from 0x20,
// ends at 0x85 and stays free of repeats.
Bytes Sequence(int length, int first)
{
    Bytes bytes(length);
    std::iota(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(first));
    return bytes;
}

// Takes the head by value and appends to that copy, so callers can pass a temporary such as the
// loop index in front of a payload.
Bytes Concat(Bytes head, const Bytes &tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Six schedule points of 5 bytes: hour, minute, temperature word (bit 15 clear), relay flag 0/1.
Bytes ScheduleDayBytes()
{
    // The first point reads 07:05, 0x00C8 = 200 tenths = 20.0 °C, relay on. The second holds a
    // negative value in 15 bits: 0x8000 - 10 = 0x7FF6, which is -1.0 °C with bit 15 left clear for
    // the flag.
    return {7,  5,  0xC8, 0x00, 1, 12, 30, 0xF6, 0x7F, 0, 18, 0, 0x2C, 0x01, 1,
            22, 15, 0x96, 0x00, 0, 24, 0,  0,    0,    0, 24, 0, 0,    0,    0};
}

// One write followed by one read. The expected field is left empty for the sensor correction and
// the flow scale, because their read answers start with a measured value; the loop compares just
// the written part of those.
struct ReadBack {
    const char *what;
    std::uint8_t writeCommand;
    Bytes writeData;
    std::uint8_t readCommand;
    Bytes readData;
    Bytes expected; // the read answer's data
};

TEST_F(ControllerTest, WritesAreReadBack)
{
    const Bytes holidays = Sequence(32, 1);
    // The lengths are fixed by the layouts: 40 and 19 bytes for the two parameter parts, and 51
    // curve points of two bytes for 102. Different starting values keep the payloads
    // distinguishable.
    const Bytes part1 = Sequence(40, 0x10), part2 = Sequence(19, 0x60), curve = Sequence(102, 0x20);
    // Words travel low byte first, so {0x40, 0x9C} is 0x9C40 = 40000. The address write carries
    // the guard bytes A5 5A in front, and the read returns the address alone. In indexed commands
    // the leading bytes select the target: {2, 7} is the third loop and day code 7, {1, 0, 51} the
    // second loop, start point 0 and 51 points.
    const ReadBack cases[] = {
        {"serial", CMD_SN_WR, {0x40, 0x9C}, CMD_SN_RD, {}, {0x40, 0x9C}},
        {"password", CMD_PASSWORD_WR, {0x0F, 0x27}, CMD_PASSWORD_RD, {}, {0x0F, 0x27}},
        {"network address", CMD_LINKADDR_WR, {0xA5, 0x5A, 0x2A}, CMD_LINKADDR_RD, {}, {0x2A}},
        {"comment", CMD_COMMENT_WR, {0xCF, 0xF0, 0xE8}, CMD_COMMENT_RD, {}, {0xCF, 0xF0, 0xE8}},
        {"empty comment", CMD_COMMENT_WR, {}, CMD_COMMENT_RD, {}, {}},
        // The weekday byte written (5) is ignored; 2024-03-04 is a Monday.
        {"clock",
         CMD_CLOCK_WR,
         {0x1E, 0x14, 0x0A, 0x05, 0x04, 0x03, 0x18},
         CMD_CLOCK_RD,
         {},
         {0x1E, 0x14, 0x0A, 0x01, 0x04, 0x03, 0x18}},
        {"holidays", CMD_HOLIDAY_WR, holidays, CMD_HOLIDAY_RD, {}, holidays},
        {"correction", CMD_THERMO_CORR_WR, {3, 0xFB, 0xFF}, CMD_THERMO_RD, {3}, {}},
        {"flow scale", CMD_FLOW_SCALE_WR, {1, 0xE8, 0x03}, CMD_FLOW_RD, {1}, {}},
        {"parameters part 1", CMD_PARAMS1_WR, Concat({1}, part1), CMD_PARAMS1_RD, {1}, part1},
        {"parameters part 2", CMD_PARAMS2_WR, Concat({2}, part2), CMD_PARAMS2_RD, {2}, part2},
        {"holiday schedule",
         CMD_SETPOINT_WR,
         Concat({0, 8}, ScheduleDayBytes()),
         CMD_SETPOINT_RD,
         {0, 8},
         ScheduleDayBytes()},
        {"Sunday schedule",
         CMD_SETPOINT_WR,
         Concat({2, 7}, ScheduleDayBytes()),
         CMD_SETPOINT_RD,
         {2, 7},
         ScheduleDayBytes()},
        {"curve", CMD_GRAF_WR, Concat({1, 0, 51}, curve), CMD_GRAF_RD, {1, 0, 51}, curve},
    };
    // The cases run one after another on the same controller, so a write that damaged something
    // read by a later case would surface there.
    for (const ReadBack &c : cases) {
        SCOPED_TRACE(c.what);
        const Answer written = Ask(controller, c.writeCommand, c.writeData);
        EXPECT_EQ(written.command, CMD_STATUS);
        EXPECT_EQ(written.data, Status(0));
        const Answer read = Ask(controller, c.readCommand, c.readData);
        EXPECT_EQ(read.command, c.readCommand);
        // A sensor or flow answer holds the measured word in bytes 0 and 1 and the written word in
        // bytes 2 and 3. The write has a one-byte index in front, hence the different slice: for
        // sensor 3 both sides must be FB FF, that is -5.
        if (c.readCommand == CMD_THERMO_RD || c.readCommand == CMD_FLOW_RD)
            EXPECT_EQ(Slice(read.data, 2, 4), Slice(c.writeData, 1, 3));
        else
            EXPECT_EQ(read.data, c.expected);
    }
}

// On the wire the relay flag is a byte of its own; in memory it is merged into the temperature
// word. 0x00C8 with the flag set becomes 0x80C8, while 0x7FF6 with the flag clear stays as it is.
// Time packs the hour into the high byte, so 07:05 is 0x0705.
TEST_F(ControllerTest, ScheduleKeepsTheRelayFlagInBit15)
{
    Ask(controller, CMD_SETPOINT_WR, Concat({0, 1}, ScheduleDayBytes()));
    controller.With([](State &s) {
        const SchedulePoint &first = s.loops[0].schedule[1][0];
        EXPECT_EQ(first.time, 0x0705);
        EXPECT_EQ(first.temp, 0x80C8);
        EXPECT_EQ(s.loops[0].schedule[1][1].temp, 0x7FF6); // -1,0 °C, relay off
    });
}

TEST_F(ControllerTest, ParameterLayoutsPlaceTheFieldsAsTheProgramReadsThem)
{
    // The values are picked to show byte order and sign: 5000 is 0x1388 and must appear as 88 13,
    // -2 as FE FF, -50 as CE FF. The fields at both ends of the two parts are included, so a
    // layout that is one byte too short or long fails here.
    controller.With([](State &s) {
        LoopParams &p = s.loops[0].params;
        p.mode = 0x52, p.t_cycle = 5000, p.t_arc = -2, p.T_max_mixt_enable = 7;
        p.relay_mode = 6, p.TR_outside = -50, p.flow_limit = 0xFFFF;
    });
    const Answer part1 = Ask(controller, CMD_PARAMS1_RD, {0});
    ASSERT_EQ(part1.data.size(), 40u);
    EXPECT_EQ(part1.data[0], 0x52);
    EXPECT_EQ(Slice(part1.data, 1, 3), (Bytes{0x88, 0x13}));
    EXPECT_EQ(Slice(part1.data, 10, 12), (Bytes{0xFE, 0xFF}));
    EXPECT_EQ(part1.data[39], 7);
    const Answer part2 = Ask(controller, CMD_PARAMS2_RD, {0});
    ASSERT_EQ(part2.data.size(), 19u);
    EXPECT_EQ(part2.data[0], 6);
    EXPECT_EQ(Slice(part2.data, 1, 3), (Bytes{0xCE, 0xFF}));
    EXPECT_EQ(Slice(part2.data, 17, 19), (Bytes{0xFF, 0xFF}));
}

// Where one parameter travels: its width and its offset in part 1, part 2 and the settings slot (-1: not
// in that layout), as the program and the archive export read them.
struct ParamPlace {
    const char *name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. The
    // value is cast to the field's own type, so a one-byte field given 0x5AA5 keeps 0xA5, matching
    // the marker for width 1.
    void (*set)(LoopParams &p, std::uint16_t value);
    int width;
    int part1, part2, slot;
};

// Builds one table row from a field name: the name as text for the trace, a setter for that field,
// then the width and three offsets. Using the field itself means a renamed member breaks the build
// instead of leaving a stale row.
#define PARAM(field, width, part1, part2, slot)                                                              \
    {                                                                                                        \
#field, [](LoopParams & p, std::uint16_t v) { p.field = static_cast<decltype(p.field)>(v); }, width, \
                                                                                                   part1,    \
                                                                                                   part2,    \
                                                                                                   slot      \
    }

// Rows follow the slot layout without gaps, so offset plus width gives the next row's slot offset:
// t_cycle at 5 with width 2 leads to t_action at 7. They cover bytes 4 to 62, which is 59 bytes,
// the same as 40 + 19 for the two parts. A field sits in exactly one part, hence one -1 per row.
const ParamPlace kParamPlaces[] = {
    PARAM(mode, 1, 0, -1, 4),
    PARAM(t_cycle, 2, 1, -1, 5),
    PARAM(t_action, 2, 3, -1, 7),
    PARAM(k_prop, 1, 5, -1, 9),
    PARAM(k_integr, 2, 6, -1, 10),
    PARAM(k_diff, 1, 8, -1, 12),
    PARAM(t_protect, 1, 9, -1, 13),
    PARAM(relay_mode, 1, -1, 0, 14),
    PARAM(t_pump_protect, 1, -1, 9, 15),
    PARAM(relay_alternating, 1, -1, 13, 16),
    PARAM(t_pump_work, 1, -1, 14, 17),
    PARAM(t_psens_fail, 1, -1, 15, 18),
    PARAM(flow_mode, 1, -1, 16, 19),
    PARAM(flow_limit, 2, -1, 17, 20),
    PARAM(k_slope1, 1, 14, -1, 22),
    PARAM(k_slope2, 1, 15, -1, 23),
    PARAM(T_point, 2, 16, -1, 24),
    PARAM(T_start, 2, 18, -1, 26),
    PARAM(T_quiet, 1, 20, -1, 28),
    PARAM(k_corr, 1, 21, -1, 29),
    PARAM(T_min, 2, 22, -1, 30),
    PARAM(T_max, 2, 24, -1, 32),
    PARAM(T_back_crit, 2, 26, -1, 34),
    PARAM(t_warmup, 1, 28, -1, 36),
    PARAM(T_max_back, 2, 29, -1, 37),
    PARAM(T_max_mixt, 2, 31, -1, 39),
    PARAM(T_summer, 2, 33, -1, 41),
    PARAM(T_summer_hist, 1, 35, -1, 43),
    PARAM(t_season_running, 1, 36, -1, 44),
    PARAM(t_season_pulse, 1, 37, -1, 45),
    PARAM(N_outsens, 1, 38, -1, 46),
    PARAM(t_arc, 2, 10, -1, 47),
    PARAM(average_on, 1, 12, -1, 49),
    PARAM(overwrite_on, 1, 13, -1, 50),
    PARAM(TR_outside, 2, -1, 1, 51),
    PARAM(TR_mixt, 2, -1, 3, 53),
    PARAM(TR_back, 2, -1, 5, 55),
    PARAM(TR_d_back, 2, -1, 7, 57),
    PARAM(TR_d_mixt, 2, -1, 11, 59),
    PARAM(TR_d_mixt_mode, 1, -1, 10, 61),
    PARAM(T_max_mixt_enable, 1, 39, -1, 62),
};
#undef PARAM

// The bytes of a layout that is all zero except one field with the marker A5 (5A).
Bytes WithMarker(std::size_t size, int offset, int width)
{
    Bytes bytes(size, 0);
    // An offset of -1 means the field is absent from the layout, so the expected bytes stay zero.
    // That makes the test also prove that a field does not leak into the part it does not belong
    // to.
    if (offset >= 0) {
        bytes[offset] = 0xA5;
        if (width == 2)
            bytes[offset + 1] = 0x5A;
    }
    return bytes;
}

TEST_F(ControllerTest, EveryParameterTravelsAtItsOffsetInAllThreeLayouts)
{
    // Ties the table to the parameter count, so a parameter added without a row here fails at once
    // instead of going untested.
    ASSERT_EQ(std::size(kParamPlaces), static_cast<std::size_t>(kParamCount));
    for (const ParamPlace &place : kParamPlaces) {
        SCOPED_TRACE(place.name);
        controller.With([&](State &s) {
            // N_outsens is zeroed explicitly because the layout must be zero outside the marker.
            // The setter has to come after that line; in the other order the row for N_outsens
            // itself would lose its marker.
            LoopParams cleared{};
            cleared.N_outsens = 0;
            place.set(cleared, 0x5AA5);
            s.loops[2].params = cleared;
            // Erasing the settings area in each round makes the next parameter write the first
            // record again, which lands in slot 3. Without it the records from earlier rounds
            // would decide the slot and the fixed offset 192 below would no longer fit.
            std::fill_n(s.loops[2].archive.memory.begin(), kSettingsArchiveSize, kErased);
        });
        const Bytes part1 = Ask(controller, CMD_PARAMS1_RD, {2}).data;
        const Bytes part2 = Ask(controller, CMD_PARAMS2_RD, {2}).data;
        EXPECT_EQ(part1, WithMarker(40, place.part1, place.width));
        EXPECT_EQ(part2, WithMarker(19, place.part2, place.width));
        // A parameter write stores the set in the settings archive: the first record goes to slot 3.
        ASSERT_EQ(Ask(controller, CMD_PARAMS2_WR, Concat({2}, part2)).data, Status(0));
        // The request is offset low byte, offset high byte, loop, a zero and the byte count. Slot
        // 3 starts at 3 * 64 = 192, which still fits the low byte.
        const Bytes slot = Ask(controller, CMD_ARCH_BLOCK_RD, {192, 0, 2, 0, 64}).data;
        // Bytes 0 to 3 hold the time stamp and byte 63 lies behind the last parameter, so only
        // bytes 4 to 62 are compared.
        EXPECT_EQ(Slice(slot, 4, 63), Slice(WithMarker(64, place.slot, place.width), 4, 63));
        // Written back through either part, the field lands where it came from.
        controller.With([](State &s) { s.loops[2].params = LoopParams{}; });
        // Both parts are needed to restore the set, since neither carries all the fields. The
        // parameters were reset to their defaults just before, so a match can come only from these
        // two writes.
        Ask(controller, CMD_PARAMS1_WR, Concat({2}, part1));
        Ask(controller, CMD_PARAMS2_WR, Concat({2}, part2));
        controller.With([&](State &s) {
            LoopParams expected{};
            expected.N_outsens = 0;
            place.set(expected, 0x5AA5);
            // Comparing the whole structure also catches a value that reached the right field but
            // disturbed a neighbour.
            EXPECT_TRUE(s.loops[2].params == expected);
        });
    }
}

TEST_F(ControllerTest, ParameterWriteKeepsADatedCopyInTheSettingsArchive)
{
    // Loop 3 starts with an empty settings archive: the first record goes to slot 3.
    Ask(controller, CMD_PARAMS1_WR, Concat({2}, Ask(controller, CMD_PARAMS1_RD, {2}).data));
    // The parameters are written back exactly as read, so the set does not change; the record must
    // be stored all the same.
    Ask(controller, CMD_PARAMS2_WR, Concat({2}, Ask(controller, CMD_PARAMS2_RD, {2}).data));
    const Answer block = Ask(controller, CMD_ARCH_BLOCK_RD, {192, 0, 2, 0, 64});
    ASSERT_EQ(block.data.size(), 64u);
    // Settings stamps are stored low byte first, unlike the records in the ring, which store their
    // time high byte first.
    const std::uint32_t stamp =
        block.data[0] | block.data[1] << 8 | block.data[2] << 16 | block.data[3] << 24;
    EXPECT_EQ(stamp, PackTime(FixedClock()));
    const Bytes part1 = Ask(controller, CMD_PARAMS1_RD, {2}).data;
    EXPECT_EQ(block.data[4], part1[0]); // mode
    EXPECT_EQ(Slice(block.data, 5, 7), Slice(part1, 1, 3));
}

TEST_F(ControllerTest, TestTemperaturesReplaceTheSensorsUntilReset)
{
    // Taken before the override so that the last check can prove the reset brings back the full
    // original answer, including correction and status.
    const Answer before = Ask(controller, CMD_THERMO_RD, {13});
    Bytes temps;
    // Sensor i gets the word 0x0100 + i, so an answer tells which sensor it came from: sensor 13
    // reads 269, or 26.9 °C, sent as 0D 01.
    for (int i = 0; i < kSensorCount; ++i)
        temps.insert(temps.end(), {static_cast<std::uint8_t>(i), 0x01});
    EXPECT_EQ(Ask(controller, CMD_TEST_TEMP_SET, temps).data, Status(0));
    EXPECT_EQ(Slice(Ask(controller, CMD_THERMO_RD, {13}).data, 0, 2), (Bytes{13, 0x01}));
    // Loop 2's supply air is sensor 6; its state answer starts with it.
    const Answer state = Ask(controller, CMD_LOOP_STATE_RD, {1});
    EXPECT_EQ(Slice(state.data, 0, 2), (Bytes{6, 0x01}));
    EXPECT_EQ(Ask(controller, CMD_TEST_TEMP_RESET).data, Status(0));
    EXPECT_EQ(Ask(controller, CMD_THERMO_RD, {13}).data, before.data);
}

// Little-endian words and bytes, as the state answer and the control data carry them.
Bytes LittleEndian(std::initializer_list<std::int64_t> values, std::initializer_list<int> widths)
{
    Bytes bytes;
    auto width = widths.begin();
    // Widths are consumed in step with the values, so there must be at least one per value.
    // Casting to an unsigned 64-bit number before shifting gives two's complement bytes for
    // negatives: -123 with width 2 becomes 85 FF.
    for (std::int64_t value : values) {
        for (int i = 0; i < *width; ++i)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i)));
        ++width;
    }
    return bytes;
}

TEST_F(ControllerTest, StateAnswerAndControlDataCarryEveryFieldAtItsOffset)
{
    controller.With([](State &s) {
        // Sensor 0 is outdoor, 2 supply, 3 return, 4 and 5 the rooms of the first loop. The rooms
        // at 215 and 195 must produce the mean 205, a value that is not stored anywhere but
        // calculated for the answer.
        const std::int16_t temps[kSensorCount] = {-123, 0, 401, 302, 215, 195, 0, 0, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < kSensorCount; ++i)
            s.sensors[i] = {temps[i], 0, 0};
        Loop &loop = s.loops[0];
        // The mode 0x13 is expected back as 3, so the answer carries only its low part. The other
        // values differ where possible, so that swapped fields are noticed.
        loop.params.mode = 0x13, loop.params.relay_mode = 6, loop.params.N_outsens = 1;
        loop.live.curveTemp = 455, loop.live.setpoint = 210, loop.live.required = 612;
        loop.live.actionTime = -75, loop.live.delta = -31, loop.live.valveState = 2, loop.live.returnFlag = 1;
        loop.live.alarm = 4, loop.live.pump = 1, loop.live.alter = 1, loop.live.dryRun = 1;
        loop.live.pressure = 0, loop.manual.relay = true;
        s.flows[0].value = 1234;
        loop.live.vstat = 7, loop.live.cycleCounter = -2, loop.live.relayDemand = 1;
        loop.live.pumpProtectCounter = 180, loop.live.pressureCounter = -1, loop.live.standbyCounter = -2;
    });
    // Supply, return, room 1, room 2, their mean, outdoor, curve, set-point, required, action time, delta;
    // channel mode, valve, return flag, alarm, relay mode, pump, alternating relay, manual, dry run,
    // pressure; flow.
    const Bytes state = LittleEndian(
        {401, 302, 215, 195, 205, -123, 455, 210, 612, -75, -31, 3, 2, 1, 4, 6, 1, 1, 0b010, 1, 0, 1234},
        {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2});
    // Eleven words, ten single bytes and the flow word add up to 22 + 10 + 2 = 34 bytes.
    const Answer answer = Ask(controller, CMD_LOOP_STATE_RD, {0});
    EXPECT_EQ(answer.command, CMD_LOOP_STATE_RD);
    EXPECT_EQ(answer.data, state);
    EXPECT_EQ(Ask(controller, CMD_CONTROL_DATA_RD, {0}).data,
              LittleEndian({7, -2, 1, 180, -1, -2}, {1, 2, 1, 2, 2, 4}));
}

TEST_F(ControllerTest, ArchiveHeaderCarriesItsFieldsLittleEndian)
{
    // The fields take 1, 1, 2, 1, 4 and 2 bytes, 11 together. The start index 3500 is 0x0DAC and
    // travels as AC 0D in bytes 9 and 10; ReadRing depends on these positions.
    controller.With([](State &s) { s.loops[1].archive.header = {7, 5, -1, 2, 0x1A4827EE, 3500}; });
    EXPECT_EQ(Ask(controller, CMD_ARCH_HEADER_RD, {1}).data,
              (Bytes{7, 5, 0xFF, 0xFF, 2, 0xEE, 0x27, 0x48, 0x1A, 0xAC, 0x0D}));
}

TEST_F(ControllerTest, ManualCommandsShowInTheStateAnswer)
{
    // Byte positions in the state answer. Eleven words fill bytes 0 to 21 and the channel mode
    // takes 22, which puts the valve at 23 and the manual flags at 29.
    constexpr int kValve = 23, kPump = 27, kAlter = 28, kManual = 29;
    EXPECT_EQ(Ask(controller, CMD_VALVE_MANUAL, {1, 1, 2}).data, Status(0));
    EXPECT_EQ(Ask(controller, CMD_RELAY_MANUAL, {1, 1, 0}).data, Status(0));
    EXPECT_EQ(Ask(controller, CMD_ALTER_MANUAL, {1, 1, 1}).data, Status(0));
    Answer state = Ask(controller, CMD_LOOP_STATE_RD, {1});
    ASSERT_EQ(state.data.size(), 34u);
    EXPECT_EQ(state.data[kValve], 2);
    EXPECT_EQ(state.data[kPump], 0);
    EXPECT_EQ(state.data[kAlter], 1);
    EXPECT_EQ(state.data[kManual], 0b111);
    // A zero in the second byte hands the output back to the controller whatever the third byte
    // says. With valve (bit 0) and relay (bit 1) released, only the alternating relay (bit 2)
    // remains, so 0b111 becomes 0b100.
    Ask(controller, CMD_VALVE_MANUAL, {1, 0, 2});
    Ask(controller, CMD_RELAY_MANUAL, {1, 0, 0});
    state = Ask(controller, CMD_LOOP_STATE_RD, {1});
    EXPECT_EQ(state.data[kManual], 0b100);
    // The other loops are not touched.
    EXPECT_EQ(Ask(controller, CMD_LOOP_STATE_RD, {0}).data[kManual], 0);
}

TEST_F(ControllerTest, ArchiveClearEmptiesTheRingOnly)
{
    // The settings slots lie in front of the ring, so 128 bytes from offset 0 cover the first two
    // of them. The ring itself begins at offset 256, which is why {0, 1, 0, 0, 1} below reads the
    // first byte of its first record slot.
    const Answer settingsBefore = Ask(controller, CMD_ARCH_BLOCK_RD, {0, 0, 0, 0, 128});
    EXPECT_EQ(Ask(controller, CMD_ARCH_CLEAR, {0}).data, Status(0));
    const Answer header = Ask(controller, CMD_ARCH_HEADER_RD, {0});
    EXPECT_EQ(header.data[4], 0);                        // fills
    EXPECT_EQ(Slice(header.data, 9, 11), (Bytes{0, 0})); // start index
    EXPECT_EQ(Ask(controller, CMD_ARCH_BLOCK_RD, {0, 1, 0, 0, 1}).data, Bytes{kFreeSlot});
    EXPECT_EQ(Ask(controller, CMD_ARCH_BLOCK_RD, {0, 0, 0, 0, 128}).data, settingsBefore.data);
}

struct Refusal {
    const char *what;
    std::uint8_t command;
    Bytes data;
    std::uint8_t code;
};

TEST_F(ControllerTest, RefusesWhatItCannotCarryOut)
{
    // Most cases sit just past a limit. Curve start 1 plus 51 points ends at 52; offset 0xFFF4 =
    // 65524 is the first byte behind the archive; a curve write announcing two points needs four
    // bytes but brings three. The 40 bytes for part 1 include the loop index, so one parameter
    // byte is lacking. The codes tell length, range, guard and unknown-command errors apart.
    const Refusal cases[] = {
        {"wrong guard code", CMD_LINKADDR_WR, {0x5A, 0xA5, 3}, kBadGuard},
        {"address above 127", CMD_LINKADDR_WR, {0xA5, 0x5A, 128}, kOutOfRange},
        {"month 0", CMD_CLOCK_WR, {0, 0, 0, 1, 4, 0, 24}, kOutOfRange},
        {"30 February", CMD_CLOCK_WR, {0, 0, 0, 1, 30, 2, 24}, kOutOfRange},
        {"hour 24", CMD_CLOCK_WR, {0, 0, 24, 1, 4, 3, 24}, kOutOfRange},
        {"sensor 14", CMD_THERMO_RD, {14}, kOutOfRange},
        {"flow meter 3", CMD_FLOW_RD, {3}, kOutOfRange},
        {"loop 3", CMD_PARAMS1_RD, {3}, kOutOfRange},
        {"day code 0", CMD_SETPOINT_RD, {0, 0}, kOutOfRange},
        {"day code 9", CMD_SETPOINT_RD, {0, 9}, kOutOfRange},
        {"curve beyond 51 points", CMD_GRAF_RD, {0, 1, 51}, kOutOfRange},
        {"curve write shorter than announced", CMD_GRAF_WR, {0, 0, 2, 1, 2, 3}, kBadLength},
        {"valve action 3", CMD_VALVE_MANUAL, {0, 1, 3}, kOutOfRange},
        {"archive past its end", CMD_ARCH_BLOCK_RD, {0xF4, 0xFF, 0, 0, 1}, kOutOfRange},
        {"archive of loop 4", CMD_ARCH_BLOCK_RD, {0, 0, 3, 0, 128}, kOutOfRange},
        {"serial with one byte", CMD_SN_WR, {1}, kBadLength},
        {"parameters part 1 too short", CMD_PARAMS1_WR, Sequence(40, 0), kBadLength},
        {"unknown command", 99, {}, kUnknownCommand},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.what);
        // A refusal comes back as a status command with its code, even for a read, so a client
        // must look at the command byte before it parses the data.
        const Answer answer = Ask(controller, c.command, c.data);
        EXPECT_EQ(answer.command, CMD_STATUS);
        EXPECT_EQ(answer.data, Status(c.code));
    }
    EXPECT_EQ(Ask(controller, CMD_LINKADDR_RD).data, Bytes{1}); // unchanged by the refused writes
    // A status is itself an answer, so receiving one as a request yields nothing at all instead of
    // an unknown-command refusal.
    EXPECT_FALSE(controller.Respond(CMD_STATUS, {}).has_value());
}

TEST_F(ControllerTest, LastArchiveBlockEndsAtTheRing)
{
    // The program's last block: offset (509 + 2) * 128, 116 bytes, up to the last record's end.
    EXPECT_EQ(Ask(controller, CMD_ARCH_BLOCK_RD, {0x80, 0xFF, 0, 0, 116}).data.size(), 116u);
    // One byte more reaches past 65408 + 116 = 65524, and the request is refused as a whole
    // instead of being cut to what is left.
    EXPECT_EQ(Ask(controller, CMD_ARCH_BLOCK_RD, {0x80, 0xFF, 0, 0, 117}).data, Status(kOutOfRange));
}

// --- The start state ---

struct Ring {
    // Holds the settings slots first and the ring records after them, in the same order as the
    // controller's archive memory.
    Bytes memory;
    int fills = 0;
    int startIndex = 0;
    std::uint32_t startTime = 0;

    // Points into the memory vector, so it is valid only while that vector is unchanged. The index
    // is not checked and must lie within 0 to 3625.
    const std::uint8_t *Slot(int n) const { return &memory[kSettingsArchiveSize + n * kArchiveRecordSize]; }
    // Searches from the start index and wraps, since a ring that has not yet filled has many free
    // slots and the wanted one follows the newest record. With start 3500 and records up to slot
    // 3600, a search from 0 would wrongly report 0. Returns -1 when nothing is free.
    int FreeSlot() const
    {
        for (int step = 0; step < kArchiveRecords; ++step)
            if (Slot((startIndex + step) % kArchiveRecords)[0] == kFreeSlot)
                return (startIndex + step) % kArchiveRecords;
        return -1;
    }
    std::uint32_t Time(int n) const
    {
        return Slot(n)[0] << 24 | Slot(n)[1] << 16 | Slot(n)[2] << 8 | Slot(n)[3];
    }
    // Settings slots start at the front of the memory, so no base offset is added, and their stamp
    // is read low byte first.
    std::uint32_t SettingsTime(int slot) const
    {
        const std::uint8_t *p = &memory[slot * kSettingsSlotSize];
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
};

// Reads a loop's whole archive memory over the protocol, as the program does.
Ring ReadRing(Controller &controller, std::uint8_t loop)
{
    Ring ring;
    // A block count has to fit one byte, so the memory is read in steps of 128. The 65524 bytes
    // take 511 full blocks and a last one of 116; asking for 128 there would be refused.
    for (int offset = 0; offset < kArchiveMemorySize; offset += 128) {
        const int count = std::min(128, kArchiveMemorySize - offset);
        const Answer block =
            Ask(controller, CMD_ARCH_BLOCK_RD,
                {static_cast<std::uint8_t>(offset & 0xFF), static_cast<std::uint8_t>(offset >> 8), loop, 0,
                 static_cast<std::uint8_t>(count)});
        EXPECT_EQ(block.data.size(), static_cast<std::size_t>(count));
        ring.memory.insert(ring.memory.end(), block.data.begin(), block.data.end());
    }
    // The header supplies what the records alone cannot tell: how often the ring has filled and
    // where recording began. FreeSlot needs that start index.
    const Answer header = Ask(controller, CMD_ARCH_HEADER_RD, {loop});
    ring.fills = header.data[4];
    ring.startTime = header.data[5] | header.data[6] << 8 | header.data[7] << 16 | header.data[8] << 24;
    ring.startIndex = header.data[9] | header.data[10] << 8;
    return ring;
}

int SettingsRecords(const Ring &ring)
{
    int count = 0;
    for (int slot = 0; slot < kSettingsSlots; ++slot) {
        const std::uint32_t stamp = ring.SettingsTime(slot);
        // A stamp of zero or all ones means an unused slot, and any other has to decode to a real
        // time to count. The boolean result adds one or nothing.
        count += stamp != 0 && stamp != 0xFFFFFFFF && UnpackTime(stamp).has_value();
    }
    return count;
}

TEST_F(ControllerTest, StartsAsAControllerOnSite)
{
    controller.With([](State &s) {
        EXPECT_EQ(TypeOfLoop(0, s.loops[0].params), kHeating);
        EXPECT_EQ(TypeOfLoop(1, s.loops[1].params), kVentilation);
        EXPECT_EQ(TypeOfLoop(2, s.loops[2].params), kHotWater);
    });
    // One sensor in fault with its status code, one without a value.
    EXPECT_EQ(Ask(controller, CMD_THERMO_RD, {1}).data, (Bytes{0x00, 0x80, 0, 0, 3}));
    // The word 0x8001 stands for a missing value, next to 0x8000 for a sensor in fault. Both lie
    // far below any real temperature in tenths.
    EXPECT_EQ(Slice(Ask(controller, CMD_THERMO_RD, {9}).data, 0, 2), (Bytes{0x01, 0x80}));
    EXPECT_EQ(Ask(controller, CMD_INFO_RD).data.size(), 13u);
    EXPECT_EQ(Ask(controller, CMD_CLOCK_RD).data, (Bytes{0x1E, 0x14, 0x0A, 0x01, 0x04, 0x03, 0x18}));
}

TEST_F(ControllerTest, FirstLoopArchiveHasWrappedWithFourSettingsRecordsOfMixedTypes)
{
    const Ring ring = ReadRing(controller, 0);
    EXPECT_GT(ring.fills, 0);
    const int free = ring.FreeSlot();
    ASSERT_GE(free, 0);
    // Oldest after the free slot, newest before it, one period apart and in time order.
    const int oldest = (free + 1) % kArchiveRecords, newest = (free + kArchiveRecords - 1) % kArchiveRecords;
    const auto oldestTime = UnpackTime(ring.Time(oldest)), newestTime = UnpackTime(ring.Time(newest));
    ASSERT_TRUE(oldestTime && newestTime);
    // With one of 3626 slots kept free there are 3625 records and so 3624 steps of ten minutes
    // between oldest and newest, hence the minus two.
    EXPECT_EQ(*newestTime - *oldestTime, seconds{600} * (kArchiveRecords - 2));
    EXPECT_LE(*newestTime, FixedClock());
    EXPECT_TRUE(UnpackTime(ring.startTime).has_value());
    EXPECT_EQ(SettingsRecords(ring), 4);
    int ventilation = 0;
    // Byte 4 of a settings slot is the mode, and bit 0x40 in it marks ventilation. The two checks
    // below require at least one record with the bit and at least one without.
    for (int slot = 0; slot < kSettingsSlots; ++slot)
        ventilation += (ring.memory[slot * kSettingsSlotSize + 4] & 0x40) != 0;
    EXPECT_GT(ventilation, 0);
    EXPECT_LT(ventilation, 4);
}

TEST_F(ControllerTest, SecondLoopArchiveRunsPastTheEndOfTheRingWithoutFilling)
{
    const Ring ring = ReadRing(controller, 1);
    EXPECT_EQ(ring.fills, 0);
    const int free = ring.FreeSlot();
    ASSERT_GE(free, 0);
    EXPECT_LT(free, ring.startIndex); // wrapped past slot 3625
    EXPECT_TRUE(UnpackTime(ring.Time(kArchiveRecords - 1)).has_value());
    EXPECT_TRUE(UnpackTime(ring.Time(0)).has_value());
    // Slot 3625 and slot 0 are neighbours in the ring, so their times must be one period apart
    // just as within it.
    EXPECT_EQ(*UnpackTime(ring.Time(0)) - *UnpackTime(ring.Time(kArchiveRecords - 1)), seconds{300});
    EXPECT_EQ(*UnpackTime(ring.Time(ring.startIndex)), *UnpackTime(ring.startTime));
    EXPECT_EQ(SettingsRecords(ring), 2);
}

TEST_F(ControllerTest, ThirdLoopArchiveIsEmpty)
{
    const Ring ring = ReadRing(controller, 2);
    EXPECT_EQ(ring.fills, 0);
    // The search begins at the start index, so getting that same index back means recording has
    // not written anything there.
    EXPECT_EQ(ring.FreeSlot(), ring.startIndex);
    EXPECT_EQ(SettingsRecords(ring), 0);
    EXPECT_EQ(Ask(controller, CMD_ARCH_HEADER_RD, {2}).data[0], 0); // not running
}

TEST_F(ControllerTest, RecordsCarrySensorMarkersHereAndThere)
{
    const Ring ring = ReadRing(controller, 0);
    int faults = 0, missing = 0;
    for (int n = 0; n < kArchiveRecords; ++n) {
        const std::uint8_t *slot = ring.Slot(n);
        // The free slot is not a record, so its remaining bytes must not be counted as channels.
        if (slot[0] == kFreeSlot)
            continue;
        for (int k = 0; k < 8; ++k) {
            // Bytes 4 to 11 hold the low eight bits of channels 0 to 7, and bit k of byte 12 is
            // the ninth bit of channel k. A set ninth bit with low bits 0 or 1 is a marker: sensor
            // fault or no value.
            const bool ninth = slot[12] >> k & 1;
            faults += ninth && slot[4 + k] == 0;
            missing += ninth && slot[4 + k] == 1;
        }
    }
    EXPECT_GT(faults, 0);
    EXPECT_GT(missing, 0);
    EXPECT_LT(faults + missing, kArchiveRecords / 10);
}

// --- Time ---

TEST_F(ControllerTest, ClockKeepsRunningFromWhatWasWritten)
{
    // Written as 31 December 2024, 23:59:58, with weekday 7, which is ignored. Three seconds later
    // the time, date and year have rolled over, and the weekday is worked out from the date.
    Ask(controller, CMD_CLOCK_WR, {58, 59, 23, 7, 31, 12, 24});
    controller.Elapse(seconds{3});
    EXPECT_EQ(Ask(controller, CMD_CLOCK_RD).data, (Bytes{1, 0, 0, 3, 1, 1, 25})); // Wednesday 2025-01-01
}

TEST_F(ControllerTest, ClockRunsInRealTime)
{
    controller.With([](State &s) { s.simulate = true; });
    const Bytes first = Ask(controller, CMD_CLOCK_RD).data;
    const auto deadline = steady_clock::now() + seconds{3};
    // Polls until the second changes. The deadline keeps a clock that stands still from hanging
    // the test; the final check then fails instead.
    while (Ask(controller, CMD_CLOCK_RD).data == first && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds{50});
    EXPECT_NE(Ask(controller, CMD_CLOCK_RD).data, first);
}

std::int16_t Supply(Controller &controller)
{
    const Bytes state = Ask(controller, CMD_LOOP_STATE_RD, {0}).data;
    // The supply temperature is the first word of the state answer, in tenths. The cast to a
    // signed 16-bit type restores negative values.
    return static_cast<std::int16_t>(state[0] | state[1] << 8);
}

TEST_F(ControllerTest, SupplyTemperatureFollowsTheValveSlowly)
{
    // Manual control keeps the regulator from moving the valve meanwhile: action 1 opens it and
    // action 2 closes it. The limits are in tenths, so 150 allows at most 15 °C in ten seconds and
    // 50 demands a rise or fall of 5 °C within ten minutes.
    Ask(controller, CMD_VALVE_MANUAL, {0, 1, 1});
    const std::int16_t start = Supply(controller);
    controller.Elapse(seconds{10});
    const std::int16_t early = Supply(controller);
    controller.Elapse(minutes{10});
    const std::int16_t opened = Supply(controller);
    EXPECT_LT(std::abs(early - start), 150); // no jumps
    EXPECT_GT(opened, start + 50);
    Ask(controller, CMD_VALVE_MANUAL, {0, 1, 2});
    controller.Elapse(minutes{10});
    EXPECT_LT(Supply(controller), opened - 50);
}

TEST_F(ControllerTest, RunningArchiveRecordsEveryPeriod)
{
    const int freeBefore = ReadRing(controller, 1).FreeSlot();
    controller.Elapse(seconds{600}); // two periods of loop 2
    const Ring ring = ReadRing(controller, 1);
    // No wrap is needed here: the second loop's free slot starts at 100, far from the last slot
    // 3625.
    EXPECT_EQ(ring.FreeSlot(), freeBefore + 2);
    const auto newest = UnpackTime(ring.Time(freeBefore + 1));
    ASSERT_TRUE(newest.has_value());
    EXPECT_LE(*newest, FixedClock() + seconds{600});
    EXPECT_GT(*newest, FixedClock());
}

// The slot of the newest record: the one before the free slot.
int NewestSlot(const Ring &ring)
{
    // Adding the ring size first keeps the result from going negative: a free slot of 0 gives
    // 3625. A ring with a free slot is required, because the -1 from FreeSlot would turn into the
    // plausible index 3624.
    return (ring.FreeSlot() + kArchiveRecords - 1) % kArchiveRecords;
}

TEST_F(ControllerTest, FirstLiveRecordFollowsTheHistoryOnePeriodLater)
{
    const struct {
        std::uint8_t loop;
        int period;
    } cases[] = {{0, 600}, {1, 300}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.loop);
        // A new controller per case keeps the time elapsed for one loop from adding records to the
        // other. It has to be frozen again, as the fixture does that only for its own controller.
        Controller fresh{FixedClock()};
        fresh.With([](State &s) { s.simulate = false; });
        const auto before = UnpackTime(ReadRing(fresh, c.loop).Time(NewestSlot(ReadRing(fresh, c.loop))));
        fresh.Elapse(seconds{c.period});
        const Ring ring = ReadRing(fresh, c.loop);
        const auto after = UnpackTime(ring.Time(NewestSlot(ring)));
        ASSERT_TRUE(before && after);
        EXPECT_EQ(*after - *before, seconds{c.period});
    }
}

TEST_F(ControllerTest, RecordPacksItsTimeBigEndianAndNineBitChannelsWithMarkers)
{
    // Test temperatures pin the measured channels: network, supply, return, outdoor, room 1, room 2.
    controller.With([](State &s) {
        // A correction is added to a sensor's value, so it is cleared to let the pinned
        // temperatures reach the record unchanged.
        for (Sensor &sensor : s.sensors)
            sensor.correction = 0;
    });
    Bytes temps(2 * kSensorCount, 0);
    // Pairs of sensor and temperature in tenths. Records count in half degrees, so -5 becomes -1 =
    // 0x1FF, 1275 becomes 255 = 0x0FF, 210 becomes 42 = 0x2A and -1270 becomes -254 = 0x102. That
    // last one is the lowest real value, right above the markers 0x100 and 0x101.
    const std::pair<int, std::int16_t> pinned[] = {{13, kSensorFault}, {2, -5},  {3, 1275},
                                                   {0, kNoValue},      {4, 210}, {5, -1270}};
    for (const auto &[sensor, value] : pinned) {
        temps[2 * sensor] = static_cast<std::uint8_t>(value & 0xFF);
        temps[2 * sensor + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8);
    }
    ASSERT_EQ(Ask(controller, CMD_TEST_TEMP_SET, temps).data, Status(0));
    Ask(controller, CMD_RELAY_MANUAL, {0, 1, 1});
    Ask(controller, CMD_ALTER_MANUAL, {0, 1, 1});
    // The clock runs from 10:20:30 to 10:30:30, and records fall on whole periods, so the one
    // expected carries 10:30:00.
    controller.Elapse(seconds{600}); // loop 1 records at 10:30:00
    const Ring ring = ReadRing(controller, 0);
    const std::uint8_t *record = ring.Slot(NewestSlot(ring));
    const std::uint32_t stamp = PackTime(local_days{2024y / March / 4} + hours{10} + minutes{30});
    EXPECT_EQ(Bytes(record, record + 4),
              (Bytes{static_cast<std::uint8_t>(stamp >> 24), static_cast<std::uint8_t>(stamp >> 16),
                     static_cast<std::uint8_t>(stamp >> 8), static_cast<std::uint8_t>(stamp)}));
    EXPECT_EQ(record[4], 0x00);         // channel 0: sensor fault
    EXPECT_EQ(record[5], 0xFF);         // channel 1: -0,5 °C
    EXPECT_EQ(record[6], 0xFF);         // channel 2: 127,5 °C
    EXPECT_EQ(record[10], 0x01);        // channel 6: no value
    EXPECT_EQ(record[11], 0x2A);        // channel 7: 21,0 °C
    // The mask 0xC7 drops channels 3 to 5, which the test does not pin. Of the rest, bits 0, 1 and
    // 6 make 0x43.
    EXPECT_EQ(record[12] & 0xC7, 0x43); // ninth bits of channels 0, 1 and 6 set; 2 and 7 clear
    EXPECT_EQ(record[13], 0x02);        // channel 8: -127,0 °C, its ninth bit in byte 15
    EXPECT_EQ(record[15] & 0x80, 0x80);
    // Only the upper five bits are checked; bits 3 and 4 are the two relays, giving 0x18.
    EXPECT_EQ(record[17] & 0xF8, 0x18); // main and alternating relay on, both sensors fine
}

TEST_F(ControllerTest, RingWrapCountsAFillAndKeepsTheLatestRecords)
{
    // Loop 2 began at slot 3500 and writes at slot 100: 3399 more records fill the ring.
    controller.Elapse(seconds{300 * 3399});
    Ring ring = ReadRing(controller, 1);
    EXPECT_EQ(ring.fills, 0);
    EXPECT_EQ(ring.FreeSlot(), 3499);
    controller.Elapse(seconds{300});
    ring = ReadRing(controller, 1);
    EXPECT_EQ(ring.fills, 1);
    EXPECT_EQ(ring.startIndex, 3500);
    // The program takes the 3625 slots after the free one, oldest first: one period apart.
    const int free = ring.FreeSlot();
    EXPECT_EQ(free, 3500);
    // Starts one past the free slot and stops a slot early, because each step also looks at the
    // following one: 3625 records give 3624 pairs.
    for (int r = 1; r < kArchiveRecords - 1; ++r) {
        const int slot = (free + r) % kArchiveRecords, next = (slot + 1) % kArchiveRecords;
        const auto time = UnpackTime(ring.Time(slot)), later = UnpackTime(ring.Time(next));
        ASSERT_TRUE(time && later) << "slot " << slot;
        ASSERT_EQ(*later - *time, seconds{300}) << "slot " << slot;
    }
}

// --- Faults ---

TEST_F(ControllerTest, FaultsApplyOnceNTimesOrAlways)
{
    // The fields are kind, value and number of uses. After two unanswered requests the fault is
    // used up and the third is answered normally.
    controller.AddFault(CMD_SN_RD, {FaultKind::NoAnswer, 0, 2});
    EXPECT_FALSE(controller.Handle(CMD_SN_RD, {}).answer);
    EXPECT_FALSE(controller.Handle(CMD_SN_RD, {}).answer);
    EXPECT_TRUE(controller.Handle(CMD_SN_RD, {}).answer);

    controller.AddFault(CMD_SN_RD, {FaultKind::Refuse, 5, kAlways});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(controller.Handle(CMD_SN_RD, {}).answer->data, Status(5));
    controller.ClearFaults();
    EXPECT_EQ(controller.Handle(CMD_SN_RD, {}).answer->command, CMD_SN_RD);
}

TEST_F(ControllerTest, CommandFaultsComeBeforeFaultsForAll)
{
    controller.AddFaultForAll({FaultKind::Delay, 50, kAlways});
    controller.AddFault(CMD_SN_RD, {FaultKind::BadCrc});
    const Reply first = controller.Handle(CMD_SN_RD, {});
    EXPECT_TRUE(first.badCrc);
    // Faults are not combined. The one for the command is used first, and the delay for all
    // commands applies only once that is gone.
    EXPECT_EQ(first.delayMs, 0);
    EXPECT_EQ(controller.Handle(CMD_SN_RD, {}).delayMs, 50);
    EXPECT_EQ(controller.Handle(CMD_PASSWORD_RD, {}).delayMs, 50);
}

TEST_F(ControllerTest, LostOrRefusedWritesAreNotCarriedOut)
{
    controller.AddFault(CMD_SN_WR, {FaultKind::NoAnswer});
    controller.AddFault(CMD_PASSWORD_WR, {FaultKind::Refuse});
    // A spoilt checksum affects only the way back, so the write itself takes effect. The other two
    // faults strike before the command is carried out, which leaves serial and password at their
    // start values.
    controller.AddFault(CMD_LINKADDR_WR, {FaultKind::BadCrc});
    controller.Handle(CMD_SN_WR, Bytes{1, 0});
    controller.Handle(CMD_PASSWORD_WR, Bytes{1, 0});
    controller.Handle(CMD_LINKADDR_WR, Bytes{0xA5, 0x5A, 9});
    controller.With([](State &s) {
        EXPECT_EQ(s.serial, 3125);
        EXPECT_EQ(s.password, 5947);
        EXPECT_EQ(s.linkAddr, 9); // only its answer was spoilt
    });
}

struct Shaped {
    const char *what;
    Fault fault;
    std::uint8_t command;
    Bytes data;
    std::uint8_t answerCommand;
    std::size_t answerLength;
};

TEST_F(ControllerTest, FaultsShapeTheAnswer)
{
    // A full sensor answer has 5 bytes. A short answer without a value drops one byte, and a value
    // of 9 stops at an empty answer instead of going below zero. For another command without a
    // value, a read is answered as a status; a write, whose normal answer is a status, gets its
    // own command back.
    const Shaped cases[] = {
        {"other command to a read", {FaultKind::OtherCommand}, CMD_THERMO_RD, {0}, CMD_STATUS, 1},
        {"other command to a write", {FaultKind::OtherCommand}, CMD_SN_WR, {1, 0}, CMD_SN_WR, 1},
        {"given other command", {FaultKind::OtherCommand, 24}, CMD_THERMO_RD, {0}, 24, 5},
        {"short answer", {FaultKind::ShortAnswer}, CMD_THERMO_RD, {0}, CMD_THERMO_RD, 4},
        {"much shorter answer", {FaultKind::ShortAnswer, 9}, CMD_THERMO_RD, {0}, CMD_THERMO_RD, 0},
        {"long answer", {FaultKind::LongAnswer, 3}, CMD_HOLIDAY_RD, {}, CMD_HOLIDAY_RD, 35},
        {"refusal", {FaultKind::Refuse}, CMD_HOLIDAY_WR, Bytes(32), CMD_STATUS, 1},
    };
    for (const Shaped &c : cases) {
        SCOPED_TRACE(c.what);
        // The fault is good for one use, so it is spent by the request below and the next case on
        // the same command starts without it.
        controller.AddFault(c.command, c.fault);
        const Reply reply = controller.Handle(c.command, c.data);
        ASSERT_TRUE(reply.answer);
        EXPECT_EQ(reply.answer->command, c.answerCommand);
        EXPECT_EQ(reply.answer->data.size(), c.answerLength);
        EXPECT_EQ(reply.fault, c.fault.kind);
    }
    // Two faults queued on the same command are used in the order they were added: the first
    // request is answered late, the second with noise. Without a value, the late answer still
    // waits at least a second.
    controller.AddFault(CMD_SN_RD, {FaultKind::LateAnswer});
    controller.AddFault(CMD_SN_RD, {FaultKind::Noise, 40});
    EXPECT_GE(controller.Handle(CMD_SN_RD, {}).delayMs, 1000);
    EXPECT_EQ(controller.Handle(CMD_SN_RD, {}).noiseBytes, 40);
}

TEST_F(ControllerTest, RecordsEveryRequestInOrder)
{
    // A request that gets no answer must appear in the record too, otherwise tests could not count
    // retries.
    controller.AddFault(CMD_SN_RD, {FaultKind::NoAnswer});
    controller.Handle(CMD_SN_RD, {});
    controller.Handle(CMD_THERMO_RD, Bytes{4});
    const std::vector<Request> requests = controller.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].command, CMD_SN_RD);
    EXPECT_EQ(requests[1].command, CMD_THERMO_RD);
    EXPECT_EQ(requests[1].data, Bytes{4});
    controller.ClearRequests();
    EXPECT_TRUE(controller.Requests().empty());
}

// --- The command-line form of a fault ---

TEST(FaultSyntax, ParsesCommandKindValueAndCount)
{
    struct Case {
        const char *spec;
        std::optional<std::uint8_t> command;
        FaultKind kind;
        int value;
        int times;
    };
    // The form is command, kind with an optional value, and an optional count, separated by
    // colons. Commands may be decimal, hexadecimal or a name, with or without the CMD_ prefix and
    // in either case; "all" yields no command. Left out, the value is 0 and the count is 1.
    const Case cases[] = {
        {"23:noanswer", 23, FaultKind::NoAnswer, 0, 1},
        {"15:refuse=3:times=2", 15, FaultKind::Refuse, 3, 2},
        {"all:delay=50", std::nullopt, FaultKind::Delay, 50, 1},
        {"CMD_CLOCK_RD:badcrc:always", CMD_CLOCK_RD, FaultKind::BadCrc, 0, kAlways},
        {"thermo_rd:short=2:once", CMD_THERMO_RD, FaultKind::ShortAnswer, 2, 1},
        {"0x1E:othercmd=1", CMD_ARCH_BLOCK_RD, FaultKind::OtherCommand, 1, 1},
        {"9:long", CMD_COMMENT_RD, FaultKind::LongAnswer, 0, 1},
        {"ALL:Noise=600", std::nullopt, FaultKind::Noise, 600, 1},
        {"31:late=400", CMD_ARCH_HEADER_RD, FaultKind::LateAnswer, 400, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.spec);
        std::string error;
        const auto rule = ParseFault(c.spec, error);
        ASSERT_TRUE(rule) << error;
        EXPECT_EQ(rule->command, c.command);
        EXPECT_EQ(rule->fault.kind, c.kind);
        EXPECT_EQ(rule->fault.value, c.value);
        EXPECT_EQ(rule->fault.times, c.times);
    }
}

TEST(FaultSyntax, RejectsWhatItDoesNotUnderstand)
{
    // Covers a missing kind, an unknown kind or command, a command above 127, values that are not
    // plain non-negative numbers, a count of zero and a part too many.
    for (const char *spec :
         {"", "23", "23:", "23:explode", "128:noanswer", "CMD_NONE:noanswer", "23:delay=x", "23:delay=-5",
          "23:noanswer:times=0", "23:noanswer:twice", "23:noanswer:once:extra"}) {
        SCOPED_TRACE(spec);
        std::string error;
        EXPECT_FALSE(ParseFault(spec, error));
        // A rejection must also explain itself, since the text is what a user of the command line
        // gets to see.
        EXPECT_FALSE(error.empty());
    }
}

// --- Packed time ---

TEST(PackedTime, MatchesTheControllersCounting)
{
    // A fixed pair of time and number is checked in both directions, so an error shared by packing
    // and unpacking cannot cancel out. Zero is not a time, which SettingsRecords relies on for
    // unused slots.
    const LocalTime time = local_days{2012y / March / 15} + hours{10} + minutes{20} + seconds{30};
    EXPECT_EQ(PackTime(time), 0x1A4827EEu);
    EXPECT_EQ(UnpackTime(0x1A4827EE), time);
    EXPECT_FALSE(UnpackTime(0));
}

} // namespace
