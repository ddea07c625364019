// The simulator on a pseudo-terminal, seen through the program's own exchange: every catalogue command,
// every fault kind as the program meets it, garbage on the line, the pace of a real line.
#include "ExchangeWording.h"
#include "SimTestSupport.h"
#include "TestLine.h"
#include "TrafficWording.h"
#include "Wake.h"
#include "km3040/Server.h"
#include "wake_codec.h"

#include <comframe.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <stdlib.h>
#include <thread>

using namespace km3040;
using namespace std::chrono;

namespace {

// The standard exchange, worded with the program's default texts.
ExchangeResult Transfer(std::uint8_t command, const Bytes &data = {}, Operation operation = Operation::Plain)
{
    // The request is filled byte by byte in the order given, so multi-byte values in the tests are
    // already written low byte first.
    WakeRequest request;
    for (std::uint8_t byte : data)
        request.Byte(byte);
    std::optional<int> length;
    // An archive block's answer length is chosen by the request itself, in its fifth byte: {0x00,
    // 0x01, 1, 0, 128} expects 128 bytes. A request of fewer than five bytes makes at() throw. For
    // other commands no length is passed.
    if (command == CMD_ARCH_BLOCK_RD)
        length = data.at(4);
    return Exchange(TestLine(), command, request, operation, length);
}

std::string Text(const ExchangeResult &result)
{
    return ExchangeText(result).toStdString();
}

class SimLine : public ::testing::Test {
  protected:
    // The options are a parameter so that a derived fixture can serve the same controller at
    // another pace.
    explicit SimLine(ServeOptions options = {}) : server(controller, {}, options)
    {
        // Tests compare a value read now with one read later, so the controller's state must not
        // move on its own between the two.
        controller.With([](State &s) { s.simulate = false; });
    }
    void SetUp() override { ASSERT_EQ(OpenCOM(server.DevicePath().c_str(), 115200), 1); }
    // The port is closed here, before the members are destroyed, so the client lets go of the
    // terminal while the server still exists.
    void TearDown() override { CloseCOM(); }

    // Declared before the server, which works on it: members are built in this order and destroyed
    // in reverse, so the controller outlives its server.
    Controller controller{FixedClock()};
    PtyServer server;
};

struct CatalogueCase {
    std::uint8_t command;
    Bytes request;
    // Counts the data bytes of the answer only. With -1 the length is not checked and success of
    // the exchange is all that is asked.
    int answerLength; // -1: a status answer
};

// The guard code goes first, low byte before high byte, then the address. A guard of 0x1234 and
// address 7 would give 0x34, 0x12, 0x07.
Bytes Guarded(std::uint8_t address)
{
    return {static_cast<std::uint8_t>(LinkAddrGuard() & 0xFF),
            static_cast<std::uint8_t>(LinkAddrGuard() >> 8), address};
}

// Builds a write request of the right size without spelling out its content: Prefixed({2, 8}, 30)
// is the two selecting bytes and 30 zeros, 32 bytes in all.
Bytes Prefixed(Bytes head, std::size_t zeros)
{
    head.resize(head.size() + zeros, 0);
    return head;
}

TEST_F(SimLine, EveryCatalogueCommandIsAnsweredWithItsLayout)
{
    // A read and its write share one data size: the setpoint read answers 30 bytes and the write
    // sends 30 after its two selecting bytes. In the curve requests 51 is a count of two-byte
    // values, hence 102 bytes.
    const std::vector<CatalogueCase> cases = {
        {CMD_INFO_RD, {}, 13},
        {CMD_LINKADDR_WR, Guarded(7), -1},
        {CMD_LINKADDR_RD, {}, 1},
        {CMD_LOOP_STATE_RD, {0}, 34},
        {CMD_SN_RD, {}, 2},
        {CMD_SN_WR, {0x34, 0x12}, -1},
        {CMD_COMMENT_RD, {}, 12},
        {CMD_COMMENT_WR, {'K', 'M'}, -1},
        {CMD_CLOCK_RD, {}, 7},
        {CMD_CLOCK_WR, {0x1E, 0x14, 0x0A, 0x01, 0x04, 0x03, 0x18}, -1},
        {CMD_PARAMS2_RD, {1}, 19},
        {CMD_PARAMS2_WR, Prefixed({1}, 19), -1},
        {CMD_HOLIDAY_RD, {}, 32},
        {CMD_HOLIDAY_WR, Bytes(32, 0), -1},
        {CMD_SETPOINT_RD, {2, 8}, 30},
        {CMD_SETPOINT_WR, Prefixed({2, 8}, 30), -1},
        {CMD_GRAF_RD, {0, 0, 51}, 102},
        {CMD_GRAF_WR, Prefixed({0, 0, 51}, 102), -1},
        {CMD_PASSWORD_RD, {}, 2},
        {CMD_PASSWORD_WR, {0x0F, 0x27}, -1},
        {CMD_THERMO_RD, {13}, 5},
        {CMD_THERMO_CORR_WR, {13, 0xFB, 0xFF}, -1},
        {CMD_PARAMS1_RD, {2}, 40},
        {CMD_PARAMS1_WR, Prefixed({2}, 40), -1},
        {CMD_RELAY_MANUAL, {0, 1, 1}, -1},
        {CMD_VALVE_MANUAL, {0, 1, 1}, -1},
        {CMD_ARCH_CLEAR, {2}, -1},
        {CMD_ARCH_BLOCK_RD, {0x00, 0x01, 1, 0, 128}, 128},
        {CMD_ARCH_HEADER_RD, {1}, 11},
        {CMD_FLOW_RD, {2}, 4},
        {CMD_FLOW_SCALE_WR, {2, 0x0A, 0x00}, -1},
        {CMD_ALTER_MANUAL, {0, 1, 1}, -1},
        {CMD_TEST_TEMP_SET, Bytes(28, 0), -1},
        {CMD_TEST_TEMP_RESET, {}, -1},
        {CMD_CONTROL_DATA_RD, {0}, 12},
    };
    std::set<int> covered;
    for (const CatalogueCase &c : cases) {
        SCOPED_TRACE(WakeCommandName(c.command));
        covered.insert(c.command);
        const ExchangeResult result = Transfer(c.command, c.request);
        EXPECT_TRUE(result.ok) << Text(result);
        // Only reads have a layout to compare.
        if (c.answerLength >= 0) {
            EXPECT_EQ(result.answer.command, c.command);
            EXPECT_EQ(result.answer.length, c.answerLength);
        }
    }
    // Runs over all 7-bit command codes, so a command added to the catalogue without a row in the
    // table above fails here by its number.
    for (int code = 0; code < 128; ++code) {
        const bool inCatalogue = FindCommand(static_cast<std::uint8_t>(code)) != nullptr;
        EXPECT_TRUE(!inCatalogue || covered.count(code)) << "command " << code << " missing from the table";
    }
    // One request for each row: a command repeated behind the caller's back would make this count
    // larger.
    EXPECT_EQ(controller.Requests().size(), cases.size());
}

TEST_F(SimLine, WriteThenReadThroughTheProgramsExchange)
{
    // Low byte first, 0x40 and 0x9C make 0x9C40, which is 40000. The value is above 32767, so it
    // would come back negative if it were read as a signed word.
    ASSERT_TRUE(Transfer(CMD_SN_WR, {0x40, 0x9C}).ok);
    ExchangeResult read = Transfer(CMD_SN_RD);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.answer.Uword(), 40000);
    // The highest address that fits in seven bits.
    ASSERT_TRUE(Transfer(CMD_LINKADDR_WR, Guarded(127)).ok);
    read = Transfer(CMD_LINKADDR_RD);
    EXPECT_EQ(read.answer.Byte(), 127);
}

TEST_F(SimLine, WrongGuardCodeIsAnExecutionError)
{
    // The refusal arrives as a whole, valid answer, so the exchange fails at the test of its
    // content and not at reception.
    const ExchangeResult result = Transfer(CMD_LINKADDR_WR, {0x5A, 0xA5, 9});
    EXPECT_EQ(result.failedAt, ExchangeStep::Tested);
    EXPECT_EQ(Text(result), "Ошибка выполнения");
    // The address must still be 1 and not the 9 that was sent: a refused write changes nothing.
    controller.With([](State &s) { EXPECT_EQ(s.linkAddr, 1); });
}

// --- Faults as the program's exchange sees them ---

struct FaultCase {
    const char *name;
    std::uint8_t command;
    Bytes request;
    Fault fault;
    // When this is true, failedAt and text are not looked at; such rows carry kSent and an empty
    // text as fillers.
    bool ok;
    ExchangeStep failedAt;
    const char *text;
    // Selects the loop parameters' part read for the exchange, which reports an answer to another
    // command as a receive error instead of an execution error.
    bool wrongCommandIsReceiveError = false;
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name and not
// a dump of its bytes.
std::ostream &operator<<(std::ostream &out, const FaultCase &c)
{
    return out << c.name;
}

class FaultSeen : public SimLine, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultSeen, ByTheExchange)
{
    const FaultCase &c = GetParam();
    // Planned before the transfer, for the same command, so that the very next request meets it.
    controller.AddFault(c.command, c.fault);
    // A loop parameters' part read takes an answer to another command for none.
    const ExchangeResult result =
        Transfer(c.command, c.request,
                 c.wrongCommandIsReceiveError ? Operation::LoopParamsPartRead : Operation::Plain);
    EXPECT_EQ(result.ok, c.ok) << Text(result);
    if (!c.ok) {
        EXPECT_EQ(result.failedAt, c.failedAt);
        EXPECT_EQ(Text(result), c.text);
    }
}

// Failing at Received means that no usable answer came in. Failing at Tested means that a whole
// answer came but was a refusal, or had the wrong command or length.
constexpr auto kSent = ExchangeStep::Sent, kReceived = ExchangeStep::Received, kTested = ExchangeStep::Tested;
constexpr const char *kReceiveError = "Ошибка приема", *kExecutionError = "Ошибка выполнения";
// A frame that began but arrived broken: noise or a wrong rate, not silence.
constexpr const char *kDamaged = "Ответ искажён";

// Several rows stand on either side of a limit: a delay of 60 passes and 400 fails, noise of 300
// is skipped and 600 is not. A short answer is refused for the clock but accepted for the info
// command, where only the command code counts. Each name becomes part of a test's name, so it must
// be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Sim, FaultSeen,
    ::testing::Values(
        FaultCase{"NoAnswer", CMD_SN_RD, {}, {FaultKind::NoAnswer}, false, kReceived, kReceiveError},
        FaultCase{"BadCrc", CMD_HOLIDAY_RD, {}, {FaultKind::BadCrc}, false, kReceived, kDamaged},
        FaultCase{"CutShort", CMD_HOLIDAY_RD, {}, {FaultKind::CutFrame, 5}, false, kReceived, kDamaged},
        FaultCase{"CutAfterTheStart", CMD_SN_RD, {}, {FaultKind::CutFrame, 4}, false, kReceived, kDamaged},
        FaultCase{"BrokenEscape", CMD_HOLIDAY_RD, {}, {FaultKind::BadEscape}, false, kReceived, kDamaged},
        FaultCase{"NoiseWithAStartByteSkipped", CMD_HOLIDAY_RD, {}, {FaultKind::FendNoise}, true, kSent, ""},
        FaultCase{"OtherCommandToARead",
                  CMD_THERMO_RD,
                  {0},
                  {FaultKind::OtherCommand},
                  false,
                  kTested,
                  kExecutionError},
        FaultCase{"OtherCommandToAWrite",
                  CMD_SN_WR,
                  {1, 0},
                  {FaultKind::OtherCommand},
                  false,
                  kTested,
                  kExecutionError},
        FaultCase{"OtherCommandRefusedByPart1Read",
                  CMD_PARAMS1_RD,
                  {0},
                  {FaultKind::OtherCommand, 7},
                  false,
                  kTested,
                  kExecutionError},
        FaultCase{"OtherCommandAsReceiveError",
                  CMD_PARAMS2_RD,
                  {0},
                  {FaultKind::OtherCommand},
                  false,
                  kReceived,
                  kReceiveError,
                  true},
        FaultCase{"ShortAnswerToARead",
                  CMD_CLOCK_RD,
                  {},
                  {FaultKind::ShortAnswer},
                  false,
                  kTested,
                  kExecutionError},
        FaultCase{"ShortAnswerWhereOnlyTheCommandCounts",
                  CMD_INFO_RD,
                  {},
                  {FaultKind::ShortAnswer},
                  true,
                  kSent,
                  ""},
        FaultCase{"LongAnswerToARead",
                  CMD_ARCH_HEADER_RD,
                  {0},
                  {FaultKind::LongAnswer},
                  false,
                  kTested,
                  kExecutionError},
        FaultCase{"AnswerLongerThanTheBuffer",
                  CMD_HOLIDAY_RD,
                  {},
                  {FaultKind::LongAnswer, 100},
                  false,
                  kReceived,
                  kDamaged},
        FaultCase{"Refuse", CMD_PASSWORD_WR, {1, 0}, {FaultKind::Refuse, 3}, false, kTested, kExecutionError},
        FaultCase{"DelayWithinTheTimeout", CMD_SN_RD, {}, {FaultKind::Delay, 60}, true, kSent, ""},
        FaultCase{
            "DelayPastTheTimeout", CMD_SN_RD, {}, {FaultKind::Delay, 400}, false, kReceived, kReceiveError},
        FaultCase{"NoiseSkipped", CMD_SN_RD, {}, {FaultKind::Noise, 300}, true, kSent, ""},
        FaultCase{
            "NoisePastTheHunt", CMD_SN_RD, {}, {FaultKind::Noise, 600}, false, kReceived, kReceiveError},
        FaultCase{"LateAnswer", CMD_SN_RD, {}, {FaultKind::LateAnswer}, false, kReceived, kReceiveError}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

// Every exchange after a late answer gets its own answer: the late one is dropped, whether it comes
// right before the next answer, waits in the input queue, or answers the same command as the next.
TEST_F(SimLine, LateAnswerNeverReachesTheNextExchange)
{
    // Returns a copy, so the expected password and serial number can be compared later without
    // going back to the controller.
    const State state = controller.With([](State &s) { return s; });
    controller.AddFault(CMD_SN_RD, {FaultKind::LateAnswer});
    EXPECT_EQ(Text(Transfer(CMD_SN_RD)), kReceiveError);
    const ExchangeResult password = Transfer(CMD_PASSWORD_RD);
    ASSERT_TRUE(password.ok) << Text(password);
    EXPECT_EQ(password.answer.command, CMD_PASSWORD_RD);
    EXPECT_EQ(static_cast<std::uint16_t>(password.answer.WordAt(0).value_or(0)), state.password);
    // This is the command whose answer was late. The fault was used up by the first request, so
    // this one is answered normally and must bring its own data.
    const ExchangeResult serial = Transfer(CMD_SN_RD);
    ASSERT_TRUE(serial.ok) << Text(serial);
    EXPECT_EQ(static_cast<std::uint16_t>(serial.answer.WordAt(0).value_or(0)), state.serial);

    // The same command twice in a row: sensor 2's reading is not sensor 1's late one.
    const ExchangeResult second = Transfer(CMD_THERMO_RD, {2});
    ASSERT_TRUE(second.ok);
    controller.AddFault(CMD_THERMO_RD, {FaultKind::LateAnswer});
    EXPECT_EQ(Text(Transfer(CMD_THERMO_RD, {1})), kReceiveError);
    const ExchangeResult again = Transfer(CMD_THERMO_RD, {2});
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(Bytes(again.answer.data, again.answer.data + again.answer.length),
              Bytes(second.answer.data, second.answer.data + second.answer.length));
}

TEST_F(SimLine, LateAnswerWaitingInTheInputQueueIsDrainedAndLogged)
{
    TrafficRecorder log;
    TestLine().SetExchangeObserver(&log);
    controller.AddFault(CMD_HOLIDAY_RD, {FaultKind::LateAnswer, 300});
    EXPECT_EQ(Text(Transfer(CMD_HOLIDAY_RD)), kReceiveError);
    std::this_thread::sleep_for(milliseconds{200}); // the late answer arrives while nobody listens
    const ExchangeResult next = Transfer(CMD_SN_RD);
    // The recorder is a local object while the line lives on, so it is detached before the first
    // ASSERT that could leave the test early.
    TestLine().SetExchangeObserver(nullptr);
    EXPECT_TRUE(next.ok) << Text(next);
    EXPECT_EQ(next.answer.command, CMD_SN_RD);

    const std::vector<TrafficEntry> entries = log.Entries();
    // Two transfers give three entries: the failed read, the late answer drained from the queue,
    // and the exchange that followed it.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_FALSE(entries[0].discarded);
    EXPECT_TRUE(entries[1].discarded) << "listed before the exchange it was drained for";
    EXPECT_EQ(entries[1].command, QStringLiteral("CMD_HOLIDAY_RD"));
    // The drained frame is the late answer the suggested link delay is measured on.
    EXPECT_TRUE(entries[1].outcome.startsWith(QStringLiteral("Отброшено: ответ пришел через "))) << entries[1].outcome.toStdString();
    EXPECT_EQ(entries[1].answer.size(), 2 + 32);
    // A drained frame belongs to no request of its own, so that side of the entry stays empty.
    EXPECT_TRUE(entries[1].request.isEmpty());
    EXPECT_EQ(entries[2].command, QStringLiteral("CMD_SN_RD"));
    EXPECT_TRUE(entries[2].ok);
}

TEST_F(SimLine, FaultForAllCommandsTouchesEveryRequest)
{
    // The fault is used up by two requests, whatever their commands: the serial number and the
    // thermometer are refused, and the third request gets through.
    controller.AddFaultForAll({FaultKind::Refuse, 1, 2});
    EXPECT_EQ(Transfer(CMD_SN_RD).failedAt, kTested);
    EXPECT_EQ(Transfer(CMD_THERMO_RD, {0}).failedAt, kTested);
    EXPECT_TRUE(Transfer(CMD_SN_RD).ok);
}

TEST_F(SimLine, PortCanBeClosedAndOpenedAgain)
{
    EXPECT_TRUE(Transfer(CMD_SN_RD).ok);
    // The same server object stays up through all the rounds, so it has to keep serving after its
    // client has gone away.
    for (int i = 0; i < 3; ++i) {
        CloseCOM();
        ASSERT_EQ(OpenCOM(server.DevicePath().c_str(), 115200), 1);
        EXPECT_TRUE(Transfer(CMD_SN_RD).ok);
    }
}

// --- Garbage on the line ---

// The slave side opened directly, for bytes the program would never send.
class RawLine {
  public:
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_CLOEXEC
    // keeps the descriptor out of child processes.
    explicit RawLine(const std::string &path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        // Raw mode is needed for binary frames. The terminal's usual handling would hold input
        // back until a line end, turn a carriage return into a newline and echo the server's
        // answers back to it.
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        tcsetattr(fd_, TCSANOW, &t);
    }
    ~RawLine() { close(fd_); }
    void Write(const Bytes &bytes)
    {
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Everything that arrives until the line has been quiet for quietMs.
    Bytes Read(int quietMs = 150)
    {
        Bytes bytes;
        std::uint8_t buffer[600];
        pollfd p{fd_, POLLIN, 0};
        // The quiet time starts anew after every chunk, so a long answer is collected whole and
        // the call may last longer than quietMs. A silent line gives an empty result.
        while (poll(&p, 1, quietMs) > 0) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            // After a hang-up poll would keep returning at once, so an end of file or a read error
            // has to end the loop.
            if (n <= 0)
                break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }

  private:
    int fd_;
};

Bytes Encode(std::uint8_t address, std::uint8_t command, const Bytes &data)
{
    // Sized for the longest frame with escaping. The encoder returns the real length, and only
    // that part is copied. The data size travels in one byte, so data may hold 255 bytes at most.
    std::uint8_t frame[WAKE_MAX_FRAME];
    const std::size_t n =
        wake_encode(address, command, static_cast<std::uint8_t>(data.size()), data.data(), frame);
    return Bytes(frame, frame + n);
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class Garbage : public ::testing::Test {
  protected:
    Garbage()
    {
        controller.With([](State &s) { s.simulate = false; });
    }
    // Controller, server and line are built in this order and destroyed in reverse: the client
    // side closes first, then the server stops, and the controller it uses goes last.
    Controller controller{FixedClock()};
    PtyServer server{controller};
    RawLine line{server.SlavePath()};
    // The serial number a fresh controller answers with, low byte first: 0x35 and 0x0C make
    // 0x0C35, which is 3125.
    const Bytes serialAnswer = Encode(0, CMD_SN_RD, {0x35, 0x0C});
};

// A frame with any address byte, 0x80 included, which the encoder never writes. The CRC takes the
// 7-bit address as the framing does, or, with overFlagBit, the byte as it stands on the line.
Bytes WithAddressByte(std::uint8_t addressByte, std::uint8_t command, bool overFlagBit = false)
{
    // Built by hand with a data length of zero. Nothing is escaped here, so the arguments must not
    // put a special byte after the start.
    Bytes frame{WAKE_FEND, addressByte, command, 0x00};
    std::uint8_t crc = WAKE_CRC_INIT;
    // The CRC runs over the start byte as well. For address byte 0x85 it takes 0x05 at index 1, or
    // 0x85 itself when overFlagBit is set.
    for (std::size_t i = 0; i < frame.size(); ++i)
        crc = wake_crc8(crc, i == 1 && !overFlagBit ? static_cast<std::uint8_t>(addressByte & 0x7F) : frame[i]);
    frame.push_back(crc);
    return frame;
}

TEST_F(Garbage, OnlyGoodFramesForAddressZeroAreAnswered)
{
    Bytes badCrc = Encode(0, CMD_SN_RD, {});
    // The CRC comes last in the frame, so flipping one bit there spoils the check and leaves the
    // content whole.
    badCrc.back() ^= 0x01;
    line.Write(Join({{0x00, 0x11, 0xDB, 0x55}, // noise before any frame
                     badCrc,
                     Encode(5, CMD_SN_RD, {}),         // another controller's frame
                     WithAddressByte(0x85, CMD_SN_RD, true), // CRC over the flag bit too: bad
                     WithAddressByte(0x80, CMD_SN_RD), // address 0 is never sent as an address byte
                     {0xC0, 0x07, 0xDB, 0x01},         // a broken escape
                     {0xC0, 0x0F, 0x20, 0x01},         // cut short by the next FEND
                     Encode(0, CMD_SN_RD, {})}));
    // Reads until the line is quiet, so an answer to any of the other frames would make the result
    // longer than this one.
    EXPECT_EQ(line.Read(), serialAnswer);
    ASSERT_EQ(controller.Requests().size(), 1u);
    // The four noise bytes, the two bad CRCs, the broken escape and the frame cut short; the frames
    // with a good CRC over their address are whole, only not ours.
    EXPECT_EQ(server.LineErrors(), 8);
    line.Write(Encode(0, CMD_SN_RD, {}));
    EXPECT_EQ(line.Read(), serialAnswer);
    // The count is cumulative: the good frame just answered must add nothing to it.
    EXPECT_EQ(server.LineErrors(), 8);
}

TEST_F(Garbage, OversizeFrameIsRefusedAndTheLineRecovers)
{
    // 255 is the largest length the frame can state, and each 0xC0 has to be escaped into two
    // bytes, so the data takes 510 bytes on the line. The frame itself is valid, so it is refused
    // with a status answer and not dropped as noise.
    line.Write(Encode(0, CMD_SN_WR, Bytes(255, 0xC0)));
    EXPECT_EQ(line.Read(), Encode(0, CMD_STATUS, {kBadLength}));
    line.Write(Encode(0, CMD_SN_RD, {}));
    EXPECT_EQ(line.Read(), serialAnswer);
}

TEST_F(Garbage, PeerClosingWithAnAnswerPendingDoesNotStopTheServer)
{
    // Holds the answer back for 100 ms, so the client below has closed its end by the time the
    // server writes.
    controller.AddFault(CMD_SN_RD, {FaultKind::Delay, 100});
    {
        RawLine other{server.SlavePath()};
        other.Write(Encode(0, CMD_SN_RD, {}));
    }
    std::this_thread::sleep_for(milliseconds{150});
    line.Read(50); // whatever the first answer left behind
    // The delay was used up by the first request, so this one is answered promptly.
    line.Write(Encode(0, CMD_SN_RD, {}));
    EXPECT_EQ(line.Read(), serialAnswer);
}

// --- An existing serial device ---

TEST(Device, IsServedAsGiven)
{
    // A pseudo-terminal stands in for the USB adapter: the simulator serves its slave as the device,
    // the test speaks on the master side.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // ptsname returns a pointer to a static buffer, so the name is copied at once.
    const std::string device = ptsname(master);
    Controller controller{FixedClock()};
    // A rate the server cannot set makes the constructor throw. The device must be left usable,
    // because the next block opens it again.
    EXPECT_THROW(DeviceServer(controller, device, ServeOptions{12345, false}), std::runtime_error);
    {
        DeviceServer server(controller, device, ServeOptions{9600, false});
        EXPECT_EQ(server.DevicePath(), device);
        const Bytes request = Encode(0, CMD_SN_RD, {});
        ASSERT_EQ(write(master, request.data(), request.size()), ssize_t(request.size()));
        std::uint8_t answer[16] = {};
        std::size_t received = 0;
        // Six bytes are the whole answer: start, command, length, two data bytes and CRC, with no
        // address byte for address 0. They may arrive in pieces, so each read appends after the
        // last, and a silence of one second ends the loop.
        for (pollfd p{master, POLLIN, 0}; received < 6 && poll(&p, 1, 1000) > 0;)
            received += static_cast<std::size_t>(read(master, answer + received, sizeof answer - received));
        EXPECT_EQ(Bytes(answer, answer + received), Encode(0, CMD_SN_RD, {0x35, 0x0C}));
    }
    // Closed only after the server's scope has ended, so the server never loses the other end
    // while it is running.
    close(master);
    EXPECT_THROW(DeviceServer(controller, "/nonexistent/ttyUSB9"), std::runtime_error);
}

// --- The pace of a real line ---

class PacedLine : public SimLine {
  protected:
    // The pace comes from the server's options. SetUp still opens the port at 115200, which does
    // no harm because a pseudo-terminal moves bytes without regard to its rate.
    PacedLine() : SimLine(ServeOptions{9600, false}) {}
};

TEST_F(PacedLine, AnswerTakesTheTimeOfItsBytes)
{
    const auto start = steady_clock::now();
    const ExchangeResult result = Transfer(CMD_GRAF_RD, {0, 0, 51});
    ASSERT_TRUE(result.ok) << Text(result);
    // At least 106 bytes on the line at 10 bits each: 110 ms at 9600 baud.
    EXPECT_GE(steady_clock::now() - start, milliseconds{105});
}

} // namespace
