// The frame library over a pseudo-terminal: the test plays the far end of the line on the master.
#include "KillChild.h"
#include "PtyPort.h"
#include "line_speed.h"

#include <comframe.h>
#include <wake_codec.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

Bytes Repeat(std::uint8_t value, std::size_t count)
{
    return Bytes(count, value);
}

// Takes the first block by value and appends to that copy, so calls can be nested and a caller's
// own block stays as it was.
Bytes Join(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A frame as the encoder puts it on the line (the encoder itself is pinned by the worked examples).
Bytes Encoded(std::uint8_t addr, std::uint8_t cmd, const Bytes &data)
{
    // The encoder gets a bare pointer and no capacity, so the buffer starts at the size of the
    // longest frame and is then cut to the length returned. The data length travels as one byte:
    // 255 is the largest block to pass here, 256 would wrap to 0.
    Bytes frame(WAKE_MAX_FRAME);
    frame.resize(wake_encode(addr, cmd, static_cast<std::uint8_t>(data.size()), data.data(), frame.data()));
    return frame;
}

// Tests of this fixture begin with the library's port already open on the slave side of pty; the
// Port tests open and close it themselves.
class OpenLine : public PtyPortTest {};

// --- Sending ---

struct SendCase {
    // The length byte counts the data before escaping: C0 DB goes out as the four bytes DB DC DB
    // DD under a length of 2.
    std::uint8_t addr, cmd;
    Bytes data;
    Bytes line;
};

TEST_F(OpenLine, SendsFramesByteForByte)
{
    const SendCase cases[] = {
        {0, 0x07, {}, {0xC0, 0x07, 0x00, 0xD0}},                                   // no address byte
        {0, 0x16, {0xC0, 0xDB}, {0xC0, 0x16, 0x02, 0xDB, 0xDC, 0xDB, 0xDD, 0x63}}, // data escaped
        {5, 0x07, {}, {0xC0, 0x85, 0x07, 0x00, 0x76}},           // CRC over the address value 05
        {0, 0x07, {0xB4}, {0xC0, 0x07, 0x01, 0xB4, 0xDB, 0xDC}}, // CRC C0 escaped
        {0, 0x07, {0xDE}, {0xC0, 0x07, 0x01, 0xDE, 0xDB, 0xDD}}, // CRC DB escaped
    };
    for (const SendCase &c : cases) {
        ASSERT_EQ(TxFrame(c.addr, c.cmd, static_cast<std::uint8_t>(c.data.size()), c.data.data()), 1);
        // Exactly the expected number of bytes is taken, so a surplus byte turns up at the front
        // of the next case or in the check after the loop.
        EXPECT_EQ(pty.receive(c.line.size()), c.line) << "command " << int(c.cmd);
    }
    EXPECT_TRUE(pty.receive(1, 50).empty()) << "nothing beyond the frames";
}

TEST_F(OpenLine, SendsTheLongestFrameWhole)
{
    // Every data byte needs an escape: the frame nearly fills the 519 bytes of the longest one.
    const Bytes data = Repeat(0xDB, 255);
    ASSERT_EQ(TxFrame(0, 0x7F, 255, data.data()), 1);
    const Bytes line = pty.receive(WAKE_MAX_FRAME);
    // Start, command and length take 3 bytes, the escaped data 510 and the CRC at least 1: 514 in
    // all, or 515 if the CRC needs an escape, hence a lower bound.
    ASSERT_GE(line.size(), 1u + 1 + 1 + 2 * 255 + 1);

    std::uint8_t back[255] = {};
    wake_decoder decoder;
    wake_decoder_start(&decoder, back, sizeof back);
    wake_status status = WAKE_MORE;
    // The decoder is fed from the byte after FEND, so index 0 is skipped. A frame cut short leaves
    // the status at WAKE_MORE and fails the check below.
    for (std::size_t i = 1; i < line.size() && status == WAKE_MORE; ++i)
        status = wake_decoder_feed(&decoder, line[i]);
    EXPECT_EQ(status, WAKE_DONE);
    EXPECT_EQ(decoder.cmd, 0x7F);
    EXPECT_EQ(decoder.len, 255);
    EXPECT_EQ(Bytes(back, back + 255), data);
}

// --- Receiving ---

struct Received {
    int ok = 0;
    // Marker values: an out value that still reads EE was left alone by the call. The 16 bytes
    // past WAKE_CALLER_BUFFER are a guard zone filled with AA.
    std::uint8_t addr = 0xEE, cmd = 0xEE, len = 0xEE;
    std::uint8_t data[WAKE_CALLER_BUFFER + 16];
    Received() { std::memset(data, 0xAA, sizeof data); }
};

Received Receive(std::uint32_t timeoutMs)
{
    Received r;
    r.ok = RxFrame(timeoutMs, &r.addr, &r.cmd, &r.len, r.data);
    return r;
}

struct GoodFrame {
    const char *what;
    Bytes line;
    std::uint8_t addr, cmd;
    Bytes data;
};

// In the restart case C0 07 01 announces one data byte; the raw C0 in its place drops what was
// read, and 07 00 D0 is taken as a fresh frame. 511 bytes of noise are still skipped, while
// RejectsBrokenFrames shows that 512 are too many.
TEST_F(OpenLine, ReceivesGoodFrames)
{
    Bytes highValues; // 0x80..0xFF: both escapes, a full caller's buffer
    for (int v = 0x80; v < 0x100; ++v)
        highValues.push_back(static_cast<std::uint8_t>(v));
    // An address goes out with bit 7 set, 5 as 85, which tells it from a command; the CRC runs
    // over the plain 05.
    const GoodFrame cases[] = {
        {"escaped data", {0xC0, 0x16, 0x02, 0xDB, 0xDC, 0xDB, 0xDD, 0x63}, 0, 0x16, {0xC0, 0xDB}},
        {"address byte, CRC over the address value 05", {0xC0, 0x85, 0x07, 0x00, 0x76}, 5, 0x07, {}},
        {"highest address", Encoded(127, 0x07, {0x01}), 127, 0x07, {0x01}},
        {"escaped CRC", {0xC0, 0x07, 0x01, 0xB4, 0xDB, 0xDC}, 0, 0x07, {0xB4}},
        {"noise holding a FEND before the frame", {0x11, 0xC0, 0x22, 0xC0, 0x07, 0x00, 0xD0}, 0, 0x07, {}},
        {"a raw FEND inside starts the frame again", {0xC0, 0x07, 0x01, 0xC0, 0x07, 0x00, 0xD0}, 0, 0x07, {}},
        {"511 bytes of noise first", Join(Repeat(0x55, 511), {0xC0, 0x07, 0x00, 0xD0}), 0, 0x07, {}},
        {"128 data bytes", Encoded(0, 0x1E, highValues), 0, 0x1E, highValues},
    };
    for (const GoodFrame &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(pty.send(c.line));
        const Received r = Receive(500);
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(r.addr, c.addr);
        EXPECT_EQ(r.cmd, c.cmd);
        EXPECT_EQ(Bytes(r.data, r.data + r.len), c.data);
        // First guard byte: the 128-byte case fills the buffer up to index 127 and must not spill
        // over.
        EXPECT_EQ(r.data[WAKE_CALLER_BUFFER], 0xAA);
    }
}

struct BadFrame {
    const char *what;
    Bytes line;
};

TEST_F(OpenLine, RejectsBrokenFrames)
{
    // Two cases differ from a good frame in the CRC alone: C0 85 07 00 would be right with 76, and
    // C0 07 00 with D0. Only the CRC check can reject them.
    const BadFrame cases[] = {
        {"nothing on the line", {}},
        {"CRC folded over the address byte with bit 7", {0xC0, 0x85, 0x07, 0x00, 0x14}},
        {"bit 7 in the command after an address", {0xC0, 0x85, 0x87, 0x00, 0x3B}},
        {"escape followed by something else", {0xC0, 0x07, 0x01, 0xDB, 0x00, 0xD0}},
        {"wrong CRC", {0xC0, 0x07, 0x00, 0xD1}},
        {"frame cut short", {0xC0, 0x07, 0x02, 0x01}},
        {"512 bytes of noise before the start", Join(Repeat(0x55, 512), {0xC0, 0x07, 0x00, 0xD0})},
    };
    for (const BadFrame &c : cases) {
        SCOPED_TRACE(c.what);
        // Drops whatever the failed receive before left queued, so that it cannot run together
        // with this case's bytes.
        PurgeCOM();
        ASSERT_TRUE(pty.send(c.line));
        EXPECT_EQ(Receive(100).ok, 0);
    }
}

TEST_F(OpenLine, OversizeFrameStaysInsideTheBufferAndIsReadToItsEnd)
{
    // 129 is one byte more than the caller's buffer takes, 255 the most the length byte can
    // announce. The short good frame goes out in the same send, right behind the long one.
    for (const int length : {129, 255}) {
        SCOPED_TRACE(length);
        ASSERT_TRUE(pty.send(Join(Encoded(0, 0x1E, Repeat(0x11, length)), {0xC0, 0x07, 0x00, 0xD0})));
        const Received big = Receive(300);
        EXPECT_EQ(big.ok, 0);
        for (int i = WAKE_CALLER_BUFFER; i < WAKE_CALLER_BUFFER + 16; ++i)
            ASSERT_EQ(big.data[i], 0xAA) << "guard byte " << i;
        // The next frame on the line is whole: nothing of the long one was left behind.
        const Received next = Receive(300);
        EXPECT_EQ(next.ok, 1);
        EXPECT_EQ(next.cmd, 0x07);
    }
}

// Puts bytes on the line one by one, period apart, until stopped or out of bytes.
class Trickle {
  public:
    // The thread keeps a reference to pty, so pty must outlive this object. The bytes are moved
    // into the thread's own copy.
    Trickle(const PtyPair &pty, Bytes bytes, std::chrono::milliseconds period)
        : thread_([&pty, bytes = std::move(bytes), period, this] {
              for (std::size_t i = 0; i < bytes.size() && !stop_; ++i) {
                  std::this_thread::sleep_for(period);
                  pty.send({bytes[i]});
              }
          })
    {
    }
    ~Trickle()
    {
        // Without the flag the join would last until all bytes are out, 12 s for 600 bytes at 20
        // ms; with it, about one period.
        stop_ = true;
        thread_.join();
    }

  private:
    // Declared before thread_ because members are initialised in this order and the thread reads
    // the flag as soon as it starts.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct TimedReceive {
    Received r;
    std::chrono::milliseconds took;
};

TimedReceive ReceiveTimed(std::uint32_t timeoutMs)
{
    const auto start = std::chrono::steady_clock::now();
    Received r = Receive(timeoutMs);
    return {r,
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
}

TEST_F(OpenLine, TimeoutBoundsEachByteAndTheReceiveEndsWithinTheLongestFramesWireTime)
{
    // At 4800 baud the longest frame takes 1082 ms on the wire: a frame whose bytes come 60 ms apart
    // (480 ms in all) is taken whole by a 300 ms receive, since no single byte waits longer than the
    // timeout. The margins leave room for a loaded machine.
    CloseCOM();
    // The rate is given at opening, so changing the bound takes a new open. At 10 bits per byte
    // the 519 bytes are 5190 bits: 1081.25 ms at 4800 baud, rounded up to 1082, and 45.05 ms at
    // 115200, rounded up to 46.
    ASSERT_EQ(OpenCOM(pty.slavePath().c_str(), 4800), 1);
    {
        Trickle peer(pty, {0xC0, 0x16, 0x02, 0xDB, 0xDC, 0xDB, 0xDD, 0x63}, 60ms);
        const TimedReceive slow = ReceiveTimed(300);
        EXPECT_EQ(slow.r.ok, 1);
        EXPECT_EQ(slow.r.cmd, 0x16);
        // Longer than the 300 ms timeout, which shows that the timeout starts anew with each byte.
        EXPECT_GT(slow.took, 400ms);
    }

    // At 115200 baud the bound is 100 + 46 ms: a line babbling a byte every 20 ms, before or inside a
    // frame, would keep a per-byte timeout alone going for many seconds.
    CloseCOM();
    ASSERT_EQ(OpenCOM(pty.slavePath().c_str(), 115200), 1);
    // FF announces 255 data bytes, so the second frame could be complete only after 259 bytes,
    // some 5.2 s at 20 ms each.
    const BadFrame babble[] = {
        {"no start byte ever", Repeat(0x55, 600)},
        {"a start byte, then data without end", Join({0xC0, 0x1E, 0xFF}, Repeat(0x11, 600))},
    };
    for (const BadFrame &c : babble) {
        SCOPED_TRACE(c.what);
        // Lives to the end of the loop body: the line still babbles when the receive gives up and
        // is quiet again before the next case.
        Trickle peer(pty, c.line, 20ms);
        const TimedReceive babbled = ReceiveTimed(100);
        EXPECT_EQ(babbled.r.ok, 0);
        EXPECT_GE(babbled.took, 100ms);
        EXPECT_LT(babbled.took, 600ms) << "held far past the timeout and the longest frame";
    }
}

TEST_F(OpenLine, LateAnswerIsDeliveredToTheNextReceive)
{
    EXPECT_EQ(Receive(50).ok, 0);
    ASSERT_TRUE(pty.send({0xC0, 0x07, 0x00, 0xD0}));
    const Received r = Receive(300);
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.cmd, 0x07);
}

TEST_F(OpenLine, EachReceiveTakesOneFrameAndLeavesWhatFollowsQueued)
{
    // A late answer: the receive it belonged to gave up before it came; it arrives together with the
    // next answer and the two are delivered one by one, each whole.
    EXPECT_EQ(Receive(50).ok, 0);
    Bytes block;
    // At v = 16 the sum is C0, which the encoder has to escape; at v = 48 it reaches 256 and the
    // cast stores 00.
    for (int v = 0; v < 128; ++v)
        block.push_back(static_cast<std::uint8_t>(v * 2 + 0xA0)); // crosses C0 and DB: escapes
    // Five frames are sent before the next receive: three good ones, one with a wrong CRC and one
    // with an address. Each receive has to stop at the end of its own frame, as a byte read too
    // far would be missing from the next.
    ASSERT_TRUE(
        pty.send(Join(Join(Join({0xC0, 0x07, 0x00, 0xD0}, {0xC0, 0x16, 0x02, 0xDB, 0xDC, 0xDB, 0xDD, 0x63}),
                           Encoded(0, 0x1E, block)),
                      Join({0xC0, 0x07, 0x00, 0xD1}, {0xC0, 0x85, 0x07, 0x00, 0x76}))));
    const GoodFrame expected[] = {
        {"the late answer", {}, 0, 0x07, {}},
        {"the answer due now, escaped", {}, 0, 0x16, {0xC0, 0xDB}},
        {"a full block", {}, 0, 0x1E, block},
    };
    for (const GoodFrame &c : expected) {
        SCOPED_TRACE(c.what);
        const Received r = Receive(300);
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(r.cmd, c.cmd);
        EXPECT_EQ(Bytes(r.data, r.data + r.len), c.data);
    }
    EXPECT_EQ(Receive(300).ok, 0) << "wrong CRC";
    const Received withAddress = Receive(300);
    EXPECT_EQ(withAddress.ok, 1) << "the frame behind a bad one is whole";
    EXPECT_EQ(withAddress.addr, 5);
    EXPECT_EQ(Receive(50).ok, 0) << "nothing left over";
}

TEST_F(OpenLine, FailedReceiveLeavesOutValuesAsParsed)
{
    // No start byte: nothing is touched.
    ASSERT_TRUE(pty.send({0x11, 0x22}));
    Received r = Receive(50);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.addr, 0xEE);
    EXPECT_EQ(r.len, 0xEE);
    // A start byte, then a broken escape: address and length reset, the command kept.
    ASSERT_TRUE(pty.send({0xC0, 0xDB, 0x00}));
    r = Receive(50);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.addr, 0);
    EXPECT_EQ(r.len, 0);
    EXPECT_EQ(r.cmd, 0xEE);
}

TEST_F(OpenLine, NullPointersFailWithoutTouchingTheLine)
{
    EXPECT_EQ(TxFrame(0, 0x07, 3, nullptr), 0);
    // Bit 7 marks the address byte, which leaves 7 bits for the value; 128 does not fit.
    EXPECT_EQ(TxFrame(128, 0x07, 0, nullptr), 0) << "no address above 127";
    EXPECT_EQ(TxFrame(0, 0x07, 0, nullptr), 1) << "no data needs no buffer";
    // Asks for 64 bytes though 4 are due, so anything put out by the two refused calls would show.
    EXPECT_EQ(pty.receive(64, 100), Encoded(0, 0x07, {})) << "only the frame without data and address was sent";

    ASSERT_TRUE(pty.send({0xC0, 0x07, 0x00, 0xD0}));
    std::uint8_t addr = 0xEE, cmd = 0xEE, len = 0xEE, data[128] = {};
    // A good frame waits while each pointer in turn is null. The checks have to come before any
    // byte is taken, or the full call below would find no frame.
    EXPECT_EQ(RxFrame(50, nullptr, &cmd, &len, data), 0);
    EXPECT_EQ(RxFrame(50, &addr, nullptr, &len, data), 0);
    EXPECT_EQ(RxFrame(50, &addr, &cmd, nullptr, data), 0);
    EXPECT_EQ(RxFrame(50, &addr, &cmd, &len, nullptr), 0);
    EXPECT_EQ(addr, 0xEE);
    EXPECT_EQ(len, 0xEE);
    EXPECT_EQ(RxFrame(50, &addr, &cmd, &len, data), 1) << "the frame is still there";
    EXPECT_EQ(cmd, 0x07);

    EXPECT_EQ(GetModLns(nullptr), 0);
    EXPECT_EQ(GetMaskCOM(nullptr), 0);
    // A mask is set first, so the refusal cannot be put down to an unset one.
    ASSERT_EQ(SetMaskCOM(0x0001), 1);
    EXPECT_EQ(WaitEventCOM(nullptr), 0);
}

TEST(Port, CallsWithoutAnOpenPortLeaveTheirOutputsAlone)
{
    // The calls take no handle and act on the one port the library has open, here none. The marker
    // AB shows that a refused call stores nothing, not even 0.
    std::uint32_t status = 0xAB, mask = 0xAB, event = 0xAB;
    EXPECT_EQ(GetModLns(&status), 0);
    EXPECT_EQ(GetMaskCOM(&mask), 0);
    EXPECT_EQ(WaitEventCOM(&event), 0);
    EXPECT_EQ((std::vector<std::uint32_t>{status, mask, event}),
              (std::vector<std::uint32_t>{0xAB, 0xAB, 0xAB}));
    EXPECT_EQ(AccessCOM(nullptr), 0);
    EXPECT_EQ(OpenCOM(nullptr, 115200), 0);
}

TEST_F(OpenLine, PurgeDropsWaitingInputAndEventsReportIt)
{
    ASSERT_EQ(SetMaskCOM(0x0001), 1); // EV_RXCHAR
    std::uint32_t mask = 0;
    ASSERT_EQ(GetMaskCOM(&mask), 1);
    EXPECT_EQ(mask, 0x0001u);

    ASSERT_TRUE(pty.send({0xC0, 0x07, 0x00, 0xD0}));
    std::uint32_t event = 0;
    // The frame was sent before the wait began, so input already queued has to count as an event.
    ASSERT_EQ(WaitEventCOM(&event), 1);
    EXPECT_EQ(event, 0x0001u);
    EXPECT_EQ(PurgeCOM(), 1);
    EXPECT_EQ(Receive(50).ok, 0);
}

// --- Opening, probing and closing ---

TEST(Port, AccessSeesFreeHeldAndMissingPorts)
{
    PtyPair pty;
    const char *slave = pty.slavePath().c_str();
    EXPECT_EQ(AccessCOM(slave), 1);
    EXPECT_EQ(AccessCOM("/dev/no-such-serial-port"), 0);
    EXPECT_EQ(AccessCOM("/dev/null"), 0) << "not a serial line";

    ASSERT_EQ(OpenCOM(slave, 9600), 1);
    EXPECT_EQ(AccessCOM(slave), 0) << "held open by this very process";
    EXPECT_EQ(CloseCOM(), 1);
    EXPECT_EQ(AccessCOM(slave), 1);
}

TEST(Port, LineHeldExclusivelyByAnotherProgramIsNotAvailable)
{
    PtyPair pty;
    const int other = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // After TIOCEXCL the kernel refuses further opens with EBUSY, except to a process with
    // CAP_SYS_ADMIN. The flag belongs to the terminal, not to the descriptor.
    ASSERT_EQ(::ioctl(other, TIOCEXCL), 0);
    EXPECT_EQ(AccessCOM(pty.slavePath().c_str()), 0);
    EXPECT_EQ(OpenCOM(pty.slavePath().c_str(), 115200), 0);
    int exclusive = 0;
    ASSERT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1) << "the probe left the other program's claim alone";

    ASSERT_EQ(::ioctl(other, TIOCNXCL), 0);
    EXPECT_EQ(AccessCOM(pty.slavePath().c_str()), 1);
    ::close(other);
}

// Another process that holds the line through the library, as a second HeatPilot would.
class OtherHolder {
  public:
    explicit OtherHolder(const std::string &path)
    {
        // The pipe carries one byte, the child's result. Reading it holds the constructor until
        // the child's OpenCOM has returned, so Holds is settled from then on.
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const char opened = OpenCOM(path.c_str(), 115200) ? '1' : '0';
            (void)!::write(ready[1], &opened, 1);
            // The child must not return into the test program, where it would run the remaining
            // tests a second time. It sleeps with the port held until it is killed.
            for (;;)
                ::pause();
        }
        char opened = '0';
        // The test on pid_ comes first: after a failed fork nobody writes to the pipe and the read
        // would wait forever.
        holds_ = pid_ > 0 && ::read(ready[0], &opened, 1) == 1 && opened == '1';
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~OtherHolder() { Kill(); }

    bool Holds() const { return holds_; }
    // Dies at once, with no chance to close anything.
    void Kill() { KillChild(pid_); }

  private:
    pid_t pid_ = -1;
    bool holds_ = false;
};

TEST(Port, LineHeldByALivingProcessIsRefusedAndFreeAgainOnceItIsKilled)
{
    PtyPair pty; // the far end stays open, as the simulator keeps it
    const char *slave = pty.slavePath().c_str();
    OtherHolder other(pty.slavePath());
    ASSERT_TRUE(other.Holds());
    EXPECT_EQ(AccessCOM(slave), 0);
    EXPECT_EQ(OpenCOM(slave, 115200), 0);

    other.Kill();
    // The killed child never called CloseCOM, so its claim has to end with the process itself.
    EXPECT_EQ(AccessCOM(slave), 1);
    ASSERT_EQ(OpenCOM(slave, 115200), 1);
    OtherHolder second(pty.slavePath());
    EXPECT_FALSE(second.Holds()) << "this process holds it now";
    EXPECT_EQ(CloseCOM(), 1);
}

TEST(Port, OpenSetsARawLineAndCloseRestoresTheOldSettings)
{
    PtyPair pty;
    // A second descriptor of our own shows the line's settings; it takes no lock.
    const int probe = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(probe, &before), 0);
    before.c_lflag |= ICANON | ECHO;
    before.c_iflag |= ICRNL | IXON;
    // CSIZE is a field of several bits and is cleared first: CS7 set on top of CS8 would still
    // read as CS8.
    before.c_cflag = (before.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB;
    cfsetspeed(&before, B9600);
    ASSERT_EQ(tcsetattr(probe, TCSANOW, &before), 0);
    // tcsetattr reports success even if only part of the request was carried out. Reading back
    // gives the settings really in force, which closing has to restore.
    ASSERT_EQ(tcgetattr(probe, &before), 0);

    ASSERT_EQ(OpenCOM(pty.slavePath().c_str(), 19200), 1);
    termios open{};
    ASSERT_EQ(tcgetattr(probe, &open), 0);
    EXPECT_EQ(cfgetospeed(&open), speed_t(B19200));
    EXPECT_EQ(open.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(open.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // Left on, these flags would change or swallow frame bytes: ICRNL turns 0D into 0A, IXON takes
    // 11 and 13 as flow control, ISIG acts on 03.
    EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(open.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
    EXPECT_EQ(open.c_oflag & OPOST, 0u);

    ASSERT_EQ(CloseCOM(), 1);
    termios after{};
    ASSERT_EQ(tcgetattr(probe, &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(Bytes(after.c_cc, after.c_cc + NCCS), Bytes(before.c_cc, before.c_cc + NCCS));
    ::close(probe);
}

TEST(Port, RateOutsideTheTableIsSetExactly)
{
    PtyPair pty;
    const int probe = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    ASSERT_EQ(OpenCOM(pty.slavePath().c_str(), 250000), 1);
    // There is no B constant for 250000, so the number itself is read from the kernel; a failed
    // read gives 0 and fails here too.
    EXPECT_EQ(LineOutputSpeed(probe), 250000u);
    CloseCOM();
    ::close(probe);
}

TEST(Port, FailedOpenLeavesNoPortAndReleasesTheDevice)
{
    PtyPair pty;
    EXPECT_EQ(OpenCOM("/dev/no-such-serial-port", 115200), 0);
    EXPECT_EQ(OpenCOM(pty.slavePath().c_str(), 0), 0) << "a rate of 0 cannot be set";
    EXPECT_EQ(AccessCOM(pty.slavePath().c_str()), 1) << "the device was let go";

    // With no port every call fails and touches nothing.
    Received r;
    EXPECT_EQ(TxFrame(0, 7, 0, r.data), 0);
    r.ok = RxFrame(10, &r.addr, &r.cmd, &r.len, r.data);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.cmd, 0xEE);
    std::uint32_t word = 0;
    EXPECT_EQ(PurgeCOM(), 0);
    EXPECT_EQ(FlushCOM(), 0);
    EXPECT_EQ(SetModLns(3), 0);
    EXPECT_EQ(GetModLns(&word), 0);
    EXPECT_EQ(SetMaskCOM(1), 0);
    EXPECT_EQ(WaitEventCOM(&word), 0);
    EXPECT_EQ(CloseCOM(), 0);
}

TEST(Port, FailedCallKeepsTheSystemsErrorOfTheMomentItFailed)
{
    PtyPair pty;
    PtyPair held;
    const int other = ::open(held.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::ioctl(other, TIOCEXCL), 0);
    // The held pair serves the EBUSY row. The other one stays free, so in the last row the rate
    // alone is at fault and the open after the loop can succeed.
    const struct {
        const char *device;
        std::uint32_t baud;
        int error;
    } cases[] = {
        {"/dev/no-such-serial-port", 115200, ENOENT},
        {"/dev/null", 115200, ENOTTY},
        {held.slavePath().c_str(), 115200, EBUSY},
        {pty.slavePath().c_str(), 0, EINVAL},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(OpenCOM(c.device, c.baud), 0) << c.device;
        EXPECT_EQ(LastSystemErrorCOM(), c.error) << c.device;
        if (c.baud == 0)
            continue; // the device itself is free
        EXPECT_EQ(AccessCOM(c.device), 0) << c.device;
        EXPECT_EQ(LastSystemErrorCOM(), c.error) << "probe of " << c.device;
    }
    ::close(other);

    EXPECT_EQ(PurgeCOM(), 0);
    // The loop ended on EINVAL; a failure with no system error behind it has to clear that old
    // value.
    EXPECT_EQ(LastSystemErrorCOM(), 0) << "no port open is no system error";
    ASSERT_EQ(OpenCOM(pty.slavePath().c_str(), 115200), 1);
    EXPECT_EQ(LastSystemErrorCOM(), 0);
    Received r;
    r.ok = RxFrame(10, &r.addr, &r.cmd, &r.len, r.data);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(LastSystemErrorCOM(), 0) << "a receive that timed out";
    EXPECT_EQ(CloseCOM(), 1);
}

// --- The library's face ---

TEST(Library, ExportsTheCallsByPlainNameAndNothingElse)
{
    void *library = ::dlopen(COMFRAME_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    for (const char *name : {"AccessCOM", "OpenCOM", "CloseCOM", "PurgeCOM", "FlushCOM", "SetModLns",
                             "GetModLns", "GetMaskCOM", "SetMaskCOM", "WaitEventCOM", "TxFrame", "RxFrame",
                             "LastErrorCOM", "LastSystemErrorCOM"})
        EXPECT_NE(::dlsym(library, name), nullptr) << name;
    // A lookup through this handle searches the library and its dependencies, not the test
    // program, so the wake_ functions called directly by these tests do not falsify the result.
    for (const char *inner :
         {"wake_crc8", "wake_encode", "wake_decoder_feed", "port_write", "port_read", "comframe_set_rate"})
        EXPECT_EQ(::dlsym(library, inner), nullptr) << inner << " is visible";
    ::dlclose(library);
}

} // namespace
