// The line to the controller: its port, how it was opened, whether the controller answers on it, and
// the frame primitives the exchange builds on. The window and heatpilot-cli each make one line over
// the serial library's transport and hand it to whatever exchanges on it.
#pragma once

#include "LineTransport.h"
#include "PortNames.h"
#include "TurnLock.h"
#include "WakeFrame.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class ExchangeObserver;
class IniFile;

// Where the line's exchanges run. Without one they run on the caller's thread; the window installs one
// that runs them on a thread of the line's own while its event loop goes on.
class ExchangeRunner {
  public:
    // Runs the exchange of the command and returns once it has run. False, running nothing, when the
    // operation it belongs to has been stopped.
    virtual bool Run(std::uint8_t command, const std::function<void()> &exchange) = 0;

  protected:
    ~ExchangeRunner() = default;
};

// Controller addresses on a shared line are 1..127; 0 sends no address byte.
inline constexpr int kHighestLineAddress = 127;

enum class LineState {
    Closed,       // no port open (never opened, closed, or the device vanished)
    Open,         // open, nothing exchanged yet
    Answering,    // the last exchange got an answer
    NotAnswering, // the last exchanges got none (failuresInRow of them)
    Garbled,      // the last exchange got a damaged answer (failuresInRow without a good one)
};

// A snapshot of the line for the status bar and messages.
struct LineStatus {
    LineState state = LineState::Closed;
    QString device;     // as given to Open: a device path or a network port (tcp://, rfc2217://)
    int portNumber = 0; // the menu's COM number, 0 when opened by device
    int baud = 0;
    int address = 0; // the controller's address on the line; 0 sends no address byte
    int failuresInRow = 0; // exchanges without an answer since the last answer
    bool vanished = false; // Closed because the device went away (or the gateway closed) under an exchange
    bool echoing = false;  // the adapter sends every request back: its echoes are dropped
    // A late answer came this long after its request (0: none seen), and the link delay that would
    // have waited for it; offered until a link delay at least as long is set.
    int lateAnswerMs = 0;
    int suggestedLinkDelayMs = 0;
    bool operator==(const LineStatus &) const = default;
};

// The link delay suggested for an answer that came this long after its request: the next 100 ms above.
int SuggestedLinkDelay(int lateAnswerMs);

// Thread-safe: the archive worker exchanges on the line while the window reads its status. Status
// changes are signalled from the thread that made them; connect queued from widgets.
//
// Losing the line: a device that went away, or a network gateway that closed the connection (also
// one that accepts and then refuses at once, as a busy ser2net does), closes the port under the
// exchange that met it. Status().vanished is then true and FailureReason() says why, for a gateway
// "Шлюз HOST:PORT закрыл соединение: <its text>". Programs that report to other programs treat that as
// the port failing (heatpilot-cli: exit 3, heatpilot_up 0), never as a controller that is missing.
class SerialLine : public QObject {
    Q_OBJECT

  public:
    // The line talks through the transport, which must outlive it.
    explicit SerialLine(LineTransport &transport) : transport_(transport) {}

    // Opens port number 1..12 of the menu at the rate, closing whatever was open first (also when it
    // is the same port: choosing it again reconnects). False when the number is out of range or the
    // open failed; FailureReason then says why, as far as the device tells.
    bool OpenNumber(const IniFile &ini, int number, int baud);
    // Opens the device (passed to the serial library as given) at the rate; see OpenNumber.
    bool OpenDevice(const QString &device, int baud);
    // Closes the port under the exchange lock, so never under a running exchange. Harmless when closed.
    void Close();
    // Whether the device could be opened now: opens it exclusively and closes it again. The open port
    // itself counts as usable. A network port is not probed (a gateway may take seconds to answer a
    // connect): it counts as usable, and opening it tells. Waits for a running exchange.
    bool Probe(const QString &device) const;

    // The sentence explaining the last failed open, or why the line was lost under an exchange (empty
    // when the device tells nothing).
    QString FailureReason() const;
    // Whether an exchange found the line gone since it was opened (see Losing the line above).
    bool Lost() const;
    LineStatus Status() const;
    bool IsOpen() const;
    int PortNumber() const;
    // The address requests go to; 0 sends no address byte (one controller on the line). With an
    // address, only answers from it are taken.
    std::uint8_t Address() const { return address_; }
    // Sets the address for the following exchanges (also with the port closed); waits for a running
    // exchange. False, changing nothing, for an address above 127.
    bool SetAddress(int address);
    // The link delay of the open port, 0..kMostLinkDelayMs; it stays when another port is opened.
    // Out-of-range values are refused, changing nothing.
    int LinkDelay() const { return linkDelayMs_; }
    bool SetLinkDelay(int ms);
    // The one rule of the link delay: how long to wait for an answer that the controller itself
    // gives within the command's time.
    std::uint32_t AnswerTimeout(std::uint32_t commandTimeoutMs) const;
    // The indicator starts counting again: the search's unanswered addresses say nothing of the
    // controller chosen afterwards. What was learnt of the link (echo, late answers) stays.
    void ForgetFailures();

    // Held for each whole exchange, so the archive worker and the main thread never interleave frames.
    // Handed on in turn: whoever exchanges next after a waiting thread goes behind it.
    TurnLock &ExchangeLock() const { return exchangeLock_; }
    // Installs the one observer of the line's exchanges (nullptr: nobody listens, and an exchange then
    // builds no report at all). Takes ExchangeLock, so once it returns the previous observer is called
    // no more; never call it while holding that lock.
    void SetExchangeObserver(ExchangeObserver *observer);
    // The observer to tell of an exchange; the caller holds ExchangeLock.
    ExchangeObserver *Observer() const { return observer_; }
    // Installs where the exchanges run (nullptr: on the caller's thread); the runner must outlive the
    // line or be removed first. Set it before the first exchange, from the thread that owns the line.
    void SetExchangeRunner(ExchangeRunner *runner) { runner_ = runner; }
    // Runs one whole exchange of the command where the runner says; false, running nothing, when the
    // runner has stopped the operation it belongs to.
    bool RunExchange(std::uint8_t command, const std::function<void()> &exchange);

    // --- The exchange's primitives; the caller holds ExchangeLock. ---
    // Drops what arrived since the last exchange (a late answer, a frame's tail, noise) and answers the
    // frames that were in it, whole or as far as they came. Busy() tells afterwards whether the input
    // would not stop for the drain's time.
    std::vector<DroppedFrame> DrainStaleInput();
    // Whether the last drain met a line that never paused: others' traffic or a babbling device. The
    // request is then not sent.
    bool Busy() const { return busy_; }
    // Sends the request to the address (0: no address byte).
    bool SendFrame(std::uint8_t address, std::uint8_t command, const WakeRequest &request);
    enum class Received {
        Answer,  // a whole frame with a good CRC
        Nothing, // no start byte in time
        Damaged, // a frame began but was cut short, broke an escape or failed its CRC
    };
    // Receives the answer from the address. A first frame equal to the request just sent is the
    // adapter's echo when another frame follows it or the adapter is known to echo: it goes to
    // discarded and the answer is the frame behind it. After a receive that
    // gave up, the answer to that request may still be on its way: then one more frame is awaited, and
    // when it comes the first is the stale one and goes to discarded (not when both requests carry an
    // address and the addresses differ: the answer's own address tells them apart). With an address, frames from
    // other addresses (or without one) go to discarded too and the receive goes on waiting. A damaged
    // frame is left in answer as far as it was decoded.
    Received ReceiveFrame(std::uint8_t address, std::uint32_t timeoutMs, WakeAnswer &answer,
                          std::vector<DroppedFrame> &discarded);
    // Records how the exchange went; a send or receive that found the device gone (or the gateway
    // closed) closes the port.
    void NoteExchange(Received received);

  signals:
    void StatusChanged();

  private:
    bool OpenLocked(const QString &device, int number, int baud);
    void CloseLocked();
    void SetStatus(const LineStatus &status);
    // Reads one frame as the transport gives it: true when a start byte arrived (the frame may be cut).
    bool ReadFrame(std::uint32_t timeoutMs, WakeAnswer &frame, bool &whole, std::uint8_t &address);
    // ReadFrame, passing over whole frames from other addresses than the one asked (0: any frame).
    bool ReadFrameFrom(std::uint8_t address, std::uint32_t timeoutMs, WakeAnswer &frame, bool &whole,
                       std::vector<DroppedFrame> &foreign);
    // A whole frame that arrived (at the latest) at `at` after a receive gave up: when it is the answer
    // to that request (its command, from its address) and came within the longest link delay, how
    // late it came is measured for the indicator, once, and the dropped frame says so.
    void MeasureLateFrame(DroppedFrame &dropped, std::uint8_t from, std::chrono::steady_clock::time_point at);
    // After a frame equal to the request: the answer behind the echo, or that frame as the answer.
    bool PassEcho(std::uint8_t address, std::uint32_t timeoutMs, WakeAnswer &frame, bool &whole,
                  std::vector<DroppedFrame> &foreign);
    // Whether the frame is the request just sent, come back from the adapter.
    bool IsOwnEcho(std::uint8_t from, const WakeAnswer &frame) const;
    // After a failed send or receive: whether the line went away, and why.
    void CheckLineLost();

    LineTransport &transport_;
    mutable TurnLock exchangeLock_;
    ExchangeObserver *observer_ = nullptr; // read and written under exchangeLock_
    ExchangeRunner *runner_ = nullptr;
    mutable std::mutex statusMutex_;
    LineStatus status_;
    QString failureReason_;
    std::atomic<std::uint8_t> address_ = 0; // written under ExchangeLock
    // Touched only under ExchangeLock.
    bool answerMayFollow_ = false; // the last receive gave up: its answer may still come
    bool deviceGone_ = false;      // the last send or receive failed for a device that went away
    QString lostReason_;           // why, where the transport tells (a gateway's parting words)
    bool busy_ = false;            // the last drain met a line that never paused
    bool echoSeen_ = false;        // this exchange met the adapter's echo
    int lateAnswerMs_ = 0;         // a late answer measured by this exchange
    std::atomic<int> linkDelayMs_ = 0;
    std::uint8_t sentAddress_ = 0; // the request last sent, to know its echo
    WakeAnswer sentFrame_;
    std::chrono::steady_clock::time_point sentAt_;
    std::chrono::steady_clock::time_point gaveUpSentAt_; // the request whose receive gave up
    std::uint8_t gaveUpAddress_ = 0, gaveUpCommand_ = 0;
    std::chrono::milliseconds gaveUpWait_{0}; // how long its answer was waited for
};
