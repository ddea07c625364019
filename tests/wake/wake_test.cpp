// The exchange with the controller: packing helpers, the answer tests and their texts, the line lock.
#include "ExchangeWording.h"
#include "PtyPort.h"
#include "ScriptedPeer.h"
#include "ScriptedTransport.h"
#include "SerialLine.h"
#include "TestLine.h"
#include "TrafficWording.h"
#include "Wake.h"

#include <comframe.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace {

// --- Packing ---

TEST(Packing, ReadsLittleEndianWordsAsSigned)
{
    struct Case {
        std::uint8_t low, high;
        std::int16_t word;
    };
    // The low byte comes first and the joined value is read as two's complement: 0x00, 0x80 makes
    // 0x8000, which is -32768, and 0xFF, 0x7F makes 32767. The last two rows are the ends of the
    // signed range.
    for (const Case c : {Case{0xFF, 0xFF, -1}, Case{0x34, 0x12, 0x1234}, Case{0x00, 0x80, -32768},
                         Case{0xFF, 0x7F, 32767}}) {
        // The filler byte in front and the start at 1 show that the read begins at the given
        // position, not at the start of the buffer; the position then moves on by the two bytes
        // read, from 1 to 3.
        const std::uint8_t buffer[WAKE_BUFFER_SIZE] = {0x99, c.low, c.high};
        int position = 1;
        EXPECT_EQ(GetWord(buffer, position), c.word) << std::hex << int(c.low) << ' ' << int(c.high);
        EXPECT_EQ(position, 3);
    }
}

TEST(Packing, ReadsBytesAndDwordsInOrder)
{
    // One byte and then four, low byte first: the dword starts right behind 0xFE because GetByte
    // has moved the position to 1, and it ends at 5.
    const std::uint8_t buffer[WAKE_BUFFER_SIZE] = {0xFE, 0x78, 0x56, 0x34, 0x12};
    int position = 0;
    EXPECT_EQ(GetByte(buffer, position), 0xFE);
    EXPECT_EQ(GetDword(buffer, position), 0x12345678u);
    EXPECT_EQ(position, 5);

    // Past the end of the buffer a read gives 0 and reads nothing outside it.
    position = WAKE_BUFFER_SIZE - 1;
    // The word's first byte would still be inside the buffer and its second one outside, so the
    // whole word counts as 0. The position moves on by two all the same, which is how it gets past
    // the buffer's size.
    EXPECT_EQ(GetWord(buffer, position), 0);
    EXPECT_EQ(position, WAKE_BUFFER_SIZE + 1);
}

TEST(Packing, PackedPositionIsTheRequestLength)
{
    // PutByte moves the position on by itself, so after the last field it equals the number of
    // bytes packed and can serve as the request's length.
    std::uint8_t buffer[WAKE_BUFFER_SIZE] = {};
    std::uint8_t position = 0;
    PutByte(1, buffer, position);
    PutByte(2, buffer, position);
    PutByte(3, buffer, position);
    EXPECT_EQ(position, 3);

    WakeRequest request;
    // The fields follow each other without padding: one byte, then the word with its low byte
    // first, 3 bytes in all.
    request.Byte(0x02).Word(0x1234);
    EXPECT_EQ(request.length, 3);
    EXPECT_EQ(Bytes(request.data, request.data + 3), (Bytes{0x02, 0x34, 0x12}));

    // A full buffer takes no more.
    WakeRequest full;
    // Five bytes more than fit are offered, and then a word; the length must stop at the buffer's
    // size instead of growing or wrapping round.
    for (int i = 0; i < WAKE_BUFFER_SIZE + 5; ++i)
        full.Byte(0x55);
    full.Word(0xFFFF);
    EXPECT_EQ(full.length, WAKE_BUFFER_SIZE);
}

TEST(Packing, FieldsBeyondTheBytesThatArrivedAreMissing)
{
    // The At readers take an offset from the start of the data and check it against the answer's
    // length, not against the buffer's size. They return an empty optional for a missing field, so
    // a missing field can be told from one that holds 0.
    WakeAnswer answer;
    const std::uint8_t arrived[] = {0x01, 0x34, 0x12, 0xFF, 0x7F};
    std::copy(std::begin(arrived), std::end(arrived), answer.data);
    answer.data[5] = 0xAA; // left over in the buffer, never part of this answer
    answer.length = 5;

    EXPECT_EQ(answer.ByteAt(0), std::optional<std::uint8_t>(0x01));
    EXPECT_EQ(answer.WordAt(1), std::optional<std::int16_t>(0x1234));
    EXPECT_EQ(answer.WordAt(3), std::optional<std::int16_t>(0x7FFF));
    // Fields may overlap and start at odd offsets: bytes 2 and 3 are 0x12 and 0xFF, giving 0xFF12
    // without a sign.
    EXPECT_EQ(answer.UwordAt(2), std::optional<std::uint16_t>(0xFF12));
    // Takes bytes 1 to 4 and so ends exactly with the last byte that arrived; the same read one
    // byte further on is missing.
    EXPECT_EQ(answer.DwordAt(1), std::optional<std::uint32_t>(0x7FFF1234));
    // A field that reaches past the fifth byte is missing, also when the buffer holds something there.
    EXPECT_EQ(answer.ByteAt(5), std::nullopt);
    // Needs bytes 4 and 5. Only byte 4 arrived, and the 0xAA behind it must not complete the word.
    EXPECT_EQ(answer.WordAt(4), std::nullopt);
    EXPECT_EQ(answer.DwordAt(2), std::nullopt);
    EXPECT_EQ(answer.ByteAt(-1), std::nullopt);
    EXPECT_EQ(answer.ByteAt(WAKE_BUFFER_SIZE), std::nullopt);
    EXPECT_TRUE(answer.Has(0, 5));
    EXPECT_FALSE(answer.Has(1, 5));
    // Has takes an offset and a count. An empty field right at the end is still within the answer,
    // while five bytes from offset 1 would need a sixth.
    EXPECT_TRUE(answer.Has(5, 0));

    // Sequential reading goes on as before and reads nothing past the answer either.
    answer.position = 3;
    // Takes the last two bytes and leaves the position at 5. The next read gives 0, not the
    // leftover 0xAA, and still moves the position on to 6.
    EXPECT_EQ(answer.Uword(), 0x7FFF);
    EXPECT_EQ(answer.Byte(), 0);
    EXPECT_EQ(answer.position, 6);
}

TEST(Catalogue, KnowsOnlyTheCommandsSent)
{
    EXPECT_EQ(FindCommand(CMD_STATUS), nullptr) << "occurs only in answers";
    EXPECT_EQ(FindCommand(2), nullptr);
    EXPECT_EQ(FindCommand(35), nullptr);
    // Codes without an entry give null and are skipped, so the loop checks whatever the catalogue
    // holds without a list of commands here. Each entry must be found under its own code and use
    // one of the three waits.
    for (std::uint8_t code = 0; code < 128; ++code)
        if (const WakeCommandInfo *info = FindCommand(code)) {
            EXPECT_EQ(info->code, code);
            EXPECT_TRUE(info->timeoutMs == 200 || info->timeoutMs == 500 || info->timeoutMs == 1000)
                << WakeCommandName(code);
        }
}

// --- The standard exchange ---

class ExchangeLine : public PtyPortTest {};

// One row of the table below: what the far end sends back to a command, and what Exchange and
// ExchangeText must make of it.
struct Outcome {
    const char *what;
    std::uint8_t command;
    Bytes answer; // line bytes; empty: no answer at all
    bool ok;
    ExchangeStep step;
    ExchangeFault code;
    QString text;
    // The data length the caller demands of the answer; left empty, no length is passed on and the
    // command's own test decides.
    std::optional<int> answerLength = std::nullopt;
    Operation operation = Operation::HolidaysRead; // an operation with texts of its own
};

TEST_F(ExchangeLine, EachOutcomeHasItsCodeAndText)
{
    const QString received = ReceiveFailedText(), damaged = DamagedAnswerText();
    const QString failed = QStringLiteral("Ошибка выполнения команды чтения праздничных дней");
    const QString done = QStringLiteral("Праздничные дни считаны");
    Bytes badCrc = Frame(CMD_SN_RD, {0x39, 0x30});
    // One changed bit in the last byte leaves the frame at its full length but makes it fail its
    // check.
    badCrc.back() ^= 0x01;
    using enum ExchangeStep;
    using enum ExchangeFault;
    // Received means that no usable answer came in, Tested that one came and was turned down. The
    // operation shifts this line: another command's answer fails in the test for HolidaysRead, but
    // already in receiving for LoopParamsPartRead and TestTempsReset, and the text changes with
    // it. For a write the first status byte decides: {0, 9} is success, {5} and an empty status
    // are refusals.
    const Outcome cases[] = {
        {"read accepted", CMD_SN_RD, Frame(CMD_SN_RD, {0x39, 0x30}), true, Succeeded, None, done},
        {"no answer", CMD_SN_RD, {}, false, Received, NoAnswer, received},
        {"answer with a bad CRC: damaged, not missing", CMD_SN_RD, badCrc, false, Received, Damaged, damaged},
        {"read answered by the status", CMD_SN_RD, Frame(CMD_STATUS, {0}), false, Tested, WrongCommand,
         failed},
        {"read test: wrong length", CMD_SN_RD, Frame(CMD_SN_RD, {1, 2, 3}), false, Tested, Short, failed},
        {"cmd test: any length", CMD_INFO_RD, Frame(CMD_INFO_RD, {'v', '1', '.', '0'}), true, Succeeded, None,
         done},
        {"cmd test: another command", CMD_INFO_RD, Frame(CMD_COMMENT_RD, {'v'}), false, Tested, WrongCommand,
         failed},
        {"a read answered by another command", CMD_PARAMS1_RD, Frame(CMD_ALTER_MANUAL, {7}), false, Tested,
         WrongCommand, failed},
        {"a read answered by a refusal", CMD_CONTROL_DATA_RD, Frame(CMD_STATUS, {2}), false, Tested,
         WrongCommand, failed},
        {"write carried out", CMD_SN_WR, Frame(CMD_STATUS, {0, 9}), true, Succeeded, None, done},
        {"write refused", CMD_SN_WR, Frame(CMD_STATUS, {5}), false, Tested, Refused, failed},
        {"write echoed", CMD_SN_WR, Frame(CMD_SN_WR, {0}), false, Tested, WrongCommand, failed},
        {"status without its code byte", CMD_SN_WR, Frame(CMD_STATUS, {}), false, Tested, Refused, failed},
        {"block of the length asked for", CMD_ARCH_BLOCK_RD, Frame(CMD_ARCH_BLOCK_RD, Bytes(128, 0xC0)), true,
         Succeeded, None, done, 128},
        {"block one byte short", CMD_ARCH_BLOCK_RD, Frame(CMD_ARCH_BLOCK_RD, Bytes(127, 0)), false, Tested,
         Short, failed, 128},
        {"other command as receive error", CMD_PARAMS2_RD, Frame(CMD_PARAMS1_RD, {1}), false, Received,
         WrongCommand, received, std::nullopt, Operation::LoopParamsPartRead},
        {"other command as receive error: status expected", CMD_TEST_TEMP_RESET,
         Frame(CMD_TEST_TEMP_RESET, {0}), false, Received, WrongCommand, received, std::nullopt,
         Operation::TestTempsReset},
        {"refusal stays an execution error", CMD_TEST_TEMP_RESET, Frame(CMD_STATUS, {1}), false, Tested,
         Refused, ExecutionFailedText(), std::nullopt, Operation::TestTempsReset},
    };
    for (const Outcome &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a transport and a line of its own, so nothing a line has learnt from one
        // outcome can colour the next.
        ScriptedTransport far([&](const Request &) { return c.answer; });
        SerialLine line(far);
        const ExchangeResult result = Exchange(line, c.command, WakeRequest{}, c.operation, c.answerLength);
        EXPECT_EQ(result.ok, c.ok);
        // The failed step has a meaning only for a failure; the Succeeded in the other rows just
        // fills the column.
        if (!c.ok) {
            EXPECT_EQ(result.failedAt, c.step);
        }
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.command, c.command);
        EXPECT_EQ(ExchangeText(result), c.text);
    }
}

TEST_F(ExchangeLine, SendsTheRequestAndHandsBackTheAnswerData)
{
    // The handler answers any request alike, so what was really sent is checked afterwards from
    // the recorded requests.
    ScriptedTransport far([](const Request &) { return Frame(CMD_SETPOINT_RD, Bytes(30, 0xDB)); });
    SerialLine line(far);
    WakeRequest request;
    request.Byte(2).Byte(7);
    ExchangeResult result = Exchange(line, CMD_SETPOINT_RD, request);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.answer.length, 30);
    EXPECT_EQ(result.answer.Uword(), 0xDBDB);

    const std::vector<Request> seen = far.Requests();
    // Exactly one request: a good answer must not lead to a repeat. The assertion also guards the
    // indexing below.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].command, CMD_SETPOINT_RD);
    EXPECT_EQ(seen[0].data, (Bytes{2, 7}));
}

TEST(NoPort, EveryExchangeFailsToSend)
{
    // The test opens no device, so each kind of command must fail at the sending step, before any
    // of the answer tests. HolidaysRead has a failure text of its own, yet a failure to send keeps
    // the common one.
    for (const std::uint8_t command : {CMD_SN_RD, CMD_SN_WR, CMD_ARCH_BLOCK_RD, CMD_TEST_TEMP_RESET}) {
        const ExchangeResult result =
            Exchange(TestLine(), command, WakeRequest{}.Byte(1), Operation::HolidaysRead);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.failedAt, ExchangeStep::Sent);
        EXPECT_EQ(result.code, ExchangeFault::NotSent);
        EXPECT_EQ(ExchangeText(result), QStringLiteral("Ошибка передачи"));
        EXPECT_EQ(result.answer.length, 0);
    }
}

TEST_F(ExchangeLine, ExchangesFromTwoThreadsNeverInterleave)
{
    // Each request is answered a little later, so an unguarded second request would cross it on the line.
    ScriptedPeer peer(
        pty,
        [](const Request &r) {
            // The first data byte comes back in the answer, so each thread can tell its own
            // answers from the other's. The second byte makes up the two bytes of data these reads
            // expect.
            return Frame(r.command, {r.data.at(0), 0});
        },
        3);
    // Each thread counts into its own variable, which is read only after the join, so the counters
    // need no lock. An answer that went to the wrong thread carries the other tag and is not
    // counted.
    auto exchangeMany = [](std::uint8_t command, std::uint8_t tag, int &good) {
        for (int i = 0; i < 15; ++i) {
            const ExchangeResult result = Exchange(TestLine(), command, WakeRequest{}.Byte(tag));
            good += result.ok && result.answer.data[0] == tag;
        }
    };
    int goodA = 0, goodB = 0;
    std::thread a(exchangeMany, CMD_SN_RD, 0xA, std::ref(goodA));
    std::thread b(exchangeMany, CMD_PASSWORD_RD, 0xB, std::ref(goodB));
    a.join();
    b.join();
    EXPECT_EQ(goodA, 15);
    EXPECT_EQ(goodB, 15);
    EXPECT_FALSE(peer.overlapped());
    // Two threads with 15 exchanges each: more than 30 requests would mean that some were
    // repeated.
    EXPECT_EQ(peer.requests().size(), 30u);
}

// The line object in front of a scripted far end: what it learns of the link and shows in the indicator.
class LineLearns : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The line is shared with other tests, so the link delay is set to a known 0; a delay left
        // over would lengthen the waits that these tests time.
        ASSERT_TRUE(TestLine().OpenDevice(QString::fromStdString(pty.slavePath()), 115200));
        TestLine().SetLinkDelay(0);
    }
    void TearDown() override
    {
        // The line lets go of the terminal here, before the fixture's pty member is destroyed.
        TestLine().Close();
        TestLine().SetLinkDelay(0);
    }
    static ExchangeResult AskSerial() { return Exchange(TestLine(), CMD_SN_RD, WakeRequest{}); }

    PtyPair pty;
};

TEST_F(LineLearns, AnEchoingAdapterIsPassedOverAndNamed)
{
    const Bytes serial = Frame(CMD_SN_RD, {0x39, 0x30});
    ScriptedPeer peer(pty, [&](const Request &request) {
        Bytes line = Frame(request.command, request.data); // the request back, as the adapter hears it
        line.insert(line.end(), serial.begin(), serial.end());
        return line;
    });
    TrafficRecorder log;
    TestLine().SetExchangeObserver(&log);
    const ExchangeResult result = AskSerial();
    // The recorder is local to this test, so it is taken off the line before the first assertion
    // that could leave the test early.
    TestLine().SetExchangeObserver(nullptr);
    ASSERT_TRUE(result.ok) << ExchangeText(result).toStdString();
    EXPECT_EQ(result.answer.UwordAt(0), 0x3039);
    // The echo is listed before the exchange, as what it is.
    const std::vector<TrafficEntry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].outcome, QStringLiteral("Эхо"));
    // Both entries carry the same command followed by the count of data bytes: 0 for the request
    // that came back, 2 for the answer 39 30.
    EXPECT_EQ(HexText(entries[0].answer), QStringLiteral("07 00"));
    EXPECT_EQ(HexText(entries[1].answer), QStringLiteral("07 02 39 30"));
    const LineStatus status = TestLine().Status();
    EXPECT_TRUE(status.echoing);
    EXPECT_TRUE(LineIndicatorText(status).endsWith(QStringLiteral("Связь есть; адаптер возвращает эхо")))
        << LineIndicatorText(status).toStdString();
}

TEST_F(LineLearns, AFrameLikeTheRequestIsTheAnswerUntilTheAdapterIsKnownToEcho)
{
    // An empty comment is asked and answered with the same bytes.
    std::atomic<bool> echoing = false;
    const Bytes comment = Frame(CMD_COMMENT_RD, {'K', '1'});
    // The flag is switched between exchanges and read when a request arrives, so one peer plays
    // the plain adapter, the echoing one and the silent controller in turn.
    ScriptedPeer peer(pty, [&](const Request &request) {
        Bytes line = Frame(request.command, request.data);
        if (echoing)
            line.insert(line.end(), comment.begin(), comment.end());
        return line;
    });
    ExchangeResult result = Exchange(TestLine(), CMD_COMMENT_RD, WakeRequest{});
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.answer.length, 0);
    EXPECT_FALSE(TestLine().Status().echoing);

    echoing = true; // an adapter that echoes: learnt from the first echo with an answer behind it
    result = Exchange(TestLine(), CMD_COMMENT_RD, WakeRequest{});
    // Two bytes are the comment K1. A length of 0 would mean that the echo in front of it had been
    // taken for the answer.
    EXPECT_EQ(result.answer.length, 2);
    ASSERT_TRUE(TestLine().Status().echoing);

    echoing = false; // the controller is silent now: its echo alone is no answer
    // The far end sends the same bytes as in the first exchange, which succeeded. What differs is
    // that the line now knows of the echo, passes the frame over and runs out of time.
    result = Exchange(TestLine(), CMD_COMMENT_RD, WakeRequest{});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(ExchangeText(result), QStringLiteral("Ошибка приема"));
}

TEST_F(LineLearns, ADamagedAnswerIsCountedApartFromSilence)
{
    Bytes badCrc = Frame(CMD_SN_RD, {0x39, 0x30});
    badCrc.back() ^= 0x01;
    ScriptedPeer peer(pty, [&](const Request &) { return badCrc; });
    EXPECT_EQ(ExchangeText(AskSerial()), QStringLiteral("Ответ искажён"));
    const LineStatus status = TestLine().Status();
    EXPECT_EQ(status.state, LineState::Garbled);
    // The number in brackets is the count of failures in a row, here the single damaged answer.
    EXPECT_TRUE(LineIndicatorText(status).endsWith(QStringLiteral(": Ответ искажён (1)")));
    // Another controller chosen: its exchanges are yet to be counted.
    TestLine().SetAddress(2);
    EXPECT_EQ(TestLine().Status().failuresInRow, 0);
    // Puts the shared line back to address 0 for the tests that follow.
    TestLine().SetAddress(0);
}

TEST_F(LineLearns, ALateAnswerOffersTheLinkDelayThatWaitsForIt)
{
    // An answer takes 310 ms. The first request gives up at about 200 ms, and its answer comes
    // some 110 ms into the second request's wait.
    ScriptedPeer peer(pty, [](const Request &) { return Frame(CMD_SN_RD, {0x39, 0x30}); }, 310);
    EXPECT_FALSE(AskSerial().ok); // 200 ms are too short for this link
    AskSerial();                  // the first answer arrives while this one waits
    const LineStatus status = TestLine().Status();
    EXPECT_GE(status.lateAnswerMs, 300);
    // The measured time varies from run to run, so the offer is compared with the rule and not
    // with a fixed number. The lower bounds fit together: 300 ms already leads to an offer of 400.
    EXPECT_EQ(status.suggestedLinkDelayMs, SuggestedLinkDelay(status.lateAnswerMs));
    EXPECT_GE(status.suggestedLinkDelayMs, 400);
    EXPECT_TRUE(LineIndicatorText(status).contains(
        QStringLiteral("ответ пришел через %1 мс: задержка линии %2 мс").arg(status.lateAnswerMs).arg(status.suggestedLinkDelayMs)));

    // Taken: the offer goes, and the answers are waited for.
    ASSERT_TRUE(TestLine().SetLinkDelay(status.suggestedLinkDelayMs));
    EXPECT_EQ(TestLine().Status().suggestedLinkDelayMs, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(700)); // the answers still on their way
    {
        // The input is drained under the exchange lock, so that no exchange can lose its answer to
        // it. The block gives the lock back before the next request.
        const std::lock_guard guard(TestLine().ExchangeLock());
        TestLine().DrainStaleInput();
    }
    // With a delay of at least 400 ms the wait is 600 ms or more, enough for an answer that takes
    // 310.
    EXPECT_TRUE(AskSerial().ok);
}

// After a request that got no answer, frames that are not its late answer offer no link delay.
TEST_F(LineLearns, OnlyTheLateAnswerOfTheRequestThatGaveUpOffersALinkDelay)
{
    // The next request comes well after the one that gave up (more than twice its wait).
    struct Case {
        const char *what;
        std::uint8_t stray; // a frame of this command comes in the pause (0: none)
        bool offered;
    };
    const Case cases[] = {
        {"our own answer, asked for again long after", 0, false},
        {"a frame of another command in the pause", CMD_PASSWORD_RD, false},
        {"its own late answer in the pause", CMD_SN_RD, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<int> asked{0};
        // Only the first request of each case meets silence; both the counter and the peer are
        // made anew for every case.
        ScriptedPeer peer(pty, [&](const Request &) {
            if (asked++ == 0)
                return Bytes{}; // the controller is away for the first request
            return Frame(CMD_SN_RD, {0x39, 0x30});
        });
        EXPECT_FALSE(AskSerial().ok);
        // Sent once the first request has given up, so the frame lies in the input during the
        // pause and is found before or by the next exchange.
        if (c.stray != 0)
            pty.send(Frame(c.stray, {0x39, 0x30}));
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        EXPECT_TRUE(AskSerial().ok);
        const LineStatus status = TestLine().Status();
        EXPECT_EQ(status.suggestedLinkDelayMs > 0, c.offered) << status.lateAnswerMs;
        EXPECT_EQ(LineIndicatorText(status).contains(QStringLiteral("ответ пришел через")), c.offered);
        // The cases share one line, so the failures and the offer of this one must go before the
        // next. The largest delay comes first to settle the offer, then 0 brings back the short
        // wait.
        TestLine().ForgetFailures();
        TestLine().SetLinkDelay(kMostLinkDelayMs); // what was offered is taken, so the next case starts bare
        TestLine().SetLinkDelay(0);
    }
}

TEST(LinkDelay, SuggestionIsTheNextHundredAboveAndRangeIsKept)
{
    // The step is strictly upwards: 99 gives 100, but 100 already gives 200, so the delay is above
    // the measured time. At the top it is cut off: 20000 gives 10000.
    for (const auto &[late, suggested] : {std::pair{0, 100}, {99, 100}, {100, 200}, {310, 400}, {9950, 10000}, {20000, 10000}})
        EXPECT_EQ(SuggestedLinkDelay(late), suggested) << late;
    SerialLine &line = TestLine();
    ASSERT_TRUE(line.SetLinkDelay(250));
    // The delay is added to the command's own wait: 200 + 250 = 450.
    EXPECT_EQ(line.AnswerTimeout(200), 450u);
    EXPECT_FALSE(line.SetLinkDelay(-1));
    EXPECT_FALSE(line.SetLinkDelay(kMostLinkDelayMs + 1));
    // A refused value, below 0 or above the limit, leaves the earlier delay in force.
    EXPECT_EQ(line.LinkDelay(), 250);
    line.SetLinkDelay(0);
}

} // namespace
