/*
 * Plays one or more controllers on a serial line: a background thread collects bytes, decodes them
 * into Wake frames, lets the addressed controller handle the request and writes back its answer,
 * immediately or after a delay. Faults that a reply asks for are put into the bytes while the
 * answer is framed. The decoder and the waiting answers live on that thread's stack, so they need
 * no lock. The derived servers open a pseudo-terminal or a real device and then call Start; they
 * own the descriptor and call Stop before closing it, because the thread uses it until it is
 * joined.
 */
#include "km3040/Server.h"

#include "Random.h"
#include "WakeCodes.h"
#include "wake_codec.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace km3040 {

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPollMs = 200;          // the longest the loop sleeps with nothing to do
constexpr int kHangUpPauseMs = 20;    // while the line reports a hang-up
constexpr int kWriteTimeoutMs = 1000; // an answer nobody takes is dropped after this

// Each byte becomes two digits and a space, then the last space is dropped: 0x0A, 0xFF gives "0A
// FF". An empty span gives an empty string.
std::string Hex(std::span<const std::uint8_t> bytes)
{
    std::string text;
    char digits[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", byte);
        text += digits;
    }
    if (!text.empty())
        text.pop_back();
    return text;
}

// The lock is shared by all servers of the process, so lines written by different serving threads
// do not mix.
void Log(const std::string &line)
{
    static std::mutex lock;
    std::lock_guard guard(lock);
    std::cerr << line << std::endl;
}

// FEND and FESC may not stand raw inside a frame, so each goes out as FESC plus its substitute.
void PutEscaped(std::vector<std::uint8_t> &out, std::uint8_t value)
{
    if (value == WAKE_FEND || value == WAKE_FESC) {
        out.push_back(WAKE_FESC);
        out.push_back(value == WAKE_FEND ? WAKE_TFEND : WAKE_TFESC);
    } else {
        out.push_back(value);
    }
}

// The frame of an answer as it goes on the line, with the faults that touch the bytes.
std::vector<std::uint8_t> Frame(std::uint8_t address, const Reply &reply, Random &random)
{
    std::vector<std::uint8_t> bytes;
    // A random FEND would open a frame, so it is replaced; this noise stays outside any frame. The
    // noise with a false frame start is the separate fendNoise below.
    for (int i = 0; i < reply.noiseBytes; ++i) {
        std::uint8_t noise = static_cast<std::uint8_t>(random.Next());
        bytes.push_back(noise == WAKE_FEND ? 0x3C : noise);
    }
    if (reply.fendNoise)
        bytes.insert(bytes.end(), {0x11, WAKE_FEND, 0x22});
    // The faults below count from here, so they hit the frame and leave the noise before it alone.
    const std::size_t frameStart = bytes.size();
    const Answer &answer = *reply.answer;
    std::uint8_t frame[WAKE_MAX_FRAME];
    std::size_t length = wake_encode(address, answer.command, static_cast<std::uint8_t>(answer.data.size()),
                                     answer.data.data(), frame);
    if (reply.badCrc) {
        // Take the (possibly escaped) CRC off the end and put a wrong one in its place.
        const bool escaped = length >= 2 && frame[length - 2] == WAKE_FESC;
        // Within a frame FESC begins a two-byte pair, so FESC in the last place but one means the
        // CRC takes two bytes. With FESC, TFEND at the end, the CRC is FEND and length drops by 2.
        const int unescaped = frame[length - 1] == WAKE_TFEND ? WAKE_FEND : WAKE_FESC;
        const auto crc = static_cast<std::uint8_t>(escaped ? unescaped : frame[length - 1]);
        length -= escaped ? 2 : 1;
        bytes.insert(bytes.end(), frame, frame + length);
        // XOR with a nonzero value cannot give the right CRC again. The result may itself be FEND
        // or FESC, so it is escaped anew; the receiver then sees a wrong checksum and not a broken
        // frame.
        PutEscaped(bytes, static_cast<std::uint8_t>(crc ^ 0x5A));
    } else {
        bytes.insert(bytes.end(), frame, frame + length);
    }
    if (reply.badEscape) // after the start byte and the one behind it
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(frameStart + 2), {WAKE_FESC, 0x00});
    // Cutting comes last, so it counts the bytes as they will be sent. It stops at the frame's
    // start: with 8 frame bytes and cutBytes 20, 8 go and the noise remains.
    bytes.resize(bytes.size() - std::min<std::size_t>(bytes.size() - frameStart, static_cast<std::size_t>(reply.cutBytes)));
    return bytes;
}

#ifdef _WIN32
// The handle still belongs to the descriptor: closing fd closes it too, so callers must not close
// it themselves.
HANDLE LineHandle(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

[[noreturn]] void Fail(const std::string &what)
{
    throw std::runtime_error(what + ": Windows error " + std::to_string(GetLastError()));
}
#else
// Takes its text from the current errno, so a caller with no failed system call sets errno first,
// as MakeLink does.
[[noreturn]] void Fail(const std::string &what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Raw mode passes frame bytes unchanged and without echo; on the pseudo-terminal an echo would
// bring our own answers back as requests. B0 means "leave the speed as it is".
void MakeRaw(int fd, speed_t speed)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        Fail("tcgetattr");
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // With both at zero a read returns at once with whatever is there; the waiting is done by poll
    // in Receive.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (speed != B0)
        cfsetspeed(&t, speed);
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        Fail("tcsetattr");
}

// A rate of 0 selects 115200. B0 marks a rate that is not in the table, which DeviceServer::Open
// turns into an exception.
speed_t StandardSpeed(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 0:
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B0;
    }
}
#endif

} // namespace

// The serving loop's own state: the decoder and the answers that wait for their time.
struct Session {
    struct Pending {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
    };
    wake_decoder decoder{};
    // The decoder writes the payload here, and Serve gets a view of it, valid until the next frame
    // begins.
    std::uint8_t data[WAKE_MAX_DATA] = {};
    bool inFrame = false;
    // Holds one answer at most, since Serve empties it before adding another.
    std::deque<Pending> pending;
    // The seed is fixed, so the same sequence of requests and faults gives the same noise in each
    // run.
    Random random{0xC0FFEE};
};

SerialServer::SerialServer(Controller &controller, ServeOptions options)
    : options_(options), controllers_{&controller}
{
}

// The line counts as shared even with a single controller in the list: requests then need an
// address.
SerialServer::SerialServer(std::vector<Controller *> sharedLine, ServeOptions options)
    : options_(options), controllers_(std::move(sharedLine)), sharedLine_(true)
{
}

SerialServer::~SerialServer()
{
    Stop();
}

// Everything the thread reads is set before it starts. Pacing needs a positive rate, because
// ByteTime divides by it. The pipe's write end does not block, so Stop cannot hang on it.
void SerialServer::Start(int fd, std::string devicePath, bool pace)
{
    fd_ = fd;
    devicePath_ = std::move(devicePath);
    pace_ = pace && options_.baud > 0;
#ifndef _WIN32
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        Fail("pipe");
#endif
    thread_ = std::thread([this] { Run(); });
}

// May be called twice, and is: first by the derived destructor, then by the base one. The second
// call finds no thread to join and no pipe to close.
void SerialServer::Stop()
{
    // Set before the wake-up byte, so the loop finds it true when poll returns.
    stop_ = true;
    if (thread_.joinable()) {
#ifndef _WIN32
        const std::uint8_t wake = 1;
        [[maybe_unused]] const ssize_t written = write(wake_[1], &wake, 1);
#endif
        thread_.join(); // on Windows within a read's wait (kPollMs)
    }
    // Closed after the join, since the thread polls the read end until it leaves.
    for (int &fd : wake_) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

void SerialServer::Run()
{
    Session session;
    std::uint8_t buffer[512];
    while (!stop_) {
        int timeout = kPollMs;
        if (!session.pending.empty()) {
            // Rounded up, so that 0.4 ms left becomes a wait of 1 ms and not a busy loop with
            // time-out 0. An overdue answer gives 0; one due in 350 ms is waited for in steps of
            // at most kPollMs.
            const auto wait =
                std::chrono::ceil<std::chrono::milliseconds>(session.pending.front().due - Clock::now());
            timeout = static_cast<int>(std::clamp<long long>(wait.count(), 0, kPollMs));
        }
        const std::size_t n = Receive(buffer, sizeof buffer, timeout);
        bytesReceived_ += n;
        for (std::size_t i = 0; i < n; ++i)
            Feed(session, buffer[i]);
        // Requests just received were handled first, so a new answer may already have pushed the
        // waiting one out.
        while (!session.pending.empty() && session.pending.front().due <= Clock::now()) {
            Send(session.pending.front().bytes);
            session.pending.pop_front();
        }
    }
}

#ifdef _WIN32
std::size_t SerialServer::Receive(std::uint8_t *buffer, std::size_t size, int timeoutMs)
{
    // Back at once with what has arrived, else after the first byte or the time-out.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    // Windows returns after the first byte only if this constant is above zero, hence at least 1
    // ms even when an answer is due now.
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(std::max(timeoutMs, 1));
    // SetCommTimeouts replaces the whole set, so the write limit used by Send has to be given here
    // each time.
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    DWORD got = 0;
    const HANDLE line = LineHandle(fd_);
    if (!SetCommTimeouts(line, &timeouts) ||
        !ReadFile(line, buffer, static_cast<DWORD>(size), &got, nullptr)) {
        // A failed line is treated as silence: after a pause the loop tries again, so the server
        // survives the error.
        std::this_thread::sleep_for(std::chrono::milliseconds(kHangUpPauseMs));
        return 0;
    }
    return got;
}
#else
std::size_t SerialServer::Receive(std::uint8_t *buffer, std::size_t size, int timeoutMs)
{
    // The second entry is the pipe from Stop: a byte there ends the wait early, and Run then sees
    // stop_.
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int ready = poll(p, 2, timeoutMs);
    // Checked before the hang-up case, because both can be reported together and the bytes still
    // in the line should be read first.
    if (ready > 0 && (p[0].revents & POLLIN)) {
        const ssize_t n = read(fd_, buffer, size);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    if (ready > 0 && p[0].revents && !stop_) {
        // No one on the other end (or an error): wait rather than spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(kHangUpPauseMs));
    }
    return 0;
}
#endif

// Hunts for FEND and decodes one frame at a time. Unlike the program's receiver, a raw FEND starts
// a new frame: after garbage, the next good request is still answered.
void SerialServer::Feed(Session &session, std::uint8_t byte)
{
    // Data bytes equal to FEND travel escaped, so a raw one can only be a start, whatever state
    // the decoder is in.
    if (byte == WAKE_FEND) {
        if (session.inFrame)
            ++lineErrors_; // the frame before was cut off
        wake_decoder_start(&session.decoder, session.data, sizeof session.data);
        session.inFrame = true;
        return;
    }
    // Every byte outside a frame counts as one line error, so the rest of a broken frame adds its
    // own length.
    if (!session.inFrame) {
        ++lineErrors_;
        return;
    }
    const wake_status status = wake_decoder_feed(&session.decoder, byte);
    if (status == WAKE_MORE)
        return;
    // Done or broken, the frame is over and the hunt for FEND begins again.
    session.inFrame = false;
    if (status != WAKE_DONE)
        ++lineErrors_;
    if (status != WAKE_DONE)
        return;
    if (Controller *controller = Addressee(session.decoder.has_addr, session.decoder.addr))
        Serve(session, *controller, session.decoder.addr, session.decoder.cmd,
              {session.data, session.decoder.len});
}

// The controller a whole frame is for; nullptr when none of ours. A controller on its own is spoken to
// without an address byte: one, even 0x80 for address 0 (which the framing never sends), means the
// frame is for a controller on a network.
Controller *SerialServer::Addressee(bool hasAddress, std::uint8_t address) const
{
    if (!sharedLine_)
        return hasAddress ? nullptr : controllers_.front();
    // On a shared line a frame without an address, or with address 0, gets no answer from anyone.
    if (!hasAddress || address == 0)
        return nullptr;
    // The address is read from the state for each frame, so a changed one counts from the next
    // request. If two controllers have the same address, the first in the list answers.
    for (Controller *controller : controllers_)
        if (controller->With([](const State &s) { return s.linkAddr; }) == address)
            return controller;
    return nullptr;
}

void SerialServer::Serve(Session &session, Controller &controller, std::uint8_t address, std::uint8_t command,
                         std::span<const std::uint8_t> data)
{
    const Reply reply = controller.Handle(command, data);
    if (options_.verbose)
        LogExchange(address, command, data, reply);
    // With no answer to send, a late answer already waiting keeps its place and its due time.
    if (!reply.answer)
        return;
    // Anything still waiting (a late answer) leaves first, so the requester's next receive gets it.
    for (const Session::Pending &waiting : session.pending)
        Send(waiting.bytes);
    session.pending.clear();
    std::vector<std::uint8_t> bytes = Frame(address, reply, session.random);
    // A delayed answer is queued and not slept on, so the line is still read meanwhile. If it is
    // due in 300 ms and another request is answered after 100 ms, it leaves then, just before the
    // new answer.
    if (reply.delayMs > 0)
        session.pending.push_back(
            {Clock::now() + std::chrono::milliseconds(reply.delayMs), std::move(bytes)});
    else
        Send(bytes);
}

void SerialServer::LogExchange(std::uint8_t address, std::uint8_t command, std::span<const std::uint8_t> data,
                               const Reply &reply) const
{
    std::ostringstream line;
    line << "-> ";
    // Address 0 is left out. The casts to int matter, since a std::uint8_t would be printed as a
    // character.
    if (address != 0)
        line << "@" << int(address) << " ";
    line << CommandName(command) << " (" << int(command) << ") [" << data.size() << "] " << Hex(data);
    Log(line.str());
    line.str({});
    line << "<- ";
    if (address != 0)
        line << "@" << int(address) << " ";
    if (reply.answer) {
        const Answer &answer = *reply.answer;
        line << CommandName(answer.command) << " (" << int(answer.command) << ") [" << answer.data.size()
             << "] " << Hex(answer.data);
    } else {
        line << "no answer";
    }
    if (reply.fault)
        line << "  {fault " << FaultKindName(*reply.fault) << "}";
    Log(line.str());
}

std::chrono::microseconds SerialServer::ByteTime() const
{
    // Ten bits per byte: start, eight data bits and stop. At 9600 baud that is 10'000'000 / 9600 =
    // 1041 microseconds. Zero when the line is not paced.
    return std::chrono::microseconds(pace_ ? 10'000'000 / options_.baud : 0);
}

// Writes the bytes, at the line's pace when asked; gives up when nobody takes them.
void SerialServer::Send(std::span<const std::uint8_t> bytes)
{
    const auto start = Clock::now();
    const auto byteTime = ByteTime();
    std::size_t done = 0;
    while (done < bytes.size() && !stop_) {
        std::size_t chunk = bytes.size() - done;
        if (pace_) {
            // Times are counted from the start of the answer, so a sleep that runs over does not
            // slow the bytes after it.
            std::this_thread::sleep_until(start + byteTime * done);
            // The number of bytes that should be out by now. At 1041 microseconds per byte, 5000
            // microseconds in, that is 4 + 1 = 5; with 2 done, 3 go in this write.
            const auto due = (Clock::now() - start) / byteTime + 1;
            chunk = std::clamp<std::size_t>(static_cast<std::size_t>(due) - done, 1, chunk);
        }
#ifdef _WIN32
        // The write waits for the device itself, up to the write time-out of the line.
        DWORD count = 0;
        if (!WriteFile(LineHandle(fd_), bytes.data() + done, static_cast<DWORD>(chunk), &count, nullptr))
            return;
        const long written = static_cast<long>(count);
#else
        const ssize_t written = write(fd_, bytes.data() + done, chunk);
#endif
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            bytesSent_ += static_cast<std::uint64_t>(written);
            continue;
        }
#ifdef _WIN32
        if (Clock::now() - start > std::chrono::milliseconds(kWriteTimeoutMs))
            return;
#else
        // EAGAIN means the buffer is full and EINTR that a signal came; both are worth another
        // try. Any other error drops the rest of the answer.
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return;
        // Waits briefly for room and tries again. The time limit runs from the start of the whole
        // answer, not from the last byte taken.
        pollfd p{fd_, POLLOUT, 0};
        if (Clock::now() - start > std::chrono::milliseconds(kWriteTimeoutMs) ||
            poll(&p, 1, kHangUpPauseMs) < 0)
            return;
#endif
    }
}

#ifndef _WIN32

PtyServer::PtyServer(Controller &controller, std::string linkPath, ServeOptions options)
    : SerialServer(controller, options), linkPath_(std::move(linkPath))
{
    Open();
}

PtyServer::PtyServer(std::vector<Controller *> sharedLine, std::string linkPath, ServeOptions options)
    : SerialServer(std::move(sharedLine), options), linkPath_(std::move(linkPath))
{
    Open();
}

// Called from the constructors, so if it throws, ~PtyServer does not run; whatever was opened or
// linked must be undone here.
void PtyServer::Open()
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        Fail("posix_openpt");
    char name[128];
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0) {
        close(master_);
        Fail("pseudo-terminal");
    }
    slavePath_ = name;
    // Held open (never read) so the program may open and close its end at will.
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    bool linked = false;
    try {
        if (slave_ < 0)
            Fail("open " + slavePath_);
        MakeRaw(slave_, B0);
        // Without O_NONBLOCK a write to a full terminal would block, and Send could not give up
        // after its time-out.
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        if (!linkPath_.empty()) {
            MakeLink();
            // Set only after MakeLink succeeds, so the clean-up never removes a file that stood at
            // this path before.
            linked = true;
        }
        // Last, since the thread uses the descriptor at once. A pseudo-terminal has no bit rate of
        // its own, so pacing is asked for.
        Start(master_, linkPath_.empty() ? slavePath_ : linkPath_, true);
    } catch (...) {
        if (linked)
            unlink(linkPath_.c_str());
        if (slave_ >= 0)
            close(slave_);
        close(master_);
        throw;
    }
}

void PtyServer::MakeLink()
{
    struct stat existing {};
    // lstat looks at the link itself, so a link whose terminal is gone is found as well.
    if (lstat(linkPath_.c_str(), &existing) == 0) {
        // A link left by an earlier run is replaced; anything else is not ours to remove.
        if (!S_ISLNK(existing.st_mode)) {
            errno = EEXIST;
            Fail(linkPath_);
        }
        unlink(linkPath_.c_str());
    }
    if (symlink(slavePath_.c_str(), linkPath_.c_str()) != 0)
        Fail("symlink " + linkPath_);
}

PtyServer::~PtyServer()
{
    // The thread must be gone before its descriptors are closed below.
    Stop();
    if (!linkPath_.empty()) {
        char target[256];
        // Another server may have put its own link here since; it is removed only while it still
        // points to our terminal. readlink adds no end mark, so the length is used.
        const ssize_t n = readlink(linkPath_.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == slavePath_)
            unlink(linkPath_.c_str());
    }
    close(slave_);
    close(master_);
}

#endif

DeviceServer::DeviceServer(Controller &controller, const std::string &device, ServeOptions options)
    : SerialServer(controller, options)
{
    Open(device, options.baud);
}

DeviceServer::DeviceServer(std::vector<Controller *> sharedLine, const std::string &device,
                           ServeOptions options)
    : SerialServer(std::move(sharedLine), options)
{
    Open(device, options.baud);
}

#ifdef _WIN32
void DeviceServer::Open(const std::string &device, int baud)
{
    // COM10 and above are reachable only through the device namespace.
    const std::string path = device.rfind("\\\\", 0) == 0 ? device : "\\\\.\\" + device;
    // Opened for this process alone (share mode 0) and for blocking calls, which the time-outs in
    // Receive then limit.
    const HANDLE line =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (line == INVALID_HANDLE_VALUE)
        Fail("open " + device);
    // The present settings are read first, so fields not set below keep the driver's values.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(line, &dcb)) {
        CloseHandle(line);
        Fail("GetCommState " + device);
    }
    dcb.BaudRate = static_cast<DWORD>(baud > 0 ? baud : 115200);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = 1;
    dcb.fParity = 0;
    // No flow control of any kind: with XON/XOFF on, the data bytes 0x11 and 0x13 would be taken
    // as signals.
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    if (!SetCommState(line, &dcb)) {
        CloseHandle(line);
        Fail("SetCommState " + device);
    }
    // Drops bytes left from before the opening, which would otherwise be decoded as the start of a
    // request.
    PurgeComm(line, PURGE_RXCLEAR | PURGE_TXCLEAR);
    // A real line paces itself.
    Start(_open_osfhandle(reinterpret_cast<intptr_t>(line), 0), device, false);
}
#else
void DeviceServer::Open(const std::string &device, int baud)
{
    // The rate is checked before the device is opened, so a bad one leaves nothing to close.
    const speed_t speed = StandardSpeed(baud);
    if (speed == B0)
        throw std::runtime_error("unsupported rate " + std::to_string(baud));
    // O_NONBLOCK keeps open from waiting for a carrier and lets Send time out; O_NOCTTY keeps the
    // line from becoming the controlling terminal.
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        Fail("open " + device);
    try {
        MakeRaw(fd, speed);
        // A real line paces itself.
        Start(fd, device, false);
    } catch (...) {
        close(fd);
        throw;
    }
}
#endif

DeviceServer::~DeviceServer()
{
    // Joins the thread first, so it cannot touch fd_ after the close.
    Stop();
    close(fd_);
}

} // namespace km3040
