// The archive transfers against the controller simulator on a pseudo-terminal: the header, the clear
// and the data archive worker with its two reports, faults and stopping.
#include "Archive.h"
#include "ArchiveImages.h"
#include "ArchiveReader.h"
#include "SettingsArchive.h"
#include "SimulatedController.h"
#include "TestLine.h"
#include "Utf8.h"
#include "WakeCodes.h"
#include "WindowTest.h"

#include <comframe.h>
#include <gtest/gtest.h>

#include <QObject>
#include <functional>
#include <memory>

namespace {

using km3040::Fault;
using km3040::FaultKind;
using Bytes = std::vector<std::uint8_t>;

// Every test runs against its own simulator, because gtest builds a new fixture object for each
// one, so queued faults, recorded requests and changed archives do not carry over. Loops are
// numbered from 0 here. Tests change the simulator's state through With, drive the real transfer
// functions over the line, then compare the result with the simulator's memory and with the
// requests it received.
class ArchiveLine : public ::testing::Test {
  protected:
    // A fatal failure here keeps gtest from running the test body, so no test goes on with a
    // closed port.
    void SetUp() override { ASSERT_EQ(OpenCOM(sim.Device().toLocal8Bit().constData(), 115200), 1); }
    // Runs after tests that have already closed the port themselves, so CloseCOM has to accept a
    // second call.
    void TearDown() override { CloseCOM(); }

    km3040::ArchiveHeader SimHeader(int loop)
    {
        return sim.With([loop](km3040::State &s) { return s.loops[loop].archive.header; });
    }
    // The loop's data ring as the controller holds it.
    Bytes SimRing(int loop)
    {
        // The first kSettingsArchiveSize bytes are the settings slots. The ring starts after them,
        // so index 0 of the returned copy is offset 256 of the controller's memory.
        return sim.With([loop](km3040::State &s) {
            const auto &memory = s.loops[loop].archive.memory;
            return Bytes(memory.begin() + kSettingsArchiveSize, memory.end());
        });
    }

    SimulatedController sim;
};

// --- Header and clear ---

TEST_F(ArchiveLine, HeaderReadTakesAllSixFields)
{
    // Six different values make a swapped field visible: the period is negative to check its sign,
    // the start index needs two bytes, and the four bytes of the time all differ, which shows a
    // wrong byte order.
    sim.With([](km3040::State &s) { s.loops[1].archive.header = {5, 2, -1, 3, 0x1A4827EE, 3500}; });
    ArchHeader header;
    const TransferResult result = ReadArchHeader(TestLine(), 1, header);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text, Q("Состояние архива считано"));
    EXPECT_EQ(header.running, 5);
    EXPECT_EQ(header.loopMode, 2);
    EXPECT_EQ(header.period, -1);
    EXPECT_EQ(header.fills, 3);
    EXPECT_EQ(header.startTime, 0x1A4827EEu);
    EXPECT_EQ(header.startIndex, 3500);
    EXPECT_EQ(sim.Sent(CMD_ARCH_HEADER_RD), (std::vector<Bytes>{{1}}));
}

TEST_F(ArchiveLine, HeaderFailuresKeepTheOldHeader)
{
    struct Case {
        FaultKind fault;
        const char *text;
    };
    const std::vector<Case> cases{
        {FaultKind::ShortAnswer, "Ошибка чтения заголовка архива"},
        {FaultKind::LongAnswer, "Ошибка чтения заголовка архива"},
        {FaultKind::OtherCommand, "Ошибка чтения заголовка архива"},
        {FaultKind::NoAnswer, "Ошибка приема"},
    };
    for (const Case &c : cases) {
        // The fault lasts for one answer, and that is enough to fail the call: a header read is
        // not repeated, unlike the block reads further down.
        sim.Controller().AddFault(CMD_ARCH_HEADER_RD, Fault{c.fault, 0, 1});
        // The nines stand for a header read earlier. The checks look at the first and the last
        // field, so a partly stored answer would show at either end.
        ArchHeader header{9, 9, 9, 9, 9, 9};
        const TransferResult result = ReadArchHeader(TestLine(), 0, header);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.text, Q(c.text));
        EXPECT_EQ(header.startIndex, 9);
        EXPECT_EQ(header.running, 9);
    }
    // With the port closed the request cannot be sent, so the text speaks of sending, where a
    // silent controller gives the receive text.
    CloseCOM();
    ArchHeader header;
    EXPECT_EQ(ReadArchHeader(TestLine(), 0, header).text, Q("Ошибка передачи"));
}

TEST_F(ArchiveLine, ClearWithItsTexts)
{
    // The ring must have been filled at least once beforehand, otherwise the zero expected after
    // the clear would prove nothing.
    ASSERT_NE(SimHeader(0).fills, 0);
    TransferResult result = ClearArchive(TestLine(), 0);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text, Q("Стирание архива выполнено"));
    EXPECT_EQ(SimHeader(0).fills, 0);
    EXPECT_EQ(sim.Sent(CMD_ARCH_CLEAR), (std::vector<Bytes>{{0}}));

    sim.Controller().AddFault(CMD_ARCH_CLEAR, Fault{FaultKind::Refuse, 2, 1});
    EXPECT_EQ(ClearArchive(TestLine(), 1).text, Q("Ошибка стирания архива"));
    sim.Controller().AddFault(CMD_ARCH_CLEAR, Fault{FaultKind::NoAnswer, 0, 1});
    EXPECT_EQ(ClearArchive(TestLine(), 1).text, Q("Ошибка приема"));
    CloseCOM();
    EXPECT_EQ(ClearArchive(TestLine(), 1).text, Q("Ошибка передачи"));
}

// --- Settings archive ---

TEST_F(ArchiveLine, SettingsArchivesOfTheThreeLoops)
{
    // The order lists slots from the newest record to the oldest, while types is indexed by slot
    // number. Records run upward from the newest and wrap after slot 3: with the newest in slot 1
    // the order is 1, 2, 3, 0. An unused slot has type 0.
    struct Case {
        int loop;
        std::vector<int> order;
        std::array<std::uint8_t, kSettingsSlots> types;
    };
    // Loop 1 once ran as an air heater (slot 3); the third loop has no records.
    const std::vector<Case> cases{
        {0, {1, 2, 3, 0}, {1, 1, 1, 2}}, {1, {2, 3}, {0, 0, 2, 2}}, {2, {}, {0, 0, 0, 0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.loop);
        SettingsArchive archive;
        ASSERT_TRUE(ReadSettingsArchive(TestLine(), c.loop, archive).ok);
        EXPECT_EQ(archive.recordCount, c.order.size());
        EXPECT_EQ(SettingsRecordOrder(archive), c.order);
        EXPECT_EQ(archive.slotType, c.types);
        const Bytes memory = sim.With([&](km3040::State &s) { return s.loops[c.loop].archive.memory; });
        EXPECT_TRUE(std::equal(archive.image.begin(), archive.image.end(), memory.begin()));
        for (int slot : c.order) {
            // A slot starts with its four time bytes, so the parameters begin at byte 4. The
            // offsets are written out by hand to check the decoder against the raw layout and not
            // against itself.
            const std::uint8_t *bytes = memory.data() + slot * kSettingsSlotSize;
            const LoopParams params = DecodeSettingsRecord(archive, slot);
            EXPECT_EQ(params.mode, bytes[4]);
            // Low byte first. The shift binds tighter than the OR, and the cast restores the sign:
            // FF FF gives 65535 as an int and -1 as a 16-bit value.
            EXPECT_EQ(params.t_cycle, static_cast<std::int16_t>(bytes[5] | bytes[6] << 8));
            EXPECT_EQ(params.t_arc, static_cast<std::int16_t>(bytes[47] | bytes[48] << 8));
        }
        // Starting at 1 compares each record with the one before it, and does nothing for the loop
        // without records.
        for (std::size_t k = 1; k < c.order.size(); ++k)
            EXPECT_GT(archive.slotTime[c.order[k - 1]], archive.slotTime[c.order[k]]);
    }
    // Each request is offset low byte, offset high byte, loop, 0 and length. Two blocks of 128
    // cover the 256 bytes of settings, and the empty loop is asked for both as well. The list
    // spans all three cases, since Sent keeps collecting.
    const std::vector<Bytes> expected{{0, 0, 0, 0, 128},   {128, 0, 0, 0, 128}, {0, 0, 1, 0, 128},
                                      {128, 0, 1, 0, 128}, {0, 0, 2, 0, 128},   {128, 0, 2, 0, 128}};
    EXPECT_EQ(sim.Sent(CMD_ARCH_BLOCK_RD), expected);
}

TEST_F(ArchiveLine, SettingsArchiveIsKeptPerLoop)
{
    std::array<SettingsArchive, 3> archives;
    ASSERT_TRUE(ReadSettingsArchive(TestLine(), 0, archives[0]).ok);
    const SettingsArchive first = archives[0];
    ASSERT_TRUE(ReadSettingsArchive(TestLine(), 1, archives[1]).ok);
    EXPECT_EQ(archives[0].image, first.image);
    EXPECT_EQ(archives[0].recordCount, 4);
    EXPECT_EQ(archives[1].recordCount, 2);
}

TEST_F(ArchiveLine, FailedSettingsReadLeavesTheArchiveAsItWas)
{
    SettingsArchive archive;
    ASSERT_TRUE(ReadSettingsArchive(TestLine(), 0, archive).ok);
    const SettingsArchive before = archive;
    // Changes the controller's bytes after the good read. Without this, a failed read that had
    // already copied its first block would leave the same bytes as before, and the comparison
    // would miss it.
    sim.With([](km3040::State &s) { std::fill_n(s.loops[0].archive.memory.begin(), 256, 0x11); });

    struct Case {
        const char *name;
        Fault fault;
        bool secondBlock; // the first block arrives, the second fails
    };
    // Each block is asked up to three times: the fault spoils every asking.
    constexpr int kAskings = 1 + kReadRepeats;
    const std::vector<Case> cases{{"127 bytes", {FaultKind::ShortAnswer, 1, kAskings}, false},
                                  {"129 bytes", {FaultKind::LongAnswer, 1, kAskings}, false},
                                  {"another command", {FaultKind::OtherCommand, 0, kAskings}, false},
                                  {"no answer", {FaultKind::NoAnswer, 0, kAskings}, false},
                                  {"second block 127 bytes", {FaultKind::ShortAnswer, 1, kAskings}, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The single delay uses up the first block's asking, so the fault added after it meets the
        // second block. This is the case where half of the new data has already arrived.
        if (c.secondBlock)
            sim.Controller().AddFault(CMD_ARCH_BLOCK_RD, Fault{FaultKind::Delay, 1, 1});
        sim.Controller().AddFault(CMD_ARCH_BLOCK_RD, c.fault);
        EXPECT_FALSE(ReadSettingsArchive(TestLine(), 0, archive).ok);
        EXPECT_EQ(archive.image, before.image);
        EXPECT_EQ(archive.recordCount, before.recordCount);
        EXPECT_EQ(archive.newestSlot, before.newestSlot);
    }
    CloseCOM();
    EXPECT_FALSE(ReadSettingsArchive(TestLine(), 0, archive).ok);
    EXPECT_EQ(archive.image, before.image);
}

// --- The worker ---

// Takes the worker's reports on the main thread, as the window does.
class Reports : public QObject {
  public:
    // Giving this object as the context makes the lambdas run in its thread, the main one, so the
    // vectors need no lock. The blocking connection holds the worker until the lambda returns; it
    // needs the main thread to process events, and would deadlock if the signal came from that
    // same thread.
    explicit Reports(ArchiveReader &worker)
    {
        connect(
            &worker, &ArchiveReader::Progress, this,
            [this](int percent) {
                // The report is stored before the callback runs, so the callback's count includes
                // it: count 3 means blocks 0 to 2 have arrived and block 3 has not been asked for
                // yet.
                progress.push_back(percent);
                if (onProgress)
                    onProgress(static_cast<int>(progress.size()));
            },
            Qt::BlockingQueuedConnection);
        connect(
            &worker, &ArchiveReader::Completed, this,
            [this](const ArchiveReadEnd &end) { completed.push_back(Told(end)); }, Qt::BlockingQueuedConnection);
    }

    // How a read ended, as the engineer is told: "" for a read that ended well.
    static QString Told(const ArchiveReadEnd &end) { return ArchiveReadFailureText(end); }

    std::vector<int> progress;
    std::vector<QString> completed;
    std::function<void(int reports)> onProgress; // runs while the worker waits
};

// A read's reports: how it ended, as told ("" when it ended well), and its progress reports.
struct ReadReports {
    QString told;
    std::vector<int> progress;
};

// Runs a read of the loop into image and waits for its completion report.
ReadReports Read(int loop, ArchImage &image, const std::function<void(int)> &onProgress = {})
{
    // The worker writes straight into the caller's image, which must outlive it. The callback is
    // set before start, so the first report already finds it.
    ArchiveReader worker(TestLine(), loop, image);
    Reports reports(worker);
    reports.onProgress = onProgress;
    worker.start();
    EXPECT_TRUE(WaitFor([&] { return !reports.completed.empty(); }, 30000));
    // Blocking the main thread is possible here because the completion report has been delivered.
    // Waiting for the thread before that would leave the worker stuck on its report.
    EXPECT_TRUE(worker.wait(5000));
    EXPECT_EQ(reports.completed.size(), 1u);
    // A missing report fails the checks above without leaving the function, so front() must not be
    // reached on an empty vector.
    const QString told = reports.completed.empty() ? QStringLiteral("no report") : reports.completed.front();
    EXPECT_EQ(Reports::Told(worker.Result()), told);
    return {told, reports.progress};
}

TEST_F(ArchiveLine, WorkerReadsTheWholeRingInBlocks)
{
    // The filler differs from zero, so bytes that were not written can be told from empty ring
    // data.
    ArchImage image(kArchImageSize, 0x55);
    const ReadReports reports = Read(0, image);
    EXPECT_EQ(reports.told, QString());
    ASSERT_EQ(reports.progress.size(), static_cast<std::size_t>(kArchBlockCount));
    // Progress after every block: 0 after the first, 50 after the 256th, 100 after the last.
    EXPECT_EQ(reports.progress[0], 0);
    EXPECT_EQ(reports.progress[255], 50);
    EXPECT_EQ(reports.progress[kArchBlockCount - 1], 100);
    EXPECT_TRUE(std::is_sorted(reports.progress.begin(), reports.progress.end()));

    const std::vector<Bytes> sent = sim.Sent(CMD_ARCH_BLOCK_RD);
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(kArchBlockCount));
    for (int i = 0; i < kArchBlockCount; ++i) {
        // Block 0 lies at 256, sent as 0 and 1. The ring's 3626 slots of 18 bytes make 65268
        // bytes, or 509 full blocks and one of 116. That last block lies at 65408, sent as 128 and
        // 255, so the offset still fits two bytes.
        const int offset = 256 + 128 * i;
        const Bytes expected{static_cast<std::uint8_t>(offset & 0xFF), static_cast<std::uint8_t>(offset >> 8),
                             0, 0, static_cast<std::uint8_t>(i == kArchBlockCount - 1 ? 116 : 128)};
        ASSERT_EQ(sent[i], expected) << "block " << i;
    }
    EXPECT_EQ(image, SimRing(0));
}

// The one block loop of the worker and the harvest: each block asked once, a range in order, the stop
// asked only before a block still to fetch; once it has ended nothing more is asked.
TEST_F(ArchiveLine, RingFetchAsksEachBlockOnceInOrderAndNothingAfterAStop)
{
    ArchImage image(kArchImageSize, 0x55);
    bool stop = false;
    int stopAsked = 0;
    std::vector<int> fetched;
    // The first function is asked whether to stop, the second is told the running count of fetched
    // blocks, not the block's number.
    const RingReadControl control{[&] {
                                      ++stopAsked;
                                      return stop;
                                  },
                                  [&](int blocks) { fetched.push_back(blocks); }};
    RingBlockFetch ring(TestLine(), 0, image, control);
    // Both ends are included: this fetches 2, 3 and 4, and the next call adds just block 5. Hence
    // four requests, four stop questions and counts from 1 to 4.
    EXPECT_TRUE(ring.Fetch(2, 4));
    EXPECT_TRUE(ring.Fetch(3, 5)); // 3 and 4 are there already
    EXPECT_EQ(ring.Count(), 4);
    EXPECT_EQ(stopAsked, 4);
    EXPECT_EQ(fetched, (std::vector<int>{1, 2, 3, 4}));
    // Turns a request back into its block number: bytes 0 and 2 are offset 512, and (512 - 256) /
    // 128 is block 2.
    const auto blockOf = [](const Bytes &request) { return ((request[0] | request[1] << 8) - 256) / 128; };
    std::vector<int> asked;
    for (const Bytes &request : sim.Sent(CMD_ARCH_BLOCK_RD))
        asked.push_back(blockOf(request));
    EXPECT_EQ(asked, (std::vector<int>{2, 3, 4, 5}));
    const Bytes simRing = SimRing(0);
    EXPECT_TRUE(std::equal(image.begin() + 2 * 128, image.begin() + 6 * 128, simRing.begin() + 2 * 128));
    EXPECT_TRUE(
        std::all_of(image.begin(), image.begin() + 2 * 128, [](std::uint8_t b) { return b == 0x55; }));

    stop = true;
    EXPECT_FALSE(ring.Fetch(6, 7));
    EXPECT_EQ(ring.End().how, ArchiveReadEnd::How::Cancelled);
    // Withdrawing the stop does not revive the fetch. Its end is final, so FetchAll fails without
    // sending a request.
    stop = false;
    EXPECT_FALSE(ring.FetchAll());
    EXPECT_EQ(sim.Sent(CMD_ARCH_BLOCK_RD).size(), 4u);
    EXPECT_EQ(ring.Count(), 4);
}

// The three archives of the simulator's start state: wrapped, unwrapped across the ring's end, empty.
TEST_F(ArchiveLine, FullReadsGiveTheirTables)
{
    struct Case {
        int loop;
        int count, first, lastSlot;
        int columns;
    };
    // In the first loop slots 1235 to 3625 and 0 to 1233 hold records, leaving out just slot 1234:
    // 3625 of 3626. In the second, 3500 to 3625 gives 126 and 0 to 99 gives 100, together 226.
    const std::vector<Case> cases{{0, 3625, 1235, 1233, 17}, {1, 226, 3500, 99, 16}, {2, 0, 0, -1, 17}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.loop);
        ArchHeader header;
        ASSERT_TRUE(ReadArchHeader(TestLine(), c.loop, header).ok);
        ArchImage image(kArchImageSize, 0);
        ASSERT_EQ(Read(c.loop, image).told, QString());
        EXPECT_EQ(image, SimRing(c.loop));

        const ArchTable table = BuildArchiveTable(c.loop, header, image);
        EXPECT_TRUE(table.headerValid);
        EXPECT_EQ(table.archCount, c.count);
        EXPECT_EQ(ArchColumnCount(table), c.columns);
        // One row more than the records, but at least two: 226 records give 227 rows, and an empty
        // archive gives 2.
        EXPECT_EQ(ArchRowCount(table), std::max(2, c.count + 1));
        // An empty table has no first or last record, and calling back() or front() on it would be
        // undefined.
        if (c.count == 0)
            continue;
        EXPECT_EQ(table.archFirst, c.first);
        EXPECT_EQ(table.records.back().slot, c.lastSlot);
        // The records run forward in time, one period apart, with real dates.
        for (std::size_t r = 1; r < table.records.size(); ++r) {
            ASSERT_TRUE(table.records[r].timeValid) << r;
            ASSERT_EQ(table.records[r - 1].time.secsTo(table.records[r].time), header.period) << r;
        }
        EXPECT_EQ(table.archStartTime, table.records.front().time);
    }
}

TEST_F(ArchiveLine, ShortBlockAnswerEndsTheReadKeepingEarlierBlocks)
{
    ArchImage image(kArchImageSize, 0x55);
    // After the third block's report the answer to block 3 comes one byte short, each time it is asked.
    const ReadReports reports = Read(0, image, [this](int count) {
        // The worker is held in its third report while the fault is added, so the fault is sure to
        // meet block 3, whatever the timing of the threads.
        if (count == 3)
            sim.Controller().AddFault(CMD_ARCH_BLOCK_RD, Fault{FaultKind::ShortAnswer, 1, 1 + kReadRepeats});
    });
    EXPECT_EQ(reports.told, QStringLiteral("Ошибка чтения блока данных"));
    EXPECT_EQ(reports.progress.size(), 3u); // no progress for the failed block
    EXPECT_EQ(sim.Sent(CMD_ARCH_BLOCK_RD).size(), 3u + 1 + kReadRepeats);

    const Bytes ring = SimRing(0);
    // The three blocks that arrived fill 3 * 128 = 384 bytes. Everything after them must still be
    // filler, including the place of the short block.
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 384, ring.begin()));
    EXPECT_TRUE(std::all_of(image.begin() + 384, image.end(), [](std::uint8_t b) { return b == 0x55; }));
}

TEST_F(ArchiveLine, BlockFailuresAreToldAsTheExchangeGaveThem)
{
    struct Case {
        FaultKind fault;
        const char *told;
    };
    const char *noAnswer = "Ошибка приема", *damaged = "Ответ искажён", *wrong = "Ошибка чтения блока данных";
    const std::vector<Case> cases{{FaultKind::NoAnswer, noAnswer},
                                  {FaultKind::BadCrc, damaged},
                                  {FaultKind::CutFrame, damaged},
                                  {FaultKind::OtherCommand, wrong},
                                  {FaultKind::ShortAnswer, wrong},
                                  // 129 bytes do not fit the 128-byte answer buffer: the receive fails.
                                  {FaultKind::LongAnswer, damaged}};
    for (const Case &c : cases) {
        sim.Controller().AddFault(CMD_ARCH_BLOCK_RD, Fault{c.fault, 0, 1 + kReadRepeats});
        ArchImage image(kArchImageSize, 0x55);
        const ReadReports reports = Read(2, image);
        EXPECT_EQ(reports.told, QString::fromUtf8(c.told)) << static_cast<int>(c.fault);
        EXPECT_TRUE(reports.progress.empty()) << static_cast<int>(c.fault);
        EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](std::uint8_t b) { return b == 0x55; }));
    }
    // Two failures of one block are absorbed by its repeats: the whole ring arrives.
    sim.Controller().AddFault(CMD_ARCH_BLOCK_RD, Fault{FaultKind::NoAnswer, 0, kReadRepeats});
    ArchImage whole(kArchImageSize, 0x55);
    EXPECT_EQ(Read(2, whole).told, QString());
    EXPECT_EQ(whole, SimRing(2));

    CloseCOM();
    ArchImage image(kArchImageSize, 0x55);
    const ReadReports unsent = Read(2, image);
    EXPECT_EQ(unsent.told, QStringLiteral("Ошибка передачи"));
    EXPECT_TRUE(unsent.progress.empty());
}

TEST_F(ArchiveLine, StoppedWorkerEndsBetweenBlocksAndLeavesTheLineClean)
{
    ArchImage image(kArchImageSize, 0);
    // Held by pointer so that the worker can be destroyed before the header exchange that follows.
    auto worker = std::make_unique<ArchiveReader>(TestLine(), 1, image);
    Reports reports(*worker);
    worker->start();
    ASSERT_TRUE(WaitFor([&] { return reports.progress.size() >= 10; }));
    worker->Stop(); // the worker may be waiting on its next report right now
    EXPECT_TRUE(worker->isFinished());
    // A stopped read sends no completion report, so whoever calls Stop must not wait for one.
    EXPECT_TRUE(reports.completed.empty());
    const std::size_t blocks = sim.Sent(CMD_ARCH_BLOCK_RD).size();
    EXPECT_GE(blocks, 10u);
    EXPECT_LT(blocks, static_cast<std::size_t>(kArchBlockCount));
    worker.reset();

    // The next exchange meets no stray answer.
    ArchHeader header;
    // An answer left over from the stopped read would be taken for the header's answer and fail
    // this call.
    EXPECT_TRUE(ReadArchHeader(TestLine(), 1, header).ok);
    EXPECT_EQ(header.startIndex, SimHeader(1).startIndex);
}

} // namespace
