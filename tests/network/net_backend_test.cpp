// comframe's network ports against a gateway played by the test on loopback, raw and RFC 2217: what
// crosses, what the gateway is asked, and what the caller is told when the gateway refuses, goes away,
// stays mute or is not there. Needs nothing but sockets, so the Windows build runs it too (Winsock,
// under Wine); the real gateway, ser2net, is in the gateway tests.
#include "LoopbackSocket.h"

#include <comframe.h>
#include <gtest/gtest.h>
#include <wake_codec.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
using loopback::Bytes;

constexpr std::uint8_t kIac = 255, kSb = 250, kSe = 240, kDo = 253, kComPort = 44;
constexpr std::uint8_t kSetBaudRate = 1, kSetControl = 5, kPurgeData = 12, kServerReply = 100;

struct Request {
    std::uint8_t addr = 0, cmd = 0;
    Bytes data;
    bool operator==(const Request &) const = default;
};

struct Script {
    bool rfc2217 = false;
    std::optional<std::string> refuseWith; // accept, say this, close: a busy gateway
    Bytes sayFirst;                        // sent as soon as the line is agreed: input nobody asked for
    int goAwayAfter = -1;                  // requests answered before the gateway stops (-1: never)
    bool babble = false;                   // its line sends without a pause, frame starts among noise
    std::optional<Bytes> lastWords;        // the first request is answered with these bytes, then it closes
};

// One client at a time on its own thread. Every whole request is recorded and answered with its own
// address, command and data; over RFC 2217 the rate is acknowledged and the COM port commands kept.
class ScriptedGateway {
  public:
    explicit ScriptedGateway(Script script) : script_(std::move(script)), thread_([this] { Serve(); }) {}
    ~ScriptedGateway()
    {
        stop_ = true;
        thread_.join();
    }
    ScriptedGateway(const ScriptedGateway &) = delete;
    ScriptedGateway &operator=(const ScriptedGateway &) = delete;

    std::string Url() const { return listener_.Url(script_.rfc2217 ? "rfc2217" : "tcp"); }
    std::vector<Request> Requests() const { return Locked(requests_); }
    // The COM port option's commands in order, each as its command code and value bytes.
    std::vector<Bytes> ComPortCommands() const { return Locked(commands_); }

  private:
    template <class T> T Locked(const T &value) const
    {
        std::lock_guard lock(mutex_);
        return value;
    }

    void Serve()
    {
        const Bytes noise = Noise();
        while (!stop_) {
            if (!client_.IsOpen()) {
                client_ = listener_.Accept(10);
                if (client_.IsOpen())
                    Greet();
                continue;
            }
            for (const std::uint8_t byte : client_.Receive(script_.babble ? 0 : 10))
                Take(byte);
            if (script_.babble && client_.Writable(10))
                SendData(noise);
        }
    }

    void Greet()
    {
        if (script_.refuseWith) {
            client_.Send(*script_.refuseWith);
            client_.Close();
        } else if (script_.rfc2217) {
            client_.Send(Bytes{kIac, kDo, kComPort});
        } else {
            client_.Send(script_.sayFirst);
        }
    }

    void SendData(const Bytes &bytes)
    {
        Bytes wire;
        for (const std::uint8_t b : bytes) {
            wire.push_back(b);
            if (script_.rfc2217 && b == kIac)
                wire.push_back(kIac);
        }
        client_.Send(wire);
    }

    // Telnet taken out of what the client sends (a raw gateway passes every byte).
    void Take(std::uint8_t byte)
    {
        if (!script_.rfc2217)
            return TakeData(byte);
        switch (telnet_) {
        case Telnet::Data:
            if (byte == kIac)
                telnet_ = Telnet::Command;
            else
                TakeData(byte);
            break;
        case Telnet::Command:
            telnet_ = byte == kIac ? Telnet::Data : byte == kSb ? Telnet::Sub : byte >= 251 ? Telnet::Option : Telnet::Data;
            if (byte == kIac)
                TakeData(byte);
            sub_.clear();
            break;
        case Telnet::Option: telnet_ = Telnet::Data; break;
        case Telnet::Sub:
            if (byte == kIac)
                telnet_ = Telnet::SubIac;
            else
                sub_.push_back(byte);
            break;
        case Telnet::SubIac:
            if (byte == kSe) {
                Subnegotiation();
                telnet_ = Telnet::Data;
            } else {
                sub_.push_back(byte);
                telnet_ = Telnet::Sub;
            }
            break;
        }
    }

    void Subnegotiation()
    {
        if (sub_.size() < 2 || sub_[0] != kComPort)
            return;
        {
            std::lock_guard lock(mutex_);
            commands_.emplace_back(sub_.begin() + 1, sub_.end());
        }
        if (sub_[1] == kSetBaudRate) {
            Bytes ack{kIac, kSb, kComPort, static_cast<std::uint8_t>(kServerReply + kSetBaudRate)};
            ack.insert(ack.end(), sub_.begin() + 2, sub_.end());
            ack.insert(ack.end(), {kIac, kSe});
            client_.Send(ack);
            SendData(script_.sayFirst);
        }
    }

    void TakeData(std::uint8_t byte)
    {
        if (byte == WAKE_FEND) {
            wake_decoder_start(&decoder_, frame_, sizeof frame_);
            inFrame_ = true;
            return;
        }
        if (!inFrame_ || wake_decoder_feed(&decoder_, byte) == WAKE_MORE)
            return;
        inFrame_ = false;
        if (decoder_.overflow || decoder_.received != decoder_.len)
            return;
        const Request request{decoder_.addr, decoder_.cmd, Bytes(frame_, frame_ + decoder_.len)};
        std::size_t answered;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            answered = requests_.size();
        }
        if (script_.lastWords) {
            SendData(*script_.lastWords);
            client_.Close();
            listener_.Close();
            return;
        }
        if (script_.goAwayAfter >= 0 && answered > static_cast<std::size_t>(script_.goAwayAfter)) {
            client_.Close();
            listener_.Close();
            return;
        }
        std::uint8_t out[WAKE_MAX_FRAME];
        const std::size_t n = wake_encode(request.addr, request.cmd, static_cast<std::uint8_t>(request.data.size()),
                                          request.data.data(), out);
        SendData(Bytes(out, out + n));
    }

    static Bytes Noise()
    {
        Bytes noise(16384); // more at a time than a reader takes
        for (std::size_t i = 0; i < noise.size(); ++i)
            noise[i] = i % 61 == 0 ? std::uint8_t{WAKE_FEND} : static_cast<std::uint8_t>(i * 37 + 11);
        return noise;
    }

    enum class Telnet { Data, Command, Option, Sub, SubIac };

    const Script script_;
    loopback::Listener listener_;
    loopback::Connection client_;
    Telnet telnet_ = Telnet::Data;
    Bytes sub_;
    wake_decoder decoder_{};
    std::uint8_t frame_[WAKE_MAX_DATA]{};
    bool inFrame_ = false;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::vector<Bytes> commands_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Frame {
    int ok = 0;
    std::uint8_t addr = 0xEE, cmd = 0xEE, len = 0;
    std::uint8_t data[WAKE_CALLER_BUFFER] = {};
    Request AsRequest() const { return {addr, cmd, Bytes(data, data + len)}; }
};

Frame Receive(std::uint32_t timeoutMs)
{
    Frame f;
    f.ok = RxFrame(timeoutMs, &f.addr, &f.cmd, &f.len, f.data);
    return f;
}

Frame Ask(const Request &request, std::uint32_t timeoutMs = 1000)
{
    if (!TxFrame(request.addr, request.cmd, static_cast<std::uint8_t>(request.data.size()), request.data.data()))
        return {};
    return Receive(timeoutMs);
}

// Waits until the gateway has seen count requests (its thread records them as they come).
void AwaitRequests(const ScriptedGateway &gateway, std::size_t count)
{
    for (int i = 0; i < 200 && gateway.Requests().size() < count; ++i)
        std::this_thread::sleep_for(milliseconds(10));
}

class NetworkPort : public ::testing::TestWithParam<bool> {
  protected:
    Script ScriptFor() const
    {
        Script s;
        s.rfc2217 = GetParam();
        return s;
    }
    void TearDown() override { CloseCOM(); }
};

TEST_P(NetworkPort, EveryByteValueCrossesBothWaysInWholeFrames)
{
    ScriptedGateway gateway(ScriptFor());
    ASSERT_EQ(OpenCOM(gateway.Url().c_str(), 115200), 1) << LastErrorCOM();
    // 0xFF is Telnet's command byte; C0 and DB are the framing's own.
    std::vector<Request> sent;
    for (int start = 0; start < 256; start += WAKE_CALLER_BUFFER) {
        Bytes data;
        for (int v = start; v < start + WAKE_CALLER_BUFFER; ++v)
            data.push_back(static_cast<std::uint8_t>(v % 3 ? v : 0xFF));
        sent.push_back({static_cast<std::uint8_t>(start ? 5 : 0), 0x21, data});
    }
    sent.push_back({127, 0x7F, {}});
    for (const Request &request : sent) {
        SCOPED_TRACE(int(request.addr));
        const Frame answer = Ask(request);
        ASSERT_EQ(answer.ok, 1) << LastErrorCOM();
        EXPECT_EQ(answer.AsRequest(), request);
    }
    EXPECT_EQ(gateway.Requests(), sent);
}

TEST_P(NetworkPort, PurgeDropsInputNobodyAskedFor)
{
    Script script = ScriptFor();
    std::uint8_t stale[WAKE_MAX_FRAME];
    const std::uint8_t data[] = {1, 2, 3};
    script.sayFirst.assign(stale, stale + wake_encode(0, 0x33, sizeof data, data, stale));
    ScriptedGateway gateway(script);
    ASSERT_EQ(OpenCOM(gateway.Url().c_str(), 115200), 1) << LastErrorCOM();
    std::this_thread::sleep_for(milliseconds(200));
    ASSERT_EQ(PurgeCOM(), 1);
    const Request request{1, 0x05, {9}};
    EXPECT_EQ(Ask(request).AsRequest(), request) << "the stale frame is gone, the line goes on";
    if (GetParam()) {
        EXPECT_EQ(gateway.ComPortCommands().back(), (Bytes{kPurgeData, 3})) << "the gateway purges its line too";
    }
}

TEST_P(NetworkPort, AGatewayThatRefusesTheClientIsQuoted)
{
    Script script = ScriptFor();
    script.refuseWith = "Port already in use\r\n";
    ScriptedGateway gateway(script);
    // A raw port has nothing to agree, so it opens; the first exchange after the refusal meets the
    // closed connection.
    const bool opened = OpenCOM(gateway.Url().c_str(), 115200) == 1;
    EXPECT_EQ(opened, !GetParam());
    if (opened) {
        std::this_thread::sleep_for(milliseconds(200));
        EXPECT_EQ(Ask({1, 0x05, {}}).ok, 0);
    }
    EXPECT_EQ(LastErrorCOM(), COMFRAME_ERROR_CLOSED);
    char words[81] = {};
    ASSERT_EQ(ClosedTextCOM(words, sizeof words), 1);
    EXPECT_STREQ(words, "Port already in use");
}

// What a gateway sends before it closes, and the words the caller is given (none: nullopt).
struct PartingCase {
    const char *what;
    Bytes sent;
    std::optional<std::string> words;
};

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Text(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

Bytes Encoded(std::uint8_t addr, std::uint8_t cmd, const std::string &data)
{
    std::uint8_t out[WAKE_MAX_FRAME];
    const Bytes bytes = Text(data);
    return Bytes(out, out + wake_encode(addr, cmd, static_cast<std::uint8_t>(bytes.size()), bytes.data(), out));
}

TEST_P(NetworkPort, OnlyTextAfterTheLastFrameIsTakenForTheGatewaysWords)
{
    const Bytes answer = Encoded(0, 0x05, "u?$tb");
    const PartingCase cases[] = {
        {"an answer cut by the close", Bytes(answer.begin(), answer.end() - 1), std::nullopt},
        {"a whole answer whose data is printable", answer, std::nullopt},
        {"a frame's first bytes", Concat({Bytes{WAKE_FEND, 0x05, 0x01}, Text("l")}), std::nullopt},
        {"text after a whole answer", Concat({answer, Text("Connection closed by server\r\n")}),
         "Connection closed by server"},
        {"the last line of text after noise", Concat({Bytes{0x01, 0x02}, Text("busy\r\nPort already in use \r\n")}),
         "Port already in use"},
        {"noise after text", Concat({Text("Port already in use"), Bytes{0x01}}), std::nullopt},
    };
    for (const PartingCase &c : cases) {
        SCOPED_TRACE(c.what);
        Script script = ScriptFor();
        script.lastWords = c.sent;
        ScriptedGateway gateway(script);
        ASSERT_EQ(OpenCOM(gateway.Url().c_str(), 115200), 1) << LastErrorCOM();
        EXPECT_EQ(TxFrame(0, 0x05, 0, nullptr), 1);
        for (int i = 0; i < 3 && LastErrorCOM() != COMFRAME_ERROR_CLOSED; ++i)
            Receive(300); // to the close, past whatever frame came
        EXPECT_EQ(LastErrorCOM(), COMFRAME_ERROR_CLOSED);
        char words[81] = "untouched";
        EXPECT_EQ(ClosedTextCOM(words, sizeof words), c.words ? 1 : 0);
        EXPECT_EQ(std::string(words), c.words.value_or("untouched"));
        CloseCOM();
    }
}

TEST_P(NetworkPort, AGatewayThatGoesAwayFailsWithinTheTimeoutThenAtOnce)
{
    Script script = ScriptFor();
    script.goAwayAfter = 3;
    ScriptedGateway gateway(script);
    ASSERT_EQ(OpenCOM(gateway.Url().c_str(), 115200), 1) << LastErrorCOM();
    for (std::uint8_t i = 0; i < 3; ++i)
        ASSERT_EQ(Ask({1, 0x05, {i}}).ok, 1) << LastErrorCOM();
    constexpr std::uint32_t timeoutMs = 500;
    auto start = steady_clock::now();
    EXPECT_EQ(Ask({1, 0x05, {}}, timeoutMs).ok, 0);
    EXPECT_LT(steady_clock::now() - start, milliseconds(timeoutMs + 300));
    const int reason = LastErrorCOM();
    EXPECT_TRUE(reason == COMFRAME_ERROR_CLOSED || reason == COMFRAME_ERROR_TIMED_OUT) << reason;
    AwaitRequests(gateway, 4);
    start = steady_clock::now();
    EXPECT_EQ(Ask({1, 0x05, {}}, timeoutMs).ok, 0);
    EXPECT_EQ(LastErrorCOM(), COMFRAME_ERROR_CLOSED);
    EXPECT_LT(steady_clock::now() - start, milliseconds(100));
    EXPECT_EQ(CloseCOM(), 1) << "the port still closes";
}

TEST_P(NetworkPort, LineSettingsModemLinesAndTheHeldPort)
{
    ScriptedGateway gateway(ScriptFor());
    ASSERT_EQ(OpenCOM(gateway.Url().c_str(), 9600), 1) << LastErrorCOM();
    EXPECT_EQ(AccessCOM(gateway.Url().c_str()), 0);
    EXPECT_EQ(LastErrorCOM(), COMFRAME_ERROR_IN_USE);
    const bool rfc2217 = GetParam();
    // RTS on and off, DTR on and off, (7: no such function), break on and off.
    std::vector<int> taken;
    for (std::uint32_t function = 3; function <= 9; ++function)
        taken.push_back(SetModLns(function));
    EXPECT_EQ(taken, rfc2217 ? (std::vector<int>{1, 1, 1, 1, 0, 1, 1}) : std::vector<int>(7, 0));
    std::uint32_t status = 0xEE;
    EXPECT_TRUE(GetModLns(&status) == 0 && LastErrorCOM() == COMFRAME_ERROR_UNSUPPORTED && status == 0xEEu)
        << "the gateway's modem lines are not followed";
    EXPECT_EQ(FlushCOM(), 1);
    const Request request{2, 0x05, {}};
    EXPECT_EQ(Ask(request).AsRequest(), request) << "the line still works";
    if (!rfc2217)
        return;
    // 9600 high byte first, 8 data bits, no parity, one stop bit, no flow control, DTR off, RTS on; then
    // RTS on and off, DTR on and off, break on and off.
    const std::vector<Bytes> expected{{kSetBaudRate, 0, 0, 0x25, 0x80}, {2, 8}, {3, 1}, {4, 1},
        {kSetControl, 1}, {kSetControl, 9}, {kSetControl, 11}, {kSetControl, 11}, {kSetControl, 12},
        {kSetControl, 8}, {kSetControl, 9}, {kSetControl, 5}, {kSetControl, 6}};
    EXPECT_EQ(gateway.ComPortCommands(), expected);
}

TEST(Rfc2217, AGatewayWhoseLineBabblesWhileTheSettingsAreAgreedStillOpens)
{
    // The noise before the rate is acknowledged is more than the client buffers at a time.
    Script script;
    script.rfc2217 = true;
    script.babble = true;
    ScriptedGateway gateway(script);
    EXPECT_EQ(OpenCOM(gateway.Url().c_str(), 115200), 1) << LastErrorCOM();
    EXPECT_EQ(gateway.ComPortCommands().front(), (Bytes{kSetBaudRate, 0, 1, 0xC2, 0}));
    EXPECT_EQ(CloseCOM(), 1);
}

INSTANTIATE_TEST_SUITE_P(Protocols, NetworkPort, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Rfc2217" : "Raw"; });

// --- No gateway to speak of ---

TEST(NoGateway, AListenerThatNeverAnswers)
{
    loopback::Listener mute; // connections wait in its backlog, never accepted
    ASSERT_EQ(OpenCOM(mute.Url("tcp").c_str(), 115200), 1) << "a raw port has nothing to agree";
    EXPECT_EQ(TxFrame(1, 0x05, 0, nullptr), 1);
    auto start = steady_clock::now();
    EXPECT_EQ(Receive(300).ok, 0);
    EXPECT_EQ(LastErrorCOM(), COMFRAME_ERROR_TIMED_OUT);
    EXPECT_LT(steady_clock::now() - start, milliseconds(700));
    EXPECT_EQ(CloseCOM(), 1);

    start = steady_clock::now();
    EXPECT_EQ(OpenCOM(mute.Url("rfc2217").c_str(), 115200), 0);
    EXPECT_EQ(LastErrorCOM(), COMFRAME_ERROR_NEGOTIATION);
    EXPECT_LT(steady_clock::now() - start, milliseconds(3500)) << "the connect time bounds the agreement";
    EXPECT_EQ(TxFrame(1, 0x05, 0, nullptr), 0) << "no port is open";
}

struct OpenFailure {
    std::string name;
    int reason;
};

TEST(NoGateway, OpenAndProbeSayWhyTheyFailed)
{
    const std::string freePort = std::to_string(loopback::FreePort());
    const OpenFailure cases[] = {
        {"tcp://127.0.0.1:" + freePort, COMFRAME_ERROR_REFUSED},
        {"rfc2217://127.0.0.1:" + freePort, COMFRAME_ERROR_REFUSED},
        {"rfc2217://no-such-gateway.invalid:2217", COMFRAME_ERROR_HOST_UNKNOWN},
        {"tcp://", COMFRAME_ERROR_BAD_NAME},
        {"tcp://gateway", COMFRAME_ERROR_BAD_NAME},
        {"tcp://gateway:", COMFRAME_ERROR_BAD_NAME},
        {"tcp://gateway:0", COMFRAME_ERROR_BAD_NAME},
        {"tcp://gateway:65536", COMFRAME_ERROR_BAD_NAME},
        {"tcp://gateway:40x", COMFRAME_ERROR_BAD_NAME},
        {"tcp://::1:4001", COMFRAME_ERROR_BAD_NAME},
        {"tcp://[::1:4001", COMFRAME_ERROR_BAD_NAME},
        {"tcp://" + std::string(256, 'h') + ":4001", COMFRAME_ERROR_BAD_NAME},
    };
    for (const OpenFailure &c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = steady_clock::now();
        EXPECT_EQ(OpenCOM(c.name.c_str(), 115200), 0);
        EXPECT_EQ(LastErrorCOM(), c.reason);
        EXPECT_EQ(AccessCOM(c.name.c_str()), 0);
        EXPECT_EQ(LastErrorCOM(), c.reason);
        EXPECT_LT(steady_clock::now() - start, seconds(7));
    }
    EXPECT_EQ(PurgeCOM(), 0) << "no port is open";
}

} // namespace
