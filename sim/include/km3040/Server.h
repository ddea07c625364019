// Serving a Controller on a serial line: a new pseudo-terminal, or an existing serial device.
#pragma once

#include "km3040/Controller.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace km3040 {

struct Session; // the serving loop's decoder and waiting answers

struct ServeOptions {
    int baud = 0;         // > 0: answers leave at this rate (10 bits a byte); 0: at once
    bool verbose = false; // every request and answer as hex with the command name on stderr
};

// Serves a line over one file descriptor on its own thread, one request and one answer at a time,
// until destroyed. Never blocks for long: polls with a short time-out so a stop is seen.
// On the line is either one Controller on its own, spoken to without an address byte (frames with
// one are skipped), or several sharing the line: each answers only frames whose address byte holds
// its network address (State::linkAddr, so a write of the address moves it), with that address byte
// in its answer; frames without an address byte are skipped. Where two hold the same address, the
// first in the list answers.
class SerialServer {
  public:
    SerialServer(const SerialServer &) = delete;
    SerialServer &operator=(const SerialServer &) = delete;
    virtual ~SerialServer();

    // The device to hand to the program.
    const std::string &DevicePath() const { return devicePath_; }
    // What arrived that was no whole good frame: a frame with a bad CRC, a broken escape or too much
    // data, a frame cut off by the next start byte, and each byte outside any frame. A requester that
    // sends one frame at a time, whole, leaves it at 0.
    int LineErrors() const { return lineErrors_; }
    // The bytes of every answer written so far, the bytes read from requesters, and the time a byte
    // takes at the pace kept (zero when unpaced): what the line cost a requester, as a yardstick of its
    // speed. Requests arrive unpaced, so a requester can spend less than both directions' wire time.
    std::uint64_t BytesSent() const { return bytesSent_; }
    std::uint64_t BytesReceived() const { return bytesReceived_; }
    std::chrono::microseconds ByteTime() const;

  protected:
    SerialServer(Controller &controller, ServeOptions options);
    SerialServer(std::vector<Controller *> sharedLine, ServeOptions options);
    // Serves fd from now on (on Windows the C runtime's descriptor of the device's handle); pace: hold
    // answers to options.baud (a real device paces itself).
    void Start(int fd, std::string devicePath, bool pace);
    // Ends the thread; derived destructors call it before they close what the thread uses.
    void Stop();

    int fd_ = -1;

  private:
    void Run();
    // Waits up to timeoutMs for bytes and reads what is there; 0 when none came.
    std::size_t Receive(std::uint8_t *buffer, std::size_t size, int timeoutMs);
    void Feed(Session &session, std::uint8_t byte);
    Controller *Addressee(bool hasAddress, std::uint8_t address) const;
    void Serve(Session &session, Controller &controller, std::uint8_t address, std::uint8_t command,
               std::span<const std::uint8_t> data);
    void Send(std::span<const std::uint8_t> bytes);
    void LogExchange(std::uint8_t address, std::uint8_t command, std::span<const std::uint8_t> data,
                     const Reply &reply) const;

    ServeOptions options_;
    std::vector<Controller *> controllers_;
    bool sharedLine_ = false; // several controllers, each by its address
    bool pace_ = false;
    std::string devicePath_;
    std::atomic<bool> stop_{false};
    std::atomic<int> lineErrors_{0};
    std::atomic<std::uint64_t> bytesSent_{0};
    std::atomic<std::uint64_t> bytesReceived_{0};
    int wake_[2] = {-1, -1}; // a pipe: Stop() writes to it so the thread sees the stop at once (POSIX)
    std::thread thread_;
};

#ifndef _WIN32
// A new pseudo-terminal, raw, with the slave held open so the program may open and close it at will.
// With a link path, a symbolic link to the slave is made there (a stale link is replaced) and removed
// again by the destructor; DevicePath() is then the link, else the slave's /dev/pts/N.
// Throws std::runtime_error when the terminal or the link cannot be made.
class PtyServer : public SerialServer {
  public:
    explicit PtyServer(Controller &controller, std::string linkPath = {}, ServeOptions options = {});
    // Several controllers on the line, each answering its network address.
    explicit PtyServer(std::vector<Controller *> sharedLine, std::string linkPath = {},
                       ServeOptions options = {});
    ~PtyServer() override;

    const std::string &SlavePath() const { return slavePath_; }

  private:
    void Open();
    void MakeLink();

    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::string linkPath_;
};

#endif

// An existing serial device (for instance a USB adapter wired to the engineer's; on Windows a port such
// as COM2), set raw 8N1 at options.baud (115200 when 0). Throws std::runtime_error when it cannot be
// opened.
class DeviceServer : public SerialServer {
  public:
    DeviceServer(Controller &controller, const std::string &device, ServeOptions options = {});
    DeviceServer(std::vector<Controller *> sharedLine, const std::string &device, ServeOptions options = {});
    ~DeviceServer() override;

  private:
    void Open(const std::string &device, int baud);
};

} // namespace km3040
