#include "Wake.h"

#include "SerialLine.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace {

using enum AnswerTest;

constexpr std::array<WakeCommandInfo, 35> kCatalogue{{
    {CMD_INFO_RD, Cmd, 0, 200},
    {CMD_LINKADDR_WR, Status, 0, 500},
    {CMD_LINKADDR_RD, Read, 1, 500},
    {CMD_LOOP_STATE_RD, Cmd, 0, 200},
    {CMD_SN_RD, Read, 2, 200},
    {CMD_SN_WR, Status, 0, 200},
    {CMD_COMMENT_RD, Cmd, 0, 200},
    {CMD_COMMENT_WR, Status, 0, 200},
    {CMD_CLOCK_RD, Read, 7, 500},
    {CMD_CLOCK_WR, Status, 0, 500},
    {CMD_PARAMS2_RD, Cmd, 0, 200},
    {CMD_PARAMS2_WR, Status, 0, 1000},
    {CMD_HOLIDAY_RD, Read, 32, 200},
    {CMD_HOLIDAY_WR, Status, 0, 500},
    {CMD_SETPOINT_RD, Read, 30, 200},
    {CMD_SETPOINT_WR, Status, 0, 1000},
    {CMD_GRAF_RD, Read, 102, 200},
    {CMD_GRAF_WR, Status, 0, 1000},
    {CMD_PASSWORD_RD, Read, 2, 200},
    {CMD_PASSWORD_WR, Status, 0, 200},
    {CMD_THERMO_RD, Read, 5, 200},
    {CMD_THERMO_CORR_WR, Status, 0, 200},
    {CMD_PARAMS1_RD, Cmd, 0, 200},
    {CMD_PARAMS1_WR, Status, 0, 1000},
    {CMD_RELAY_MANUAL, Status, 0, 200},
    {CMD_VALVE_MANUAL, Status, 0, 200},
    {CMD_ARCH_CLEAR, Status, 0, 200},
    {CMD_ARCH_BLOCK_RD, Read, -1, 500},
    {CMD_ARCH_HEADER_RD, Read, 11, 200},
    {CMD_FLOW_RD, Read, 4, 200},
    {CMD_FLOW_SCALE_WR, Status, 0, 200},
    {CMD_ALTER_MANUAL, Status, 0, 200},
    {CMD_TEST_TEMP_SET, Status, 0, 200},
    {CMD_TEST_TEMP_RESET, Status, 0, 200},
    {CMD_CONTROL_DATA_RD, Cmd, 0, 200},
}};

std::uint8_t ExpectedCommand(const WakeCommandInfo &info)
{
    return info.test == Status ? std::uint8_t{CMD_STATUS} : info.code;
}

// The one check of every answer: its command first, then what the command's test asks of the rest.
bool PassesTest(const WakeCommandInfo &info, const WakeAnswer &answer, int expectedLength)
{
    if (answer.command != ExpectedCommand(info))
        return false;
    switch (info.test) {
    case Read: return answer.length == expectedLength;
    case Cmd: return true;
    case Status: return answer.length >= 1 && answer.data[0] == 0;
    }
    return false;
}

ExchangeResult Stop(ExchangeResult result, ExchangeStep step, ExchangeFault code)
{
    result.ok = false;
    result.failedAt = step;
    result.code = code;
    return result;
}

// A result before anything was tried: what it asks and what it belongs to.
ExchangeResult Begun(std::uint8_t command, Operation operation, int expectedLength = 0)
{
    ExchangeResult result;
    result.command = command;
    result.operation = operation;
    result.expectedLength = expectedLength;
    return result;
}

// Why an answer of the right command failed its test.
ExchangeFault TestFault(const WakeCommandInfo &info)
{
    return info.test == Status ? ExchangeFault::Refused : ExchangeFault::Short;
}

} // namespace

const WakeCommandInfo *FindCommand(std::uint8_t code)
{
    for (const auto &info : kCatalogue)
        if (info.code == code)
            return &info;
    return nullptr;
}

namespace {

// The steps of the exchange; the caller holds the line lock. Input left from earlier exchanges is
// drained first, so an answer that came too late is never taken for this request's.
// Whom a request goes to and how long its answer is awaited.
struct ExchangeTarget {
    std::uint8_t address;
    std::uint32_t timeoutMs;
    const std::function<bool()> *givenUp = nullptr; // asked between slices of the wait; may end it
};

// How often a wait that may be given up looks whether it is, beyond the line's link delay: so short
// that a search through a shared line (50 ms a silent address) loses no controller behind it.
constexpr std::uint32_t kGiveUpLookMs = 20;

// The wait for the answer: whole, or in slices while the asker may give up on it.
SerialLine::Received ReceiveAnswer(SerialLine &line, const ExchangeTarget &target, WakeAnswer &answer,
                                   std::vector<DroppedFrame> &discarded)
{
    const std::uint32_t timeoutMs = line.AnswerTimeout(target.timeoutMs);
    if (!target.givenUp)
        return line.ReceiveFrame(target.address, timeoutMs, answer, discarded);
    const std::uint32_t sliceMs = std::min(timeoutMs, line.AnswerTimeout(kGiveUpLookMs));
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const SerialLine::Received received = line.ReceiveFrame(target.address, sliceMs, answer, discarded);
        const auto waited = std::chrono::steady_clock::now() - start;
        if (received != SerialLine::Received::Nothing || waited >= std::chrono::milliseconds(timeoutMs) ||
            line.Lost() || (*target.givenUp)())
            return received;
    }
}

ExchangeResult ExchangeOnLine(SerialLine &line, const ExchangeTarget &target, const WakeCommandInfo &info,
                              const WakeRequest &request, Operation operation,
                              std::optional<int> answerLength, std::vector<DroppedFrame> &discarded,
                              SerialLine::Received &received)
{
    const int expectedLength = answerLength.value_or(info.answerLength);
    ExchangeResult result = Begun(info.code, operation, expectedLength);
    received = SerialLine::Received::Nothing;
    discarded = line.DrainStaleInput();
    if (line.Busy())
        return Stop(result, ExchangeStep::Sent, ExchangeFault::BusyLine);
    if (!line.SendFrame(target.address, info.code, request))
        return Stop(result, ExchangeStep::Sent, ExchangeFault::NotSent);

    WakeAnswer &answer = result.answer;
    received = ReceiveAnswer(line, target, answer, discarded);
    if (received == SerialLine::Received::Damaged)
        return Stop(result, ExchangeStep::Received, ExchangeFault::Damaged);
    if (received != SerialLine::Received::Answer)
        return Stop(result, ExchangeStep::Received,
                    line.Lost() ? ExchangeFault::LineLost : ExchangeFault::NoAnswer);
    result.answered = true;

    if (answer.command != ExpectedCommand(info))
        return Stop(result,
                    WrongCommandIsUnanswered(operation) ? ExchangeStep::Received : ExchangeStep::Tested,
                    ExchangeFault::WrongCommand);
    if (!PassesTest(info, answer, expectedLength))
        return Stop(result, ExchangeStep::Tested, TestFault(info));

    result.ok = true;
    result.code = ExchangeFault::None;
    return result;
}

// One exchange under the line lock, told to the observer; repeat counts the times it was asked before.
ExchangeResult ExchangeHere(SerialLine &line, std::optional<ExchangeTarget> target,
                            const WakeCommandInfo &info, const WakeRequest &request, Operation operation,
                            std::optional<int> answerLength, int repeat)
{
    const std::lock_guard guard(line.ExchangeLock());
    std::vector<DroppedFrame> discarded;
    SerialLine::Received received = SerialLine::Received::Nothing;
    const ExchangeTarget to = target.value_or(ExchangeTarget{line.Address(), info.timeoutMs});
    ExchangeResult result =
        ExchangeOnLine(line, to, info, request, operation, answerLength, discarded, received);
    line.NoteExchange(received);
    if (ExchangeObserver *observer = line.Observer()) {
        const bool cameBack = result.answered || result.code == ExchangeFault::Damaged;
        observer->ExchangeMade({info.code, request, cameBack ? &result.answer : nullptr, result, &discarded,
                                repeat, to.address});
    }
    return result;
}

// The exchange where the line's runner puts it: on the line's own thread for the window.
ExchangeResult LockedExchange(SerialLine &line, std::optional<ExchangeTarget> target,
                              const WakeCommandInfo &info, const WakeRequest &request, Operation operation,
                              std::optional<int> answerLength, int repeat = 0)
{
    ExchangeResult result;
    const bool ran = line.RunExchange(info.code, [&] {
        result = ExchangeHere(line, target, info, request, operation, answerLength, repeat);
    });
    if (ran)
        return result;
    return Stop(Begun(info.code, operation), ExchangeStep::Sent, ExchangeFault::Stopped);
}

} // namespace

ExchangeResult Exchange(SerialLine &line, std::uint8_t command, const WakeRequest &request,
                        Operation operation, std::optional<int> answerLength)
{
    const WakeCommandInfo *info = FindCommand(command);
    if (!info)
        return Stop(Begun(command, operation), ExchangeStep::Sent, ExchangeFault::NotSent);
    return LockedExchange(line, std::nullopt, *info, request, operation, answerLength);
}

ExchangeResult ExchangeRepeated(SerialLine &line, std::uint8_t command, const WakeRequest &request,
                                Operation operation, std::optional<int> answerLength)
{
    const WakeCommandInfo *info = FindCommand(command);
    if (!info)
        return Stop(Begun(command, operation), ExchangeStep::Sent, ExchangeFault::NotSent);
    const int repeats = info->test == AnswerTest::Status ? 0 : kReadRepeats;
    for (int repeat = 0;; ++repeat) {
        ExchangeResult result =
            LockedExchange(line, std::nullopt, *info, request, operation, answerLength, repeat);
        // A request that could not be sent, or a line that went away, is not helped by asking again.
        if (result.ok || repeat == repeats || result.failedAt == ExchangeStep::Sent || line.Lost())
            return result;
    }
}

ExchangeResult ExchangeWith(SerialLine &line, std::uint8_t address, std::uint32_t timeoutMs,
                            std::uint8_t command, const WakeRequest &request)
{
    const WakeCommandInfo *info = FindCommand(command);
    if (!info)
        return Stop(Begun(command, Operation::Plain), ExchangeStep::Sent, ExchangeFault::NotSent);
    return LockedExchange(line, ExchangeTarget{address, timeoutMs}, *info, request, Operation::Plain,
                          std::nullopt);
}

ExchangeResult ExchangeForAsker(SerialLine &line, std::uint8_t address, std::uint8_t command,
                                const WakeRequest &request, const std::function<bool()> &givenUp)
{
    const WakeCommandInfo *info = FindCommand(command);
    if (!info)
        return Stop(Begun(command, Operation::Plain), ExchangeStep::Sent, ExchangeFault::NotSent);
    return LockedExchange(line, ExchangeTarget{address, info->timeoutMs, &givenUp}, *info, request,
                          Operation::Plain, std::nullopt);
}
