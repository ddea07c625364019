// The line to the controller: the one port of the process, how it was opened, whether the controller
// answers on it, and the frame primitives the exchange builds on. The window and heatpilot-cli open,
// close and watch the line only through this class; nothing else calls the serial library.
#pragma once

#include "Wake.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class IniFile;

// Controller addresses on a shared line are 1..127; 0 sends no address byte.
inline constexpr int kHighestLineAddress = 127;

enum class LineState {
    Closed,       // no port open (never opened, closed, or the device vanished)
    Open,         // open, nothing exchanged yet
    Answering,    // the last exchange got an answer
    NotAnswering, // the last exchanges got none (failuresInRow of them)
};

// A snapshot of the line for the status bar and messages.
struct LineStatus {
    LineState state = LineState::Closed;
    QString device;     // as given to Open: a device path or a network port (tcp://, rfc2217://)
    int portNumber = 0; // the menu's COM number, 0 when opened by device
    int baud = 0;
    int address = 0; // the controller's address on the line; 0 sends no address byte
    int failuresInRow = 0; // exchanges without an answer since the last answer
    bool vanished = false; // Closed because the device went away under an exchange
    bool operator==(const LineStatus &) const = default;
};

// The status bar's line indicator: "COM1 @ 115200: Связь есть", "COM1 @ 115200: Нет ответа (3)",
// "COM1: Порт закрыт" (the port last open), "Порт закрыт"; with an address on the line
// "COM1 @ 115200, адрес 2: Связь есть".
QString LineIndicatorText(const LineStatus &status);

// Process-wide: the serial library holds one port per process. Thread-safe: the archive worker
// exchanges on the line while the window reads its status. Status changes are signalled from the
// thread that made them; connect queued from widgets.
class SerialLine : public QObject {
    Q_OBJECT

  public:
    static SerialLine &Instance();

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
    // connect): it counts as usable, and opening it tells.
    bool Probe(const QString &device) const;

    // The sentence explaining the last failed open (empty when the device tells nothing).
    QString FailureReason() const;
    LineStatus Status() const;
    bool IsOpen() const;
    int PortNumber() const;
    // The address requests go to; 0 sends no address byte (one controller on the line). With an
    // address, only answers from it are taken.
    std::uint8_t Address() const { return address_; }
    // Sets the address for the following exchanges (also with the port closed); waits for a running
    // exchange. False, changing nothing, for an address above 127.
    bool SetAddress(int address);

    // --- The exchange's primitives; the caller holds ExchangeLock. ---
    // Drops what arrived since the last exchange (a late answer, a frame's tail, noise) and answers the
    // frames that were in it, whole or as far as they came.
    std::vector<WakeAnswer> DrainStaleInput();
    // Sends the request to the address (0: no address byte).
    bool SendFrame(std::uint8_t address, std::uint8_t command, const WakeRequest &request);
    // Receives the answer from the address. After a receive that gave up, the answer to that request
    // may still be on its way: then one more frame is awaited, and when it comes the first is the stale
    // one and goes to discarded. With an address, frames from other addresses (or without one) go to
    // discarded too and the receive goes on waiting.
    bool ReceiveFrame(std::uint8_t address, std::uint32_t timeoutMs, WakeAnswer &answer,
                      std::vector<WakeAnswer> &discarded);
    // Records whether the exchange was answered; a send or receive that found the device gone closes
    // the port.
    void NoteExchange(bool answered);

  signals:
    void StatusChanged();

  private:
    SerialLine() = default;
    bool OpenLocked(const QString &device, int number, int baud);
    void CloseLocked();
    void SetStatus(const LineStatus &status);
    // Reads one frame as the library gives it: true when a start byte arrived (the frame may be cut).
    static bool ReadFrame(std::uint32_t timeoutMs, WakeAnswer &frame, bool &whole, std::uint8_t &address);
    // ReadFrame, passing over whole frames from other addresses than the one asked (0: any frame).
    static bool ReadFrameFrom(std::uint8_t address, std::uint32_t timeoutMs, WakeAnswer &frame, bool &whole,
                              std::vector<WakeAnswer> &foreign);

    mutable std::mutex statusMutex_;
    LineStatus status_;
    QString failureReason_;
    std::atomic<std::uint8_t> address_ = 0; // written under ExchangeLock
    // Touched only under ExchangeLock.
    bool answerMayFollow_ = false; // the last receive gave up: its answer may still come
    bool deviceGone_ = false;      // the last send or receive failed for a device that went away
};
