// The request/answer exchange with the controller on a line, and the command catalogue.
#pragma once

#include "ExchangeFault.h"
#include "WakeCodes.h"
#include "WakeFrame.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class SerialLine;

// --- The catalogue. Every answer must carry the command it answers (CMD_STATUS for writes and
// controls): an answer to anything else is never taken, whatever the test says about its length. ---
enum class AnswerTest {
    Read,   // command and length compared
    Cmd,    // only the command compared
    Status, // CMD_STATUS with first data byte 0
};

struct WakeCommandInfo {
    std::uint8_t code; // its name: WakeCommandName
    AnswerTest test;
    int answerLength; // for AnswerTest::Read; -1: given by the request (archive blocks)
    std::uint32_t timeoutMs;
};

// The entry for a code; nullptr for a code the program never sends.
const WakeCommandInfo *FindCommand(std::uint8_t code);

// --- The standard exchange. ---
enum class ExchangeStep { Sent, Received, Tested, Succeeded };

// One exchange's outcome as a code, with the command asked and the answer beside it; no text: the edge
// words it from the code and the operation (ExchangeWording).
struct ExchangeResult {
    bool ok = false;
    ExchangeStep failedAt = ExchangeStep::Succeeded; // where it stopped when !ok
    ExchangeFault code = ExchangeFault::NotSent;     // None when ok
    std::uint8_t command = 0;                        // the command asked
    Operation operation = Operation::Plain;          // what it belonged to
    int expectedLength = 0; // the answer's length as the catalogue or the caller expected it (0: any)
    bool answered = false;  // a whole frame came back (whatever it said)
    WakeAnswer answer;      // the frame that came back; damaged: as far as it was decoded
};

// One request and its answer on the line, under its exchange lock, where the line's runner runs its
// exchanges; an exchange of an operation that was stopped is not sent (code Stopped). The operation
// goes with the result (and to the observer) so that the edge can word it. answerLength overrides the
// catalogue's expected length (archive blocks answer with the count they were asked for).
ExchangeResult Exchange(SerialLine &line, std::uint8_t command, const WakeRequest &request,
                        Operation operation = Operation::Plain,
                        std::optional<int> answerLength = std::nullopt);

// A read-only exchange of a long read (archive blocks): asked again up to kReadRepeats times when it
// fails, so that one lost or damaged answer does not end a read of hundreds. A write or control
// command is never repeated: it goes out once, as Exchange sends it. A failed send or a lost line
// (SerialLine::Lost) is not asked again.
inline constexpr int kReadRepeats = 2;
ExchangeResult ExchangeRepeated(SerialLine &line, std::uint8_t command, const WakeRequest &request,
                                Operation operation = Operation::Plain,
                                std::optional<int> answerLength = std::nullopt);

// The exchange with a given address and answer timeout instead of the line's address and the
// catalogue's timeout: how the line is searched for controllers.
ExchangeResult ExchangeWith(SerialLine &line, std::uint8_t address, std::uint32_t timeoutMs,
                            std::uint8_t command, const WakeRequest &request);

// The exchange of a request another program asked for (a client of the site agent's shared line):
// to the address, with the catalogue's answer time, and given up early once givenUp says the asker
// no longer waits (it sent a newer request). The answer is whatever whole frame came from the address.
ExchangeResult ExchangeForAsker(SerialLine &line, std::uint8_t address, std::uint8_t command,
                                const WakeRequest &request, const std::function<bool()> &givenUp);

// --- Watching the line. ---
// One exchange that went on the line, as the observer is told of it.
struct ExchangeReport {
    std::uint8_t command;
    const WakeRequest &request;
    const WakeAnswer *answer; // the frame that came back (damaged: as decoded); nullptr when none came
    const ExchangeResult &result;
    // Frames dropped before this exchange's answer: stale input drained before the request, the
    // adapter's echo, and a late answer to an earlier request that arrived ahead of this one's.
    const std::vector<DroppedFrame> *discarded = nullptr;
    int repeat = 0; // 0 for the first asking; 1, 2 when a failed read is asked again
    std::uint8_t address = 0; // the controller's address on a shared line; 0 when none was sent
};

// Told of every exchange that reached the line it watches (SerialLine::SetExchangeObserver), on the
// thread that made it and under the line's exchange lock: it must be quick and must never start an
// exchange itself.
class ExchangeObserver {
  public:
    virtual ~ExchangeObserver() = default;
    virtual void ExchangeMade(const ExchangeReport &report) = 0;
};
