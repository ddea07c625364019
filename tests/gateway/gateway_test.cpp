// comframe's network ports through Debian's ser2net in front of the simulator, raw and RFC 2217, and
// what the caller is told when the gateway goes away. A gateway that is mute, unknown or not there is
// in the network tests, which the Windows build runs too.
#include "Ser2NetGateway.h"
#include "WakeCodes.h"

#include "km3040/Controller.h"
#include "km3040/Server.h"

#include <comframe.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;
using Bytes = std::vector<std::uint8_t>;
using gateway::Ser2Net;

// The 0xEE defaults mark fields that no receive has filled, and ok stays 0 until RxFrame reports
// otherwise, so a default Frame reads as a failed exchange.
struct Frame {
    int ok = 0;
    std::uint8_t addr = 0xEE, cmd = 0xEE, len = 0;
    std::uint8_t data[128] = {};
    // Copies only the first len bytes, so whatever lies behind them in the buffer never takes part
    // in a comparison.
    Bytes Data() const { return Bytes(data, data + len); }
};

Frame Receive(std::uint32_t timeoutMs)
{
    Frame f;
    f.ok = RxFrame(timeoutMs, &f.addr, &f.cmd, &f.len, f.data);
    return f;
}

// One request and its answer. A failed send returns a default Frame without waiting for an answer,
// so callers check ok alone, and LastErrorCOM() is read straight afterwards. The length goes out
// as a single byte, so data must not exceed 255 bytes.
Frame Ask(std::uint8_t addr, std::uint8_t cmd, const Bytes &data = {}, std::uint32_t timeoutMs = 1000)
{
    if (!TxFrame(addr, cmd, static_cast<std::uint8_t>(data.size()), data.data()))
        return {};
    return Receive(timeoutMs);
}

// Three controllers on one line at addresses 1..3, serial numbers 1001..1003, behind ser2net.
class ThroughGateway : public ::testing::TestWithParam<Ser2Net::Mode> {
  protected:
    ThroughGateway()
    {
        for (int i = 0; i < 3; ++i) {
            auto &controller = *controllers.emplace_back(std::make_unique<km3040::Controller>());
            controller.With([i](km3040::State &s) {
                s.simulate = false;
                s.linkAddr = static_cast<std::uint8_t>(i + 1);
                s.serial = static_cast<std::uint16_t>(1001 + i);
            });
            // The raw pointer stays valid while the vector grows, because each controller lives in
            // its own heap allocation.
            line.push_back(&controller);
        }
        // The order matters: the server takes the filled line, and the gateway needs the server's
        // slave path.
        server = std::make_unique<km3040::PtyServer>(line);
        gateway = std::make_unique<Ser2Net>(server->SlavePath(), GetParam());
    }
    void SetUp() override { ASSERT_EQ(OpenCOM(gateway->Url().c_str(), 115200), 1) << LastErrorCOM(); }
    // Also runs after tests that have already closed the port themselves, so the result is not
    // checked.
    void TearDown() override { CloseCOM(); }

    // Members are destroyed in reverse order: the gateway goes first, then the server, and the
    // controllers they rely on last.
    std::vector<std::unique_ptr<km3040::Controller>> controllers;
    std::vector<km3040::Controller *> line;
    std::unique_ptr<km3040::PtyServer> server;
    std::unique_ptr<Ser2Net> gateway;
};

TEST_P(ThroughGateway, EachControllerAnswersItsAddress)
{
    for (std::uint8_t addr = 1; addr <= 3; ++addr) {
        SCOPED_TRACE(int(addr));
        const Frame answer = Ask(addr, CMD_SN_RD);
        ASSERT_EQ(answer.ok, 1) << LastErrorCOM();
        EXPECT_EQ(answer.addr, addr);
        EXPECT_EQ(answer.cmd, CMD_SN_RD);
        // For address 2 the serial is 1002, or 0x03EA, so the expected bytes are EA 03.
        const int serial = 1000 + addr; // low byte first
        EXPECT_EQ(answer.Data(), (Bytes{static_cast<std::uint8_t>(serial & 0xFF), static_cast<std::uint8_t>(serial >> 8)}));
    }
    // The addresses just below and just above the three in use: silence must end in a timeout,
    // close to the 200 ms asked for.
    for (std::uint8_t nobody : {0, 4}) {
        SCOPED_TRACE(int(nobody));
        const auto start = steady_clock::now();
        EXPECT_EQ(Ask(nobody, CMD_SN_RD, {}, 200).ok, 0);
        EXPECT_EQ(LastErrorCOM(), COMFRAME_ERROR_TIMED_OUT);
        EXPECT_LT(steady_clock::now() - start, milliseconds(800));
    }
    EXPECT_EQ(server->LineErrors(), 0) << "every frame crossed the gateway whole";
}

TEST_P(ThroughGateway, EveryByteValueCrossesBothWays)
{
    // 0xFF is Telnet's command byte; C0 and DB are the framing's own.
    Bytes text;
    for (int v = 0; v < 128; ++v)
        text.push_back(static_cast<std::uint8_t>(v % 2 ? 0xFF : 0x80 + v));
    ASSERT_EQ(Ask(2, CMD_COMMENT_WR, text).ok, 1) << LastErrorCOM();
    const Frame back = Ask(2, CMD_COMMENT_RD);
    ASSERT_EQ(back.ok, 1) << LastErrorCOM();
    EXPECT_EQ(back.Data(), text);
    // Looks at the stored comment directly, since a change made on the way out and undone on the
    // way back would pass the comparison above.
    EXPECT_EQ(controllers[1]->With([](const km3040::State &s) { return s.comment; }),
              text);
}

TEST_P(ThroughGateway, PurgeDropsAnAnswerNobodyWaitedFor)
{
    ASSERT_EQ(TxFrame(1, CMD_SN_RD, 0, nullptr), 1);
    // Gives the answer time to arrive, so that the purge has something to drop.
    std::this_thread::sleep_for(milliseconds(300));
    ASSERT_EQ(PurgeCOM(), 1);
    EXPECT_EQ(Receive(200).ok, 0) << "the answer was dropped";
    // Asks another controller, so a leftover answer from address 1 would show by its address.
    EXPECT_EQ(Ask(3, CMD_SN_RD).addr, 3) << "and the line goes on";
}

TEST_P(ThroughGateway, GatewayStoppedDuringALongReadFailsWithinItsTimeoutAndSaysWhy)
{
    std::atomic<int> exchanges{0};
    std::thread stopper([&] {
        // Waits for 20 good exchanges, so the stop lands while the main thread is still asking.
        while (exchanges < 20)
            std::this_thread::sleep_for(milliseconds(1));
        gateway->Stop();
    });
    constexpr std::uint32_t timeoutMs = 500;
    steady_clock::duration failedAfter{};
    for (int i = 0; i < 2000; ++i) {
        const auto start = steady_clock::now();
        // The addresses rotate 1, 2, 3, 1 and so on; the first failed exchange is timed and ends
        // the loop.
        if (Ask(static_cast<std::uint8_t>(1 + i % 3), CMD_SN_RD, {}, timeoutMs).ok != 1) {
            failedAfter = steady_clock::now() - start;
            break;
        }
        ++exchanges;
    }
    // After the join, Stop() has returned, so the checks below meet a gateway that is already
    // gone.
    stopper.join();
    EXPECT_GE(exchanges, 20);
    EXPECT_LT(failedAfter, milliseconds(timeoutMs + 300));
    const int reason = LastErrorCOM();
    // Either reason is accepted, as the stop can fall at any point of an exchange.
    EXPECT_TRUE(reason == COMFRAME_ERROR_CLOSED || reason == COMFRAME_ERROR_TIMED_OUT) << reason;
    // From now on every exchange fails at once with the reason, and the port still closes.
    const auto start = steady_clock::now();
    EXPECT_EQ(Ask(1, CMD_SN_RD, {}, timeoutMs).ok, 0);
    EXPECT_EQ(LastErrorCOM(), COMFRAME_ERROR_CLOSED);
    // Far below the 500 ms timeout, which shows that the call did not wait for an answer.
    EXPECT_LT(steady_clock::now() - start, milliseconds(100));
    EXPECT_EQ(CloseCOM(), 1);
}

TEST_P(ThroughGateway, TheOpenPortCountsAsHeld)
{
    EXPECT_EQ(AccessCOM(gateway->Url().c_str()), 0);
    EXPECT_EQ(LastErrorCOM(), COMFRAME_ERROR_IN_USE);
    // The same URL must be accessible once this process lets go of it.
    ASSERT_EQ(CloseCOM(), 1);
    EXPECT_EQ(AccessCOM(gateway->Url().c_str()), 1) << LastErrorCOM();
}

TEST_P(ThroughGateway, ModemLinesAsTheProtocolAllows)
{
    const bool rfc2217 = GetParam() == Ser2Net::Mode::Rfc2217;
    // Only RFC 2217 carries modem line control over the connection; a raw one has only the data
    // bytes, so the same calls must fail there.
    for (std::uint32_t function : {3u, 4u, 5u, 6u, 8u, 9u})
        EXPECT_EQ(SetModLns(function), rfc2217 ? 1 : 0) << function;
    EXPECT_EQ(SetModLns(7), 0);
    std::uint32_t status = 0xEE;
    EXPECT_EQ(GetModLns(&status), 0);
    EXPECT_EQ(LastErrorCOM(), COMFRAME_ERROR_UNSUPPORTED);
    // The value set beforehand shows that a failed call leaves the caller's variable alone.
    EXPECT_EQ(status, 0xEEu);
    EXPECT_EQ(FlushCOM(), 1);
    EXPECT_EQ(Ask(1, CMD_SN_RD).ok, 1) << "the line still works";
}

// Runs each ThroughGateway test once per mode, with the mode's name as the suffix of the test
// name.
INSTANTIATE_TEST_SUITE_P(Modes, ThroughGateway, ::testing::Values(Ser2Net::Mode::Raw, Ser2Net::Mode::Rfc2217),
                         [](const auto &info) { return info.param == Ser2Net::Mode::Raw ? "Raw" : "Rfc2217"; });

} // namespace
