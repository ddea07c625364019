/*
 * Answers requests from the simulated state after bringing it up to the present. Handle logs the
 * request, advances the time, takes a matching fault and then runs the command's handler, or skips
 * it for a lost or refused request. Respond does the same without log or faults. The public entry
 * points take mutex_, while Advance, Run, RespondLocked and TakeFault rely on their caller holding
 * it.
 */
#include "km3040/Controller.h"

#include "Plant.h"
#include "Protocol.h"
#include "WakeCodes.h"

#include <algorithm>

namespace km3040 {

namespace {

// The physics catches up at most this far after a long pause; the clock always catches up fully.
constexpr double kMaxCatchUpSeconds = 3600;

Answer OtherCommandAnswer(Answer answer, std::uint8_t request, int value, bool read)
{
    if (value > 0) {
        answer.command = static_cast<std::uint8_t>(value);
        return answer;
    }
    // A plausible mix-up: a status answer to a read, an echo of its own code to a write.
    return read ? Answer{CMD_STATUS, {0}} : Answer{request, {0}};
}

// The faults that let the request be carried out and spoil only its answer.
void ShapeAnswer(Reply &reply, const Fault &fault, std::uint8_t command)
{
    std::vector<std::uint8_t> &bytes = reply.answer->data;
    const int value = fault.value;
    switch (fault.kind) {
    case FaultKind::BadCrc: reply.badCrc = true; break;
    case FaultKind::OtherCommand: {
        const CommandInfo *info = FindCommandInfo(command);
        reply.answer = OtherCommandAnswer(*reply.answer, command, value, info && info->read);
        break;
    }
    case FaultKind::ShortAnswer:
        // Cutting more than there is leaves empty data; without the minimum the unsigned size
        // would wrap.
        bytes.resize(bytes.size() - std::min<std::size_t>(bytes.size(), value ? value : 1));
        break;
    case FaultKind::LongAnswer:
        bytes.resize(std::min<std::size_t>(bytes.size() + (value ? value : 1), 255), 0);
        break;
    case FaultKind::Delay: reply.delayMs = value ? value : 100; break;
    case FaultKind::Noise: reply.noiseBytes = value ? value : 16; break;
    case FaultKind::FendNoise: reply.fendNoise = true; break;
    case FaultKind::CutFrame: reply.cutBytes = value ? value : 2; break;
    case FaultKind::BadEscape: reply.badEscape = true; break;
    // Uses the same field as Delay; reply.fault, set in Handle, tells the two apart.
    case FaultKind::LateAnswer: reply.delayMs = value ? value : 1500; break;
    default: break;
    }
}

} // namespace

Controller::Controller(LocalTime startClock, std::uint32_t seed)
    : state_(MakeStartState(startClock, seed)), lastAdvance_(std::chrono::steady_clock::now()),
      plant_(std::make_unique<Plant>(state_, seed))
{
    // Settle the live values so the first answers are already consistent.
    plant_->Step(state_, 1);
}

// Defined where Plant is a complete type, which the unique_ptr needs to delete it.
Controller::~Controller() = default;

// Runs whole seconds only and keeps the rest in pending_: two calls 0.7 s apart each time give
// nothing, then one second with 0.4 s left over.
void Controller::Advance()
{
    const auto now = std::chrono::steady_clock::now();
    const auto elapsed = now - lastAdvance_;
    lastAdvance_ = now;
    if (!state_.simulate) {
        // lastAdvance_ has already moved on, so time spent frozen is not caught up when simulate
        // is set again.
        pending_ = {};
        return;
    }
    pending_ += elapsed;
    const auto whole = std::chrono::floor<std::chrono::seconds>(pending_);
    if (whole.count() <= 0)
        return;
    pending_ -= whole;
    Run(whole);
}

void Controller::Run(std::chrono::seconds time)
{
    state_.clock += time;
    double left = std::min<double>(static_cast<double>(time.count()), kMaxCatchUpSeconds);
    while (left > 0) {
        // Steps are a sixtieth of what is left but at least 1 s: an hour starts with 60 s, then 59
        // s, and ends in single seconds, about 300 steps instead of 3600.
        const double step = std::min(left, std::max(1.0, left / 60));
        plant_->Step(state_, step);
        left -= step;
    }
    // Recording comes last, when clock and plant values have both reached the end of the span.
    plant_->Record(state_);
}

void Controller::Elapse(std::chrono::seconds time)
{
    std::lock_guard lock(mutex_);
    Advance();
    // Calls Run directly, so the clock moves by this time even while simulate is clear.
    if (time.count() > 0)
        Run(time);
}

std::optional<Answer> Controller::RespondLocked(std::uint8_t command, std::span<const std::uint8_t> data)
{
    if (command == 0 || command == CMD_STATUS)
        return std::nullopt; // an answer, not a request
    const CommandInfo *info = FindCommandInfo(command);
    if (!info)
        return Refused(kUnknownCommand);
    // A negative requestLength means no fixed length; the handler then gets data of any size.
    if (info->requestLength >= 0 && data.size() != static_cast<std::size_t>(info->requestLength))
        return Refused(kBadLength);
    return info->handle(state_, command, data);
}

std::optional<Answer> Controller::Respond(std::uint8_t command, std::span<const std::uint8_t> data)
{
    std::lock_guard lock(mutex_);
    Advance();
    return RespondLocked(command, data);
}

Reply Controller::Handle(std::uint8_t command, std::span<const std::uint8_t> data)
{
    std::lock_guard lock(mutex_);
    // Logged before the fault is looked up, so Requests() also shows requests that are lost or
    // refused.
    requests_.push_back({command, {data.begin(), data.end()}});
    Advance();
    Reply reply;
    const std::optional<Fault> fault = TakeFault(command);
    if (!fault) {
        reply.answer = RespondLocked(command, data);
        return reply;
    }
    reply.fault = fault->kind;
    // A lost or refused request is not carried out.
    if (fault->kind == FaultKind::NoAnswer)
        return reply;
    if (fault->kind == FaultKind::Refuse) {
        reply.answer = Answer{CMD_STATUS, {static_cast<std::uint8_t>(fault->value ? fault->value : 2)}};
        return reply;
    }
    reply.answer = RespondLocked(command, data);
    // ShapeAnswer dereferences the answer, and RespondLocked gives none for command 0 or
    // CMD_STATUS. The fault has been used up all the same.
    if (reply.answer)
        ShapeAnswer(reply, *fault, command);
    return reply;
}

// Picks the oldest matching rule and uses up one of its times. With times = 2 it spoils two
// requests and is then removed; kAlways is negative, so it is not counted down.
std::optional<Fault> Controller::TakeFault(std::uint8_t command)
{
    // Faults for this very command come before those for every command.
    auto matches = [command](const FaultRule &rule, bool forAll) {
        return rule.fault.times != 0 && (forAll ? !rule.command : rule.command == command);
    };
    for (bool forAll : {false, true}) {
        const auto found = std::find_if(faults_.begin(), faults_.end(),
                                        [&](const FaultRule &rule) { return matches(rule, forAll); });
        if (found == faults_.end())
            continue;
        // Copied first, because erasing the rule invalidates found.
        const Fault fault = found->fault;
        if (found->fault.times > 0 && --found->fault.times == 0)
            faults_.erase(found);
        return fault;
    }
    return std::nullopt;
}

void Controller::AddFault(std::uint8_t command, Fault fault)
{
    // No lock here, as the FaultRule overload takes it.
    AddFault(FaultRule{command, fault});
}

void Controller::AddFaultForAll(Fault fault)
{
    AddFault(FaultRule{std::nullopt, fault});
}

void Controller::AddFault(const FaultRule &rule)
{
    std::lock_guard lock(mutex_);
    faults_.push_back(rule);
}

void Controller::ClearFaults()
{
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::vector<Request> Controller::Requests() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can read it while Handle adds more.
    return requests_;
}

void Controller::ClearRequests()
{
    std::lock_guard lock(mutex_);
    requests_.clear();
}

} // namespace km3040
