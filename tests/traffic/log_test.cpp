// The traffic log without a window: its cap, its text and two threads adding at once; and what the
// exchange reports of each exchange, against the controller simulator with its faults.
#include "ArchiveReader.h"
#include "ExchangeWording.h"
#include "LocaleScope.h"
#include "SimulatedController.h"
#include "TestLine.h"
#include "TrafficWording.h"
#include "Utf8.h"
#include "WakeCodes.h"

#include <comframe.h>
#include <gtest/gtest.h>

#include <QFile>

#include <atomic>
#include <map>
#include <thread>

namespace {

using km3040::Fault;
using km3040::FaultKind;

// The number goes into the outcome as text so that a test can read it back with toInt and check
// the order. The command serves as the writer's name where two threads add.
TrafficEntry Numbered(const char *command, int n)
{
    TrafficEntry entry;
    entry.command = QString::fromLatin1(command);
    entry.outcome = QString::number(n);
    return entry;
}

// --- The log ---

TEST(TrafficLog, KeepsTheNewestTenThousandInOrder)
{
    TrafficLog log;
    // The loop runs to kCapacity inclusive, so one entry more than the cap goes in: 0 to 10000 are
    // added, 0 drops out and 1 to 10000 stay.
    for (int n = 0; n <= TrafficLog::kCapacity; ++n)
        log.Add(Numbered("CMD_SN_RD", n));

    const std::vector<TrafficEntry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 10000u);
    EXPECT_EQ(entries.front().outcome, QStringLiteral("1"));
    EXPECT_EQ(entries.back().outcome, QStringLiteral("10000"));
    // Each outcome must be exactly one more than the one before it, which rules out a gap or a
    // swap that the size and the two ends would not show.
    for (std::size_t i = 1; i < entries.size(); ++i)
        ASSERT_EQ(entries[i].outcome.toInt(), entries[i - 1].outcome.toInt() + 1) << i;

    // Serials go on counting: the first has gone, the others are found by theirs.
    EXPECT_EQ(log.Range(), (std::pair<std::uint64_t, std::uint64_t>{1, 10001}));
    // Serials count from 0 like the outcomes here, so serial n holds outcome n. The range is
    // half-open: 1 is the oldest still kept, and 10001 is the serial the next entry will get. A
    // serial on either side of it answers nullopt.
    EXPECT_EQ(log.At(0), std::nullopt);
    EXPECT_EQ(log.At(1)->outcome, QStringLiteral("1"));
    EXPECT_EQ(log.At(10000)->outcome, QStringLiteral("10000"));
    EXPECT_EQ(log.At(10001), std::nullopt);

    // Clearing drops the entries but does not restart the numbering: both ends of the range stand
    // at 10001. A reader that still holds an old serial therefore can't take a new entry for it.
    log.Clear();
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_EQ(log.Range(), (std::pair<std::uint64_t, std::uint64_t>{10001, 10001}));
}

TEST(TrafficLog, TwoThreadsAddingLoseNothingAndKeepEachOnesOrder)
{
    TrafficLog log;
    // One writer alone stays under the cap of 10000, but the two together add 12000, so 2000 old
    // entries are dropped while the reader is looking.
    constexpr int kEach = 6000;
    const auto add = [&log](const char *command) {
        for (int n = 0; n < kEach; ++n)
            log.Add(Numbered(command, n));
    };
    std::atomic<bool> done{false};
    std::thread reader([&] { // the window reads while the worker adds
        while (!done) {
            const auto [first, end] = log.Range();
            // A failed ASSERT in here returns from the lambda only: it ends the reader thread, not
            // the test, though the failure is still recorded.
            ASSERT_LE(end - first, 10000u);
            // While the log is empty, end is 0 and end - 1 would wrap round, as serials are
            // unsigned. Range and At are separate calls, so the writers may push the newest entry
            // out between them; serial end - 1 is gone exactly when the first kept serial has
            // reached end.
            if (end > first) {
                // Gone only if ten thousand more came meanwhile.
                ASSERT_TRUE(log.At(end - 1).has_value() || log.Range().first >= end);
            }
        }
    });
    std::thread a(add, "A"), b(add, "B");
    a.join();
    b.join();
    // Set only after both writers have finished, so the reader overlaps the whole of the adding.
    // It must be joined too before the test ends: destroying a joinable std::thread terminates the
    // program.
    done = true;
    reader.join();

    // The end of the range counts all that was ever added, so 12000 shows that no add was lost,
    // although only 10000 entries remain.
    EXPECT_EQ(log.Range().second, 2u * kEach);
    const std::vector<TrafficEntry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 10000u);
    // Starting from -1 lets a writer's number 0 pass the strict comparison below. The first number
    // found for a writer may be higher, as its oldest entries may be among the dropped ones: if A
    // finishes before B starts, A's list begins at 2000.
    std::map<QString, int> last{{QStringLiteral("A"), -1}, {QStringLiteral("B"), -1}};
    for (const TrafficEntry &entry : entries) {
        ASSERT_GT(entry.outcome.toInt(), last[entry.command]) << entry.command.toStdString();
        last[entry.command] = entry.outcome.toInt();
    }
    // A writer's last entry can't have been dropped: at most 6000 entries of the other writer can
    // follow it, fewer than the cap.
    EXPECT_EQ(last[QStringLiteral("A")], kEach - 1);
    EXPECT_EQ(last[QStringLiteral("B")], kEach - 1);
}

// One known exchange: a serial number read answered 12345.
TrafficEntry SerialRead(const QDateTime &time)
{
    // Left without data, so the request is listed as the command code and a zero length: 07 00.
    WakeRequest request;
    ExchangeResult result;
    result.ok = true;
    result.code = ExchangeFault::None;
    result.command = CMD_SN_RD;
    result.operation = Operation::IdentityRead; // no success text of its own: the log says "Выполнено"
    result.answered = true;
    result.answer.command = CMD_SN_RD;
    result.answer.length = 2;
    // The number travels low byte first: 0x39 and 0x30 make 0x3039, which is 12345.
    result.answer.data[0] = 0x39;
    result.answer.data[1] = 0x30;
    return MakeTrafficEntry({CMD_SN_RD, request, &result.answer, result}, time);
}

TEST(TrafficLog, TextIsOneTabSeparatedLinePerEntryWithTheLocalesTime)
{
    // The 42 milliseconds check the padding: they must appear as 042, after the decimal comma of
    // the Russian locale.
    const QDateTime time(QDate(2026, 12, 16), QTime(9, 5, 7, 42));
    const TrafficEntry entry = SerialRead(time);
    // The view's row has the time; the saved line the date too, and the address where one was used.
    EXPECT_EQ(TrafficFields(entry).front(), Q("09:05:07,042"));
    // Without an address the field is empty but its tab stays, hence the two tabs after the time;
    // otherwise the later columns would shift. The bytes are the command code, the data length and
    // the data: 07 02 39 30 carries two bytes.
    EXPECT_EQ(TrafficLine(entry), Q("16.12.2026 09:05:07,042\t\tCMD_SN_RD\t07 00\t07 02 39 30\tВыполнено"));
    TrafficEntry addressed = entry;
    addressed.address = 2;
    EXPECT_EQ(TrafficFields(addressed).at(1), QStringLiteral("2"));
    EXPECT_EQ(TrafficLine(addressed),
              Q("16.12.2026 09:05:07,042\t2\tCMD_SN_RD\t07 00\t07 02 39 30\tВыполнено"));
    // The last line ends in a line feed as well, so two entries give two line feeds.
    EXPECT_EQ(TrafficText({entry, entry}),
              TrafficLine(entry) + QLatin1Char('\n') + TrafficLine(entry) + QLatin1Char('\n'));
    {
        // The time is formatted by the locale in force at the call. The scope is kept to this
        // block because the lines checked after it expect the Russian form again.
        LocaleScope english(English());
        EXPECT_EQ(TrafficTimeText(time), QStringLiteral("9:05:07.042 AM"));
    }

    // A success without a text of its own, and a failure with nothing back.
    ExchangeResult failed;
    failed.code = ExchangeFault::NoAnswer;
    // 0xC0 is also the byte that starts a frame, but the log lists the data as given and not as
    // escaped for the line: the length is 02, followed by 01 C0.
    const WakeRequest request = WakeRequest{}.Byte(1).Byte(0xC0);
    EXPECT_EQ(TrafficLine(MakeTrafficEntry({CMD_THERMO_RD, request, nullptr, failed}, time)),
              Q("16.12.2026 09:05:07,042\t\tCMD_THERMO_RD\t17 02 01 C0\t\tОшибка приема"));
    ExchangeResult block;
    block.ok = true;
    EXPECT_EQ(MakeTrafficEntry({CMD_ARCH_BLOCK_RD, request, &block.answer, block}, time).outcome,
              Q("Выполнено"));
}

TEST(TrafficLog, SavesItsTextWholeAndReportsAFileItCannotWrite)
{
    TrafficLog log;
    // The same entry is added twice, so the saved file must hold two equal lines; a save that
    // wrote only the last entry or merged duplicates would fail.
    const TrafficEntry entry = SerialRead(QDateTime(QDate(2026, 12, 16), QTime(10, 0)));
    log.Add(entry);
    log.Add(entry);
    TempSettings folder;
    const QString path = folder.Path() + QStringLiteral(".txt");
    QString error;
    ASSERT_TRUE(SaveTrafficLog(log, path, error)) << error.toStdString();
    QFile file(path);
    // Opened without QIODevice::Text, so the line ends are compared as they are stored.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), TrafficText(log.Entries()));

    // The path runs through folders that do not exist, so the file can't be created whatever
    // rights the user running the tests has.
    EXPECT_FALSE(SaveTrafficLog(log, folder.Path() + QStringLiteral("/no/such/folder/x.txt"), error));
    EXPECT_FALSE(error.isEmpty());
}

// --- The exchange's report ---

class ExchangeReports : public ::testing::Test {
  protected:
    // The known serial number makes a good read answer 39 30. If the port does not open, the
    // ASSERT stops the set-up and the test body is not run.
    void SetUp() override
    {
        sim.With([](km3040::State &s) { s.serial = 12345; });
        ASSERT_EQ(OpenCOM(sim.Device().toLocal8Bit().constData(), 115200), 1);
        TestLine().SetExchangeObserver(&log);
    }
    // The line is a static object that outlives the fixture, while the recorder dies with it. The
    // observer must therefore be taken off here, or the next test's exchanges would be reported to
    // a destroyed object.
    void TearDown() override
    {
        TestLine().SetExchangeObserver(nullptr);
        CloseCOM();
    }

    // Each test gets a fixture of its own, so it starts with a fresh simulator and an empty log
    // whose serials begin at 0.
    SimulatedController sim;
    TrafficRecorder log;
};

// One exchange and what the log must show of it. Without a fault the simulator answers normally;
// the hex texts hold the command code, the length and the data.
struct Reported {
    const char *what;
    std::optional<Fault> fault;
    std::uint8_t command;
    WakeRequest request;
    const char *requestHex;
    const char *answerHex;
    const char *outcome;
};

TEST_F(ExchangeReports, EachExchangeWithItsBytesAndOutcome)
{
    // The refused write carries 40000, or 0x9C40, as 40 9C, and the 3 given with the fault comes
    // back as the data byte of 01 01 03. A short answer is a whole frame with too little data, so
    // it counts as a failed execution, while a cut one counts as damaged and shows zeros where 39
    // 30 would stand. The refusal must leave the serial number alone, because the later cases
    // still read 12345.
    const Reported cases[] = {
        {"read answered", std::nullopt, CMD_SN_RD, {}, "07 00", "07 02 39 30", "Выполнено"},
        {"write refused", Fault{FaultKind::Refuse, 3}, CMD_SN_WR, WakeRequest{}.Word(40000), "08 02 40 9C",
         "01 01 03", "Ошибка выполнения"},
        {"read answered by the status",
         Fault{FaultKind::OtherCommand},
         CMD_SN_RD,
         {},
         "07 00",
         "01 01 00",
         "Ошибка выполнения"},
        {"read answered one byte short",
         Fault{FaultKind::ShortAnswer},
         CMD_SN_RD,
         {},
         "07 00",
         "07 01 39",
         "Ошибка выполнения"},
        {"no answer", Fault{FaultKind::NoAnswer}, CMD_SN_RD, {}, "07 00", "", "Ошибка приема"},
        // A damaged answer is shown with what arrived of it: noise or a wrong rate, not a dead line.
        {"bad CRC", Fault{FaultKind::BadCrc}, CMD_SN_RD, {}, "07 00", "07 02 39 30", "Ответ искажён"},
        {"broken escape", Fault{FaultKind::BadEscape}, CMD_SN_RD, {}, "07 00", "07 00", "Ответ искажён"},
        {"cut short", Fault{FaultKind::CutFrame, 3}, CMD_SN_RD, {}, "07 00", "07 02 00 00", "Ответ искажён"},
        {"noise with a start byte before a good answer",
         Fault{FaultKind::FendNoise},
         CMD_SN_RD,
         {},
         "07 00",
         "07 02 39 30",
         "Выполнено"},
    };
    // The cases share one simulator, so each fault has to be used up by its own exchange: one left
    // over would spoil the next case with the same command.
    for (const Reported &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fault)
            sim.Controller().AddFault(c.command, *c.fault);
        // An operation with the standard failure texts and a success text of its own.
        const ExchangeResult result = Exchange(TestLine(), c.command, c.request, Operation::TestTempsSet);
        // The newest entry is the one before the end of the range. Had nothing been recorded, the
        // serial would wrap to one that does not exist, and the check below would catch it.
        const std::optional<TrafficEntry> entry = log.At(log.Range().second - 1);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->command, QString::fromLatin1(WakeCommandName(c.command)));
        EXPECT_EQ(HexText(entry->request), QString::fromLatin1(c.requestHex));
        EXPECT_EQ(HexText(entry->answer), QString::fromLatin1(c.answerHex));
        EXPECT_EQ(entry->outcome, Q(c.outcome));
        // The log's wording must match what the caller would show for the same result, so that the
        // two never tell the engineer different things.
        EXPECT_EQ(entry->outcome, ExchangeText(result));
        EXPECT_EQ(entry->ok, result.ok);
        EXPECT_LE(std::abs(entry->time.msecsTo(QDateTime::currentDateTime())), 5000);
    }
    // One entry for each case, the failed ones included: a plain Exchange does not ask again,
    // unlike ExchangeRepeated.
    EXPECT_EQ(log.Entries().size(), std::size(cases));
}

TEST_F(ExchangeReports, CarryTheAddressOfTheControllerAsked)
{
    // With three controllers on a line, the address tells who was asked (here nobody answers 2).
    TestLine().SetAddress(2);
    Exchange(TestLine(), CMD_SN_RD, {});
    // With address 0 the entry's address text is empty. This also puts the shared line back for
    // the tests that follow, which would otherwise go on asking controller 2.
    TestLine().SetAddress(0);
    Exchange(TestLine(), CMD_SN_RD, {});
    const std::vector<TrafficEntry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].address, 2);
    EXPECT_EQ(TrafficAddressText(entries[0]), QStringLiteral("2"));
    EXPECT_EQ(entries[1].address, 0);
    EXPECT_TRUE(TrafficAddressText(entries[1]).isEmpty());
}

TEST_F(ExchangeReports, AFailedReadIsAskedAgainAndAWriteNever)
{
    // The offset 256 goes out low byte first as 00 01, and the last byte asks for 128 bytes.
    const WakeRequest block = WakeRequest{}.Word(256).Byte(0).Byte(0).Byte(128);
    // The faults are used in the order they are added: the first attempt gets silence, the second
    // a cut frame and the third a good answer.
    sim.Controller().AddFault(CMD_ARCH_BLOCK_RD, {FaultKind::NoAnswer, 0, 1});
    sim.Controller().AddFault(CMD_ARCH_BLOCK_RD, {FaultKind::CutFrame, 0, 1});
    EXPECT_TRUE(ExchangeRepeated(TestLine(), CMD_ARCH_BLOCK_RD, block, Operation::Plain, 128).ok);
    std::vector<TrafficEntry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 3u);
    const char *expected[][2] = {{"CMD_ARCH_BLOCK_RD", "Ошибка приема"},
                                 {"CMD_ARCH_BLOCK_RD, повтор 1", "Ответ искажён"},
                                 {"CMD_ARCH_BLOCK_RD, повтор 2", "Выполнено"}};
    // Each attempt has an entry of its own, and the repeats are numbered from 1 in the command's
    // text.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].command, Q(expected[i][0]));
        EXPECT_EQ(entries[i].outcome, Q(expected[i][1]));
    }

    log.Clear();
    // When the answer to a write is missing, the sender can't tell whether the write was carried
    // out, so sending it again could carry it out twice.
    sim.Controller().AddFault(CMD_SN_WR, {FaultKind::NoAnswer, 0, 1});
    EXPECT_FALSE(ExchangeRepeated(TestLine(), CMD_SN_WR, WakeRequest{}.Word(40000)).ok);
    EXPECT_EQ(log.Entries().size(), 1u);
    // Counted by the simulator, which lists what really arrived, and not by the log, which lists
    // what the program reported.
    EXPECT_EQ(sim.Sent(CMD_SN_WR).size(), 1u) << "a write goes out once";
}

TEST_F(ExchangeReports, SendFailureIsReportedAndNobodyListeningRecordsNothing)
{
    // With the port closed the request can't go out, yet it must still leave an entry with its
    // bytes and an empty answer.
    CloseCOM();
    Exchange(TestLine(), CMD_CLOCK_RD, WakeRequest{});
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(HexText(log.Entries()[0].request), QStringLiteral("0B 00"));
    EXPECT_EQ(log.Entries()[0].answer, QByteArray());
    EXPECT_EQ(log.Entries()[0].outcome, Q("Ошибка передачи"));

    TestLine().SetExchangeObserver(nullptr);
    // The port is opened again so that the exchange succeeds: the count then stays at 1 because
    // nobody listens, not because the line is dead.
    ASSERT_EQ(OpenCOM(sim.Device().toLocal8Bit().constData(), 115200), 1);
    EXPECT_TRUE(Exchange(TestLine(), CMD_SN_RD, WakeRequest{}).ok);
    EXPECT_EQ(log.Entries().size(), 1u);
}

TEST_F(ExchangeReports, TheArchiveWorkersExchangesAppearToo)
{
    // Declared before the worker, and so destroyed after it: the image is there for as long as the
    // worker exists.
    ArchImage image(kArchImageSize, 0);
    ArchiveReader worker(TestLine(), 2, image);
    worker.start();
    // The result and the log are looked at only once the thread has ended. A QThread destroyed
    // while still running would abort the program.
    ASSERT_TRUE(worker.wait(60000));
    ASSERT_EQ(worker.Result().how, ArchiveReadEnd::How::Done);

    const std::vector<TrafficEntry> entries = log.Entries();
    // No fault is set, so no block is asked for twice and there is exactly one entry for each
    // block.
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kArchBlockCount));
    for (const TrafficEntry &entry : entries) {
        ASSERT_EQ(entry.command, QStringLiteral("CMD_ARCH_BLOCK_RD"));
        ASSERT_TRUE(entry.ok);
    }
    // The first block: offset 256 of loop 3's memory, 128 bytes asked for and answered.
    EXPECT_EQ(HexText(entries.front().request), QStringLiteral("1E 05 00 01 02 00 80"));
    // The command code and the length byte come before the 128 bytes of data.
    EXPECT_EQ(entries.front().answer.size(), 2 + 128);
}

} // namespace
