// The controller's protocol core without any I/O: answers requests from its State, applies injected
// faults and records what it was sent. Thread-safe: one mutex guards everything.
#pragma once

#include "km3040/Fault.h"
#include "km3040/State.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace km3040 {

struct Answer {
    std::uint8_t command = 0;
    std::vector<std::uint8_t> data;
};

struct Request {
    std::uint8_t command = 0;
    std::vector<std::uint8_t> data;
};

// What goes on the line for one request, after the faults.
struct Reply {
    std::optional<Answer> answer; // nullopt: nothing is sent
    bool badCrc = false;
    int delayMs = 0;                // send this much later (a late answer is a long delay)
    int noiseBytes = 0;             // garbage before the frame
    bool fendNoise = false;         // 11 C0 22 before the frame
    int cutBytes = 0;               // line bytes left off the frame's end
    bool badEscape = false;         // an escape byte with no valid second byte inside the frame
    std::optional<FaultKind> fault; // the fault that shaped this reply, for the log
};

// The name of a command code ("CMD_THERMO_RD"), or "?" for a code the controller does not know.
const char *CommandName(std::uint8_t code);
// The 16-bit guard code a network-address write must carry (low byte first on the line).
std::uint16_t LinkAddrGuard();

class Controller {
  public:
    // A controller in its believable start state, its clock set to startClock.
    explicit Controller(LocalTime startClock = LocalNow(), std::uint32_t seed = 3040);
    ~Controller();
    Controller(const Controller &) = delete;
    Controller &operator=(const Controller &) = delete;

    // The protocol answer to one request, changing the state as the command says. No faults, no log.
    // nullopt: no answer at all (a request with an answer's code).
    std::optional<Answer> Respond(std::uint8_t command, std::span<const std::uint8_t> data);

    // One good frame from the line: records it, applies the next matching fault, answers.
    Reply Handle(std::uint8_t command, std::span<const std::uint8_t> data);

    // Calls f(State &) under the lock, with the clock and the plant brought up to now.
    template <class F> auto With(F &&f)
    {
        std::lock_guard lock(mutex_);
        Advance();
        return f(state_);
    }

    // Lets this much controller time pass at once (clock, plant and archive), as if it had run.
    void Elapse(std::chrono::seconds time);

    void AddFault(std::uint8_t command, Fault fault);
    void AddFaultForAll(Fault fault);
    void AddFault(const FaultRule &rule);
    void ClearFaults();

    // Every good frame addressed to the controller, in order.
    std::vector<Request> Requests() const;
    void ClearRequests();

  private:
    std::optional<Answer> RespondLocked(std::uint8_t command, std::span<const std::uint8_t> data);
    std::optional<Fault> TakeFault(std::uint8_t command);
    void Advance();
    void Run(std::chrono::seconds time);

    mutable std::mutex mutex_;
    State state_;
    std::deque<FaultRule> faults_;
    std::vector<Request> requests_;
    std::chrono::steady_clock::time_point lastAdvance_;
    std::chrono::steady_clock::duration pending_{};
    std::unique_ptr<class Plant> plant_;
};

} // namespace km3040
