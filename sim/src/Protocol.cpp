// Every command of the catalogue with the payload layouts the program expects.
#include "Protocol.h"

#include "Archive.h"
#include "Bytes.h"
#include "Model.h"
#include "Params.h"
#include "WakeCodes.h"

#include <algorithm>
#include <array>

namespace km3040 {

using namespace std::chrono;

// A refusal and a successful write share the same command and differ in the one data byte: 0 is
// success, as in Ok, and other codes give the reason.
Answer Refused(std::uint8_t code)
{
    return {CMD_STATUS, {code}};
}

namespace {

Answer Ok()
{
    return {CMD_STATUS, {0}};
}

// Builds a read answer with the packing helpers.
template <class F> Answer Data(std::uint8_t command, F &&pack)
{
    // The writer works on the data of this answer, so a pack function only has to write its fields
    // in the order they travel.
    Answer answer{command, {}};
    Writer out(answer.data);
    pack(out);
    return answer;
}

// Loop selectors 0..2 name a loop; the state reads answer any other selector with the first loop.
int PolledLoop(std::uint8_t selector)
{
    return selector < kLoopCount ? selector : 0;
}

// --- Identity, access, clock ---

Answer InfoRead(State &s, std::uint8_t cmd, std::span<const std::uint8_t>)
{
    // A longer version text is cut to its first 255 bytes. The unnamed parameter is there because
    // all handlers share one signature.
    return {cmd, {s.version.begin(), s.version.begin() + std::min<std::size_t>(s.version.size(), 255)}};
}

Answer CommentRead(State &s, std::uint8_t cmd, std::span<const std::uint8_t>)
{
    return {cmd, {s.comment.begin(), s.comment.begin() + std::min<std::size_t>(s.comment.size(), 255)}};
}

Answer CommentWrite(State &s, std::uint8_t, std::span<const std::uint8_t> data)
{
    // The text may have any length, and an empty request clears the comment. What is kept here can
    // be longer than what CommentRead gives back.
    s.comment.assign(data.begin(), data.end());
    return Ok();
}

Answer SerialRead(State &s, std::uint8_t cmd, std::span<const std::uint8_t>)
{
    return Data(cmd, [&](Writer &out) { out.Word(s.serial); });
}

Answer SerialWrite(State &s, std::uint8_t, std::span<const std::uint8_t> data)
{
    // The handler counts on two bytes being there, the length stated in its kCommands row. The
    // other fixed-length handlers lean on their rows in the same way.
    s.serial = Reader(data).Word();
    return Ok();
}

Answer PasswordRead(State &s, std::uint8_t cmd, std::span<const std::uint8_t>)
{
    return Data(cmd, [&](Writer &out) { out.Word(s.password); });
}

Answer PasswordWrite(State &s, std::uint8_t, std::span<const std::uint8_t> data)
{
    s.password = Reader(data).Word();
    return Ok();
}

Answer LinkAddrRead(State &s, std::uint8_t cmd, std::span<const std::uint8_t>)
{
    return {cmd, {s.linkAddr}};
}

Answer LinkAddrWrite(State &s, std::uint8_t, std::span<const std::uint8_t> data)
{
    Reader in(data);
    // The guard word comes first in the request and is checked before the address is read, so a
    // refused request leaves the address alone.
    if (in.Word() != LinkAddrGuard())
        return Refused(kBadGuard);
    const std::uint8_t address = in.Byte();
    if (address > 127)
        return Refused(kOutOfRange);
    s.linkAddr = address;
    return Ok();
}

Answer ClockRead(State &s, std::uint8_t cmd, std::span<const std::uint8_t>)
{
    // The clock is split into a whole day and the time within it. Wednesday 5 March 2025, 14:30:15
    // travels as 15, 30, 14, 3, 5, 3, 25.
    const auto day = floor<days>(s.clock);
    const year_month_day date{day};
    const hh_mm_ss time{s.clock - day};
    return {
        cmd,
        {static_cast<std::uint8_t>(time.seconds().count()), static_cast<std::uint8_t>(time.minutes().count()),
         static_cast<std::uint8_t>(time.hours().count()),
         static_cast<std::uint8_t>(weekday{day}.iso_encoding()),
         static_cast<std::uint8_t>(unsigned(date.day())), static_cast<std::uint8_t>(unsigned(date.month())),
         static_cast<std::uint8_t>((int(date.year()) - 2000) % 100)}};
}

Answer ClockWrite(State &s, std::uint8_t, std::span<const std::uint8_t> data)
{
    // Byte 3, the day of the week, follows from the date.
    const year_month_day date{year{2000 + data[6]}, month{data[5]}, day{data[4]}};
    if (data[0] > 59 || data[1] > 59 || data[2] > 23 || data[6] > 99 || !date.ok())
        return Refused(kOutOfRange);
    // Only the clock changes here. Plant::Record notices a large jump on its own and starts again
    // from the next boundary.
    s.clock = local_days{date} + hours{data[2]} + minutes{data[1]} + seconds{data[0]};
    return Ok();
}

// --- Holidays, sensors, flows ---

Answer HolidayRead(State &s, std::uint8_t cmd, std::span<const std::uint8_t>)
{
    return Data(cmd, [&](Writer &out) {
        for (std::uint16_t holiday : s.holidays)
            out.Word(holiday);
    });
}

Answer HolidayWrite(State &s, std::uint8_t, std::span<const std::uint8_t> data)
{
    Reader in(data);
    // The whole list is replaced, in the same order HolidayRead sends it. A single day cannot be
    // changed without sending the others.
    for (std::uint16_t &holiday : s.holidays)
        holiday = in.Word();
    return Ok();
}

Answer ThermoRead(State &s, std::uint8_t cmd, std::span<const std::uint8_t> data)
{
    const int sensor = data[0];
    if (sensor >= kSensorCount)
        return Refused(kOutOfRange);
    return Data(cmd, [&](Writer &out) {
        // This value already contains the correction, or is the test temperature with the
        // correction while one is set. The correction is sent beside it for display and must not
        // be added again.
        out.Word(static_cast<std::uint16_t>(Reading(s, sensor)));
        out.Word(static_cast<std::uint16_t>(s.sensors[sensor].correction));
        out.Byte(s.sensors[sensor].status);
    });
}

Answer ThermoCorrWrite(State &s, std::uint8_t, std::span<const std::uint8_t> data)
{
    Reader in(data);
    const int sensor = in.Byte();
    if (sensor >= kSensorCount)
        return Refused(kOutOfRange);
    // The measurement itself is not changed: Reading adds the correction each time, so the next
    // answer already shows it.
    s.sensors[sensor].correction = static_cast<std::int16_t>(in.Word());
    return Ok();
}

Answer FlowRead(State &s, std::uint8_t cmd, std::span<const std::uint8_t> data)
{
    const int meter = data[0];
    if (meter >= kFlowCount)
        return Refused(kOutOfRange);
    // The raw value and its scale travel side by side; the scale is not applied here.
    return Data(cmd, [&](Writer &out) {
        out.Word(static_cast<std::uint16_t>(s.flows[meter].value));
        out.Word(s.flows[meter].scale);
    });
}

Answer FlowScaleWrite(State &s, std::uint8_t, std::span<const std::uint8_t> data)
{
    Reader in(data);
    const int meter = in.Byte();
    if (meter >= kFlowCount)
        return Refused(kOutOfRange);
    s.flows[meter].scale = in.Word();
    return Ok();
}

// --- Loop configuration ---

std::uint32_t Now(const State &s)
{
    return PackTime(s.clock);
}

Answer ParamsRead(State &s, std::uint8_t cmd, std::span<const std::uint8_t> data)
{
    // Unlike the state reads, which fall back to the first loop, the configuration commands refuse
    // an unknown loop.
    if (data[0] >= kLoopCount)
        return Refused(kOutOfRange);
    // One handler serves both parts, and the command code alone picks the layout. A new command
    // sent here would get part 2.
    const auto layout = cmd == CMD_PARAMS1_RD ? Part1Layout() : Part2Layout();
    return Data(cmd, [&](Writer &out) { PackParams(s.loops[data[0]].params, layout, out); });
}

Answer ParamsWrite(State &s, std::uint8_t cmd, std::span<const std::uint8_t> data)
{
    Reader in(data);
    // The same reader goes on to UnpackParams, so the parameters start right after the loop byte.
    // That is why the table lengths are 41 and 20 for parts of 40 and 19 bytes.
    const int loopIndex = in.Byte();
    if (loopIndex >= kLoopCount)
        return Refused(kOutOfRange);
    Loop &loop = s.loops[loopIndex];
    UnpackParams(loop.params, cmd == CMD_PARAMS1_WR ? Part1Layout() : Part2Layout(), in);
    // Comes after the unpacking, because it is given the loop with its new parameters.
    SyncArchiveHeader(loop, loopIndex, Now(s));
    // The program writes part 2 last: the set is complete, so the controller keeps a dated copy.
    if (cmd == CMD_PARAMS2_WR)
        StoreSettingsRecord(loop.archive, Now(s), loop.params);
    return Ok();
}

// Day code 8 is the holidays row 0; 1..7 are Monday..Sunday.
int ScheduleRowOf(std::uint8_t dayCode)
{
    return dayCode == 8 ? 0 : (dayCode >= 1 && dayCode <= 7 ? dayCode : -1);
}

Answer SetpointRead(State &s, std::uint8_t cmd, std::span<const std::uint8_t> data)
{
    const int row = ScheduleRowOf(data[1]);
    if (data[0] >= kLoopCount || row < 0)
        return Refused(kOutOfRange);
    return Data(cmd, [&](Writer &out) {
        // Five bytes per point: hour, minute, the 15-bit temperature as a word and the relay. A
        // stored 0x80C8 goes out as temperature 200 and relay 1.
        for (const SchedulePoint &point : s.loops[data[0]].schedule[row])
            out.Byte(point.time >> 8)
                .Byte(point.time & 0xFF)
                .Word(point.temp & 0x7FFF)
                .Byte(point.temp >> 15);
    });
}

Answer SetpointWrite(State &s, std::uint8_t, std::span<const std::uint8_t> data)
{
    const int row = ScheduleRowOf(data[1]);
    if (data[0] >= kLoopCount || row < 0)
        return Refused(kOutOfRange);
    Reader in(data.subspan(2));
    for (SchedulePoint &point : s.loops[data[0]].schedule[row]) {
        // These reads must stay in one declaration or in separate statements: declarators are
        // evaluated from left to right, while the order of function arguments is not fixed and
        // could mix up the bytes.
        const unsigned hour = in.Byte(), minute = in.Byte(), temp = in.Word(), relay = in.Byte();
        point.time = static_cast<std::uint16_t>(hour << 8 | minute);
        // The reverse of SetpointRead: temperature 200 with relay 1 is stored as 0x80C8. Masking
        // both parts keeps a stray bit of the temperature out of the relay bit, and of the relay
        // byte only the lowest bit counts.
        point.temp = static_cast<std::uint16_t>((temp & 0x7FFF) | (relay & 1) << 15);
    }
    return Ok();
}

// The curve travels as loop, first point, point count and the words.
bool CurveRange(std::span<const std::uint8_t> data)
{
    // The sum is made in int, so a first point of 200 with 100 points gives 300 and is refused,
    // where a byte would have wrapped to 44. An empty range is refused too. The caller must have
    // at least three bytes.
    return data[0] < kLoopCount && data[1] + data[2] <= kCurvePoints && data[2] > 0;
}

Answer CurveRead(State &s, std::uint8_t cmd, std::span<const std::uint8_t> data)
{
    if (!CurveRange(data))
        return Refused(kOutOfRange);
    return Data(cmd, [&](Writer &out) {
        for (int j = data[1]; j < data[1] + data[2]; ++j)
            out.Word(static_cast<std::uint16_t>(s.loops[data[0]].backWater[j]));
    });
}

Answer CurveWrite(State &s, std::uint8_t, std::span<const std::uint8_t> data)
{
    // The table gives no fixed length for this command, so it is checked here: two points need 3 +
    // 2 * 2 = 7 bytes. The test for three bytes comes first, because the next one reads data[2]
    // and CurveRange reads all three.
    if (data.size() < 3 || data.size() != 3u + 2u * data[2])
        return Refused(kBadLength);
    if (!CurveRange(data))
        return Refused(kOutOfRange);
    Reader in(data.subspan(3));
    for (int j = data[1]; j < data[1] + data[2]; ++j)
        s.loops[data[0]].backWater[j] = static_cast<std::int16_t>(in.Word());
    return Ok();
}

// --- Live state, manual control, test temperatures ---

Answer LoopStateRead(State &s, std::uint8_t cmd, std::span<const std::uint8_t> data)
{
    const int loopIndex = PolledLoop(data[0]);
    const Loop &loop = s.loops[loopIndex];
    const LoopSensors sensors = SensorsOf(loopIndex);
    const LoopLive &live = loop.live;
    // A hot-water loop has no rooms. Its third word is the mixed heat carrier, and the second room
    // and the mean go out as kNoValue so that a reader does not take them for temperatures.
    const bool hotWater = TypeOfLoop(loopIndex, loop.params) == kHotWater;
    auto word = [](std::int16_t value) { return static_cast<std::uint16_t>(value); };
    // The order of these calls is the layout of the answer: eleven words, ten bytes and the flow
    // as a last word, 34 bytes in all.
    return Data(cmd, [&](Writer &out) {
        out.Word(word(Reading(s, sensors.main))).Word(word(Reading(s, sensors.ret)));
        out.Word(word(Reading(s, sensors.room1)));
        out.Word(word(hotWater ? kNoValue : Reading(s, sensors.room2)));
        out.Word(word(hotWater ? kNoValue : MeanReading(s, sensors.room1, sensors.room2)));
        out.Word(word(Reading(s, OutdoorSensor(loop.params)))).Word(word(live.curveTemp));
        out.Word(word(live.setpoint))
            .Word(word(live.required))
            .Word(word(live.actionTime))
            .Word(word(live.delta));
        // Only the low four bits of the mode are sent, the same bits that Plant::Regulate tests to
        // see whether the channel is on.
        out.Byte(loop.params.mode & 0x0F).Byte(live.valveState).Byte(live.returnFlag).Byte(live.alarm);
        out.Byte(loop.params.relay_mode).Byte(live.pump).Byte(live.alter).Byte(loop.manual.Bits());
        out.Byte(live.dryRun).Byte(live.pressure).Word(word(s.flows[loopIndex].value));
    });
}

Answer ControlDataRead(State &s, std::uint8_t cmd, std::span<const std::uint8_t> data)
{
    const LoopLive &live = s.loops[PolledLoop(data[0])].live;
    // Twelve bytes: the two single-byte fields stand apart, with the cycle counter between them,
    // and the standby counter takes the last four.
    return Data(cmd, [&](Writer &out) {
        out.Byte(live.vstat).Word(static_cast<std::uint16_t>(live.cycleCounter)).Byte(live.relayDemand);
        out.Word(static_cast<std::uint16_t>(live.pumpProtectCounter));
        out.Word(static_cast<std::uint16_t>(live.pressureCounter));
        out.Dword(static_cast<std::uint32_t>(live.standbyCounter));
    });
}

// Request: loop, manual (1) or automatic (0), the action; the state answer shows the result at once.
Answer ManualCommand(State &s, std::uint8_t cmd, std::span<const std::uint8_t> data)
{
    const int loopIndex = data[0];
    const bool manual = data[1] != 0;
    // All checks come before the first change, so a refused request has no effect. Only the valve
    // needs a check of its action, as it has three states; the relays use the lowest bit.
    if (loopIndex >= kLoopCount || data[1] > 1 || (cmd == CMD_VALVE_MANUAL && data[2] > 2))
        return Refused(kOutOfRange);
    Loop &loop = s.loops[loopIndex];
    ManualControl &m = loop.manual;
    const bool on = data[2] & 1;
    switch (cmd) {
    case CMD_VALVE_MANUAL:
        m.valve = manual;
        // A return to automatic leaves the live state as it is, and the next Plant::Regulate works
        // it out anew.
        if (manual) {
            m.valveAction = data[2];
            loop.live.valveState = data[2];
        }
        break;
    case CMD_RELAY_MANUAL:
        m.relay = manual;
        if (manual) {
            m.relayOn = on;
            loop.live.pump = on;
        }
        break;
    // Of the three commands the table sends here, this is the one left over, CMD_ALTER_MANUAL.
    default:
        m.alter = manual;
        if (manual) {
            m.alterOn = on;
            loop.live.alter = on;
        }
        break;
    }
    return Ok();
}

Answer TestTempSet(State &s, std::uint8_t, std::span<const std::uint8_t> data)
{
    Reader in(data);
    std::array<std::int16_t, kSensorCount> temps{};
    // One word per sensor, in index order. The set is read in full before it is stored, so the
    // readings change all at once.
    for (std::int16_t &temp : temps)
        temp = static_cast<std::int16_t>(in.Word());
    s.testTemps = temps;
    return Ok();
}

Answer TestTempReset(State &s, std::uint8_t, std::span<const std::uint8_t>)
{
    // Readings go back to the sensor values, which the plant has kept moving while the test
    // temperatures covered them.
    s.testTemps.reset();
    return Ok();
}

// --- Archives ---

Answer ArchHeaderRead(State &s, std::uint8_t cmd, std::span<const std::uint8_t> data)
{
    if (data[0] >= kLoopCount)
        return Refused(kOutOfRange);
    const ArchiveHeader &h = s.loops[data[0]].archive.header;
    // The answer takes 11 bytes, with the start time as a packed double word and the start index
    // after it.
    return Data(cmd, [&](Writer &out) {
        out.Byte(h.running).Byte(h.loopMode).Word(static_cast<std::uint16_t>(h.period)).Byte(h.fills);
        out.Dword(h.startTime).Word(h.startIndex);
    });
}

// Request: offset in the loop's archive memory (word), loop, 0, byte count.
Answer ArchBlockRead(State &s, std::uint8_t cmd, std::span<const std::uint8_t> data)
{
    Reader in(data);
    const int offset = in.Word(), loopIndex = in.Byte(), zero = in.Byte(), count = in.Byte();
    // The sum is an int, so an offset near 65535 cannot wrap past the check. A block of zero bytes
    // is refused, and one request brings at most 255, so a reader fetches the memory in pieces.
    if (loopIndex >= kLoopCount || zero != 0 || count == 0 || offset + count > kArchiveMemorySize)
        return Refused(kOutOfRange);
    const auto &memory = s.loops[loopIndex].archive.memory;
    return {cmd, {memory.begin() + offset, memory.begin() + offset + count}};
}

Answer ArchClear(State &s, std::uint8_t, std::span<const std::uint8_t> data)
{
    if (data[0] >= kLoopCount)
        return Refused(kOutOfRange);
    LoopArchive &archive = s.loops[data[0]].archive;
    // A running archive starts again from the present time; a stopped one is given 0 instead of a
    // start time.
    ClearDataArchive(archive, archive.header.running ? Now(s) : 0);
    return Ok();
}

constexpr bool R = true, W = false;

// Each row holds the code, whether it is a read, the request length in bytes and the handler. A
// length of -1 marks a variable one, which the handler must cope with itself. The array size has
// to grow with a new row, or the table does not compile.
const std::array<CommandInfo, 35> kCommands{{
    {CMD_INFO_RD, R, 0, InfoRead},
    {CMD_LINKADDR_WR, W, 3, LinkAddrWrite},
    {CMD_LINKADDR_RD, R, 0, LinkAddrRead},
    {CMD_LOOP_STATE_RD, R, 1, LoopStateRead},
    {CMD_SN_RD, R, 0, SerialRead},
    {CMD_SN_WR, W, 2, SerialWrite},
    {CMD_COMMENT_RD, R, 0, CommentRead},
    {CMD_COMMENT_WR, W, -1, CommentWrite},
    {CMD_CLOCK_RD, R, 0, ClockRead},
    {CMD_CLOCK_WR, W, 7, ClockWrite},
    {CMD_PARAMS2_RD, R, 1, ParamsRead},
    {CMD_PARAMS2_WR, W, 20, ParamsWrite},
    {CMD_HOLIDAY_RD, R, 0, HolidayRead},
    {CMD_HOLIDAY_WR, W, 32, HolidayWrite},
    {CMD_SETPOINT_RD, R, 2, SetpointRead},
    {CMD_SETPOINT_WR, W, 32, SetpointWrite},
    {CMD_GRAF_RD, R, 3, CurveRead},
    {CMD_GRAF_WR, W, -1, CurveWrite},
    {CMD_PASSWORD_RD, R, 0, PasswordRead},
    {CMD_PASSWORD_WR, W, 2, PasswordWrite},
    {CMD_THERMO_RD, R, 1, ThermoRead},
    {CMD_THERMO_CORR_WR, W, 3, ThermoCorrWrite},
    {CMD_PARAMS1_RD, R, 1, ParamsRead},
    {CMD_PARAMS1_WR, W, 41, ParamsWrite},
    {CMD_RELAY_MANUAL, W, 3, ManualCommand},
    {CMD_VALVE_MANUAL, W, 3, ManualCommand},
    {CMD_ARCH_CLEAR, W, 1, ArchClear},
    {CMD_ARCH_BLOCK_RD, R, 5, ArchBlockRead},
    {CMD_ARCH_HEADER_RD, R, 1, ArchHeaderRead},
    {CMD_FLOW_RD, R, 1, FlowRead},
    {CMD_FLOW_SCALE_WR, W, 3, FlowScaleWrite},
    {CMD_ALTER_MANUAL, W, 3, ManualCommand},
    {CMD_TEST_TEMP_SET, W, 2 * kSensorCount, TestTempSet},
    {CMD_TEST_TEMP_RESET, W, 0, TestTempReset},
    {CMD_CONTROL_DATA_RD, R, 1, ControlDataRead},
}};

} // namespace

// The pointer leads into the constant table and stays valid for the whole run. An unknown code
// gives a null pointer, which the caller must test before it uses the handler.
const CommandInfo *FindCommandInfo(std::uint8_t code)
{
    const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                    [code](const CommandInfo &info) { return info.code == code; });
    return found == kCommands.end() ? nullptr : &*found;
}

const char *CommandName(std::uint8_t code)
{
    const char *name = WakeCommandName(code);
    // Never null, so callers can build a string from it directly, as the name search in
    // CommandCode does.
    return name ? name : "?";
}

std::uint16_t LinkAddrGuard()
{
    // The one place the guard word is taken from, so LinkAddrWrite and other callers compare with
    // the same value.
    return HEATPILOT_LINKADDR_GUARD;
}

} // namespace km3040
