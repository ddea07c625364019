// The request/answer exchange with the controller, payload packing and the command catalogue.
#pragma once

#include "WakeCodes.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// --- Packing. Words travel low byte first; a word read back is signed 16-bit. ---
// Writes past the 128-byte buffer are dropped, reads past it give 0.
void PutByte(std::uint8_t value, std::uint8_t *buffer, std::uint8_t &position);
void PutWord(std::uint16_t value, std::uint8_t *buffer, std::uint8_t &position);
std::uint8_t GetByte(const std::uint8_t *buffer, int &position);
std::int16_t GetWord(const std::uint8_t *buffer, int &position);
std::uint32_t GetDword(const std::uint8_t *buffer, int &position);

struct WakeRequest {
    std::uint8_t data[WAKE_BUFFER_SIZE] = {};
    std::uint8_t length = 0; // the packing position: the data length once packed

    WakeRequest &Byte(std::uint8_t value);
    WakeRequest &Word(std::uint16_t value);
};

struct WakeAnswer {
    std::uint8_t command = 0;
    std::uint8_t length = 0; // the data bytes that arrived
    std::uint8_t data[WAKE_BUFFER_SIZE] = {};
    int position = 0; // read position of the sequential getters

    // Sequential reading from position, for answers whose length the exchange has checked. A byte
    // beyond the length reads as 0: where a short answer is possible, ask Has or use the ...At getters.
    std::uint8_t Byte();
    std::int16_t Word();
    std::uint16_t Uword() { return static_cast<std::uint16_t>(Word()); }
    std::uint32_t Dword();

    // Whether the size bytes from offset arrived. A field beyond them is missing (shown "--"), not 0.
    bool Has(int offset, int size) const;
    // The field at offset, or nothing when any of its bytes did not arrive.
    std::optional<std::uint8_t> ByteAt(int offset) const;
    std::optional<std::int16_t> WordAt(int offset) const;
    std::optional<std::uint16_t> UwordAt(int offset) const;
    std::optional<std::uint32_t> DwordAt(int offset) const;
};

// A frame taken off the line that is no exchange's answer.
enum class DropReason {
    Stale, // left from an earlier exchange (a late answer, a frame's tail), or from another address
    Echo,  // the request itself, sent back by an adapter that echoes
};
struct DroppedFrame {
    WakeAnswer frame; // cut frames hold what arrived
    DropReason reason = DropReason::Stale;
};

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
// The standard failure texts, the same wherever an exchange is reported: pages, heatpilot-cli, the
// site agent.
QString SendFailedText();      // the request did not leave
QString ReceiveFailedText();   // no answer (or none that could be taken)
QString ExecutionFailedText(); // the answer refused the command or answered another one
QString DamagedAnswerText();   // an answer began but arrived damaged: noise or a wrong rate, not silence

struct ExchangeTexts {
    QString sendFailed = SendFailedText();
    QString receiveFailed = ReceiveFailedText();
    QString executionFailed = ExecutionFailedText();
    // An answer began but arrived damaged (CRC, escape, cut short).
    QString damaged = DamagedAnswerText();
    QString success;
    // Where set, the success text told of the answer that passed the test (a part read that came short).
    std::function<QString(const WakeAnswer &)> successFor;
    // A few operations report an answer to another command as a receive error.
    bool wrongCommandIsReceiveError = false;
};

enum class ExchangeStep { Sent, Received, Tested, Succeeded };

struct ExchangeResult {
    bool ok = false;
    ExchangeStep failedAt = ExchangeStep::Succeeded; // where it stopped when !ok
    QString text;
    bool answered = false;     // a whole frame came back (whatever it said)
    bool damaged = false;      // a frame came back damaged; answer holds it as far as it was decoded
    bool wrongCommand = false; // it answered another command than the one expected
    WakeAnswer answer;
};

// What came instead of the expected answer, for a status text: "CMD_STATUS, код 3",
// "CMD_LOOP_STATE_RD, 34 байт".
QString AnswerDescription(const WakeAnswer &answer);

// One request and its answer under the line lock. answerLength overrides the catalogue's
// expected length (archive blocks answer with the count they were asked for).
ExchangeResult Exchange(std::uint8_t command, const WakeRequest &request, const ExchangeTexts &texts,
                        std::optional<int> answerLength = std::nullopt);

// A read-only exchange of a long read (archive blocks): asked again up to kReadRepeats times when it
// fails, so that one lost or damaged answer does not end a read of hundreds. A write or control
// command is never repeated: it goes out once, as Exchange sends it. A failed send or a lost line
// (SerialLine::Lost) is not asked again.
inline constexpr int kReadRepeats = 2;
ExchangeResult ExchangeRepeated(std::uint8_t command, const WakeRequest &request, const ExchangeTexts &texts,
                                std::optional<int> answerLength = std::nullopt);

// The exchange with a given address and answer timeout instead of the line's address and the
// catalogue's timeout: how the line is searched for controllers.
ExchangeResult ExchangeWith(std::uint8_t address, std::uint32_t timeoutMs, std::uint8_t command,
                            const WakeRequest &request, const ExchangeTexts &texts);

// Held for each whole exchange, so the archive worker and the main thread never interleave frames.
std::mutex &ExchangeLock();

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
};

// Told of every exchange that reached the line, on the thread that made it and under ExchangeLock:
// it must be quick and must never start an exchange itself.
class ExchangeObserver {
  public:
    virtual ~ExchangeObserver() = default;
    virtual void ExchangeMade(const ExchangeReport &report) = 0;
};

// Installs the one observer of the process (nullptr: nobody listens, and an exchange then builds no
// report at all). Takes ExchangeLock, so once it returns the previous observer is called no more;
// never call it while holding that lock.
void SetExchangeObserver(ExchangeObserver *observer);
