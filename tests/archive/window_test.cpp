// The archive part of the state pages through the real window, against the controller simulator on a
// pseudo-terminal: the header, the full read on the worker with its progress and status texts, reads
// that fail at each step, the clear, and the window closed during a read.
#include "Archive.h"
#include "ArchiveExport.h"
#include "ArchiveImages.h"
#include "SimulatedController.h"
#include "Utf8.h"
#include "WakeCodes.h"
#include "WindowTest.h"
#include "Workbook.h"
#include "shell/MainWindow.h"
#include "state/archive/ArchiveTableView.h"
#include "widgets/AskToProceed.h"
#include "widgets/StringGrid.h"

#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

using km3040::Fault;
using km3040::FaultKind;
using Bytes = std::vector<std::uint8_t>;

// Loops count from 0 in the code and in the requests, but from 1 in control names, so
// Name("btnGetArch", 0) gives "btnGetArch1".
QByteArray Name(const char *base, int loop)
{
    return QByteArray(base) + QByteArray::number(loop + 1);
}

// Each test gets its own simulator and its own window with port 1 open. The tests press the real
// buttons, then compare three things: what the window shows, what its image holds (Archive) and
// what the simulator received (Requests, SimRing).
class ArchiveWindow : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a window
    // without an open port.
    void SetUp() override
    {
        form_ = ShowWindowOn(sim_, settings_);
        ASSERT_EQ(form_->OpenPortNumber(), 1);
    }
    // The window goes while the simulator and the settings still exist. A test that has already
    // reset form_ loses nothing, as resetting an empty pointer does nothing.
    void TearDown() override { form_.reset(); }

    template <class T> T *Get(const QByteArray &name) { return Control<T>(form_.get(), name.constData()); }
    QPushButton *Button(const char *base, int loop) { return Get<QPushButton>(Name(base, loop)); }
    StringGrid *ArchState(int loop) { return Get<StringGrid>(Name("sgArchState", loop)); }
    ArchiveTableView *Arch(int loop) { return Get<ArchiveTableView>(Name("sgArch", loop)); }
    QProgressBar *Progress() { return Get<QProgressBar>("ProgressBar1"); }
    bool Polling() { return Get<QTimer>("Timer1")->isActive(); }
    // Returns the window's live data, not a copy: a test can write into it, and must copy it by
    // value to keep a state for later comparison.
    LoopArchive &Archive(int loop) { return form_->Image().archives[static_cast<std::size_t>(loop)]; }

    // The page shown decides what happens after a read: polling resumes on a state page, but not
    // when the general page is in front.
    void ShowStatePage(int loop)
    {
        Get<QTabWidget>("PageControl1")->setCurrentWidget(Get<QWidget>(Name("TabState", loop)));
    }
    // Presses "Читать архив" and waits until the read has ended.
    void ReadArchive(int loop)
    {
        // The page is switched first, so the read ends with its own state page in view and the
        // tests can expect polling to resume.
        ShowStatePage(loop);
        QTest::mouseClick(Button("btnGetArch", loop), Qt::LeftButton);
        // ArchReadRun is already false when the header or the settings archive fails, so the wait
        // also serves reads that never reach the worker. On a timeout the ASSERT leaves only this
        // helper; the calling test runs on to its own checks.
        ASSERT_TRUE(WaitFor([&] { return !form_->ArchReadRun(); }, 30000));
    }
    QStringList ValueColumn(int loop)
    {
        QStringList values;
        for (int row = 0; row < 5; ++row)
            values << ArchState(loop)->Cells(1, row);
        return values;
    }
    // Counts every request received since the start of the test or the last ClearRequests,
    // repeated askings included. A test that reads twice must therefore clear the list or compare
    // with an earlier count.
    std::size_t Requests(std::uint8_t command) const { return sim_.Sent(command).size(); }
    // The simulator's memory holds the settings archive first and the ring of data records behind
    // it. The first part is skipped, so the result lines up byte for byte with LoopArchive::image.
    Bytes SimRing(int loop)
    {
        return sim_.With([loop](km3040::State &s) {
            const auto &memory = s.loops[loop].archive.memory;
            return Bytes(memory.begin() + kSettingsArchiveSize, memory.end());
        });
    }
    // Every control that starts an exchange, on every page, is enabled or not.
    void ExpectExchangeControls(bool enabled)
    {
        // Four buttons on each of three loops and the common read make 13 controls. The export
        // button is not among them, as it depends on whether a table is there and is checked
        // separately.
        for (int loop = 0; loop < 3; ++loop)
            for (const char *button : {"btnGetStateArch", "btnGetArch", "btnClrArch", "btnPollingState"})
                EXPECT_EQ(Button(button, loop)->isEnabled(), enabled) << button << loop + 1;
        EXPECT_EQ(Get<QPushButton>("btnCommonRD")->isEnabled(), enabled);
    }

    // Members are destroyed in reverse order, so form_ must stay below the simulator and the
    // settings it works with.
    SimulatedController sim_;
    TempSettings settings_;
    MessageBoxWatcher boxes_;
    std::unique_ptr<MainWindow> form_;
};

TEST_F(ArchiveWindow, ArchiveStateGridShowsTheHeader)
{
    // The first five fields appear in the grid from top to bottom: 0 as "Остановлено", 7 as "Не
    // определен", then 300, 2 and the packed time as date and time. The sixth, 10, has no row of
    // its own.
    sim_.With([](km3040::State &s) { s.loops[1].archive.header = {0, 7, 300, 2, 0x1A4827EE, 10}; });
    EXPECT_EQ(ArchState(1)->ColCount(), 2);
    EXPECT_EQ(ArchState(1)->RowCount(), 5);
    EXPECT_EQ(ArchState(1)->Cells(0, 0), Q("Выполнение архивирования"));
    EXPECT_EQ(ValueColumn(1), QStringList(5, QString()));
    EXPECT_FALSE(Button("btnExportArch", 1)->isEnabled());

    QTest::mouseClick(Button("btnGetStateArch", 1), Qt::LeftButton);
    EXPECT_EQ(form_->Status(), Q("Состояние архива считано"));
    EXPECT_EQ(ValueColumn(1),
              (QStringList{Q("Остановлено"), Q("Не определен"), Q("300"), Q("2"), Q("15.03.2012 10:20:30")}));
    // The request carries the loop counted from 0, so the second loop sends a single byte 1.
    EXPECT_EQ(sim_.Sent(CMD_ARCH_HEADER_RD), (std::vector<Bytes>{{1}}));

    // A failed read empties the values and keeps the header.
    sim_.Controller().AddFault(CMD_ARCH_HEADER_RD, Fault{FaultKind::ShortAnswer, 1, 1});
    QTest::mouseClick(Button("btnGetStateArch", 1), Qt::LeftButton);
    EXPECT_EQ(form_->Status(), Q("Ошибка чтения заголовка архива"));
    EXPECT_EQ(ValueColumn(1), QStringList(5, QString()));
    EXPECT_EQ(Archive(1).header.period, 300);
}

TEST_F(ArchiveWindow, FullReadOfTheWrappedArchive)
{
    // The spy has to exist before the click, or the first steps of the progress bar would be
    // missed.
    QSignalSpy progress(Progress(), &QProgressBar::valueChanged);
    ShowStatePage(0);
    QTest::mouseClick(Button("btnGetArch", 0), Qt::LeftButton);
    // The header and the settings archive are read at once; the blocks follow on the worker.
    EXPECT_TRUE(form_->ArchReadRun());
    EXPECT_EQ(form_->Status(), Q("Архив настроек считан."));
    ExpectExchangeControls(false);
    EXPECT_FALSE(Button("btnExportArch", 0)->isEnabled());
    // Polling uses the same port as the worker, so its timer must stand still until the read has
    // ended.
    EXPECT_FALSE(Polling());
    EXPECT_EQ(WithoutMnemonic(Button("btnPollingState", 0)->text()), Q("Начать опрос"));
    EXPECT_FALSE(Get<QTimer>("Timer2")->isActive());

    // A second read starts nothing, even if its button were reached.
    Button("btnGetArch", 1)->setEnabled(true);
    // Qt ignores click() on a disabled button. The button is enabled by hand first, so that the
    // click reaches the window's handler and the handler itself has to turn the second read down.
    Button("btnGetArch", 1)->click();
    Button("btnGetStateArch", 2)->setEnabled(true);
    Button("btnGetStateArch", 2)->click();
    ASSERT_TRUE(WaitFor([&] { return !form_->ArchReadRun(); }, 30000));
    // One header request for loop 0 is the proof that both extra clicks sent nothing: they would
    // have added requests for loops 1 and 2.
    EXPECT_EQ(sim_.Sent(CMD_ARCH_HEADER_RD), (std::vector<Bytes>{{0}}));
    // The settings archive takes two blocks and the ring kArchBlockCount, all under the same
    // command. An exact match also shows that no block was asked twice.
    EXPECT_EQ(Requests(CMD_ARCH_BLOCK_RD), 2u + kArchBlockCount);

    // The outcome stays in view while polling of the page shown resumes.
    EXPECT_EQ(form_->Status(), Q("Архив контура 1 считан: 3\u00a0625 записей"));
    EXPECT_TRUE(Polling());
    EXPECT_EQ(Progress()->value(), 0);
    // The bar is back at 0 by now, so its course can only be checked from the recorded signals: it
    // passed 50 and 100 and was reset last.
    QList<int> values;
    for (const QList<QVariant> &change : progress)
        values << change.front().toInt();
    EXPECT_TRUE(values.contains(50));
    EXPECT_TRUE(values.contains(100));
    EXPECT_EQ(values.back(), 0);
    ExpectExchangeControls(true);
    EXPECT_TRUE(Button("btnExportArch", 0)->isEnabled());

    const LoopArchive &archive = Archive(0);
    EXPECT_EQ(archive.image, SimRing(0));
    EXPECT_EQ(archive.settings.recordCount, 4);
    EXPECT_EQ(archive.table.archCount, 3625);
    // The oldest record is in slot 1235 and the newest in 1233, with slot 1234 between them left
    // out. Slots 1235 to 3625 hold 2391 records and slots 0 to 1233 hold 1234, together 3625.
    EXPECT_EQ(archive.table.archFirst, 1235);
    ArchiveTableView *grid = Arch(0);
    // One row more than there are records, because row 0 holds the captions. Cells takes the
    // column first, then the row, so record n is in row n.
    EXPECT_EQ(grid->RowCount(), 3626);
    EXPECT_EQ(grid->ColCount(), 17);
    EXPECT_EQ(grid->FixedRows(), 1);
    EXPECT_EQ(grid->Cells(0, 0), Q("№п/п"));
    EXPECT_EQ(grid->Cells(16, 0), Q("Расход"));
    EXPECT_EQ(grid->Cells(0, 1), Q("1"));
    EXPECT_EQ(grid->Cells(0, 3625), Q("3625"));
    EXPECT_EQ(grid->Cells(1, 1), ArchTimeText(archive.table.records.front().time));
    EXPECT_EQ(archive.table.records.back().slot, 1233);
    EXPECT_GE(grid->columnWidth(1), 96); // wide enough for date and time
    EXPECT_FALSE(ValueColumn(0).contains(QString()));
}

TEST_F(ArchiveWindow, ReadsOfTheUnwrappedAndTheEmptyArchive)
{
    // The oldest record was made at midnight: its row shows the time as every other row does.
    sim_.With([](km3040::State &s) {
        const PackedTime midnight = Packed(2024, 1, 1, 0, 0, 0);
        // Slot 3500 holds this loop's oldest record, which ends up in the first row below the
        // captions. The record's time is its first four bytes.
        auto record = s.loops[1].archive.memory.begin() + kSettingsArchiveSize + 3500 * km3040::kArchiveRecordSize;
        // The shifts 24, 16, 8 and 0 write the highest byte first: a time of 0x1A4827EE would be
        // stored as 1A 48 27 EE.
        for (int shift = 24; shift >= 0; shift -= 8)
            *record++ = static_cast<std::uint8_t>(midnight >> shift); // big-endian
    });
    ReadArchive(1);
    EXPECT_EQ(form_->Status(), Q("Архив контура 2 считан: 226 записей"));
    EXPECT_EQ(Arch(1)->Cells(1, 1), Q("01.01.2024 00:00:00"));
    EXPECT_EQ(Arch(1)->RowCount(), 227);
    // One column fewer than loop 1's table: the columns and captions follow the mode of the loop,
    // as "Твозд." here and "Тгвс" for loop 3 show.
    EXPECT_EQ(Arch(1)->ColCount(), 16);
    EXPECT_EQ(Arch(1)->Cells(3, 0), Q("Твозд."));
    // The records run over the end of the slots: 3500 to 3625 are 126 records and 0 to 99 another
    // 100, which gives the 226 in the status.
    EXPECT_EQ(Archive(1).table.archFirst, 3500);
    EXPECT_EQ(Archive(1).table.records.back().slot, 99);
    EXPECT_EQ(Arch(1)->Cells(0, 226), Q("226"));
    EXPECT_TRUE(Button("btnExportArch", 1)->isEnabled());

    // No records: two rows, only the captions, and the export stays disabled.
    ReadArchive(2);
    EXPECT_EQ(form_->Status(), Q("Архив контура 3 считан: 0 записей"));
    EXPECT_EQ(Arch(2)->RowCount(), 2);
    EXPECT_EQ(Arch(2)->Cells(3, 0), Q("Тгвс"));
    EXPECT_EQ(Arch(2)->Cells(0, 1), QString());
    EXPECT_FALSE(Button("btnExportArch", 2)->isEnabled());
    // Each loop keeps its own settings archive.
    EXPECT_EQ(Archive(1).settings.recordCount, 2);
    EXPECT_EQ(Archive(2).settings.recordCount, 0);
}

TEST_F(ArchiveWindow, ReadsThatFailBeforeTheWorker)
{
    // One way for a read to fail before the worker starts: the command that is spoiled, the status
    // text expected and the number of block requests sent by then.
    struct Case {
        const char *name;
        std::uint8_t command;
        FaultKind fault;
        const char *status;
        std::size_t blockRequests;
    };
    // A bad header ends the read before any block is asked for, hence 0. In the last case the
    // first settings block is asked 1 + kReadRepeats times and the second is never reached.
    const std::vector<Case> cases{
        {"header, no answer", CMD_ARCH_HEADER_RD, FaultKind::NoAnswer, "Ошибка приема", 0},
        {"header, 10 bytes", CMD_ARCH_HEADER_RD, FaultKind::ShortAnswer, "Ошибка чтения заголовка архива", 0},
        {"settings archive, 127 bytes", CMD_ARCH_BLOCK_RD, FaultKind::ShortAnswer,
         "Ошибка чтения архива настроек", 1 + kReadRepeats},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the block requests of the earlier cases would count towards this one.
        sim_.Controller().ClearRequests();
        // An archive block is asked again after a bad answer: the fault spoils every asking.
        const int askings = c.command == CMD_ARCH_BLOCK_RD ? 1 + kReadRepeats : 1;
        sim_.Controller().AddFault(c.command, Fault{c.fault, 1, askings});
        ReadArchive(0);
        EXPECT_EQ(form_->Status(), Q(c.status));
        EXPECT_FALSE(form_->ArchReadRun());
        EXPECT_TRUE(Polling()); // the state page shown polls again
        EXPECT_EQ(Requests(CMD_ARCH_BLOCK_RD), c.blockRequests);
        ExpectExchangeControls(true);
        // No read has succeeded yet in this test, so there is no earlier table to keep and the
        // grid has its two rows of an empty table.
        EXPECT_EQ(Arch(0)->RowCount(), 2);
        EXPECT_FALSE(Button("btnExportArch", 0)->isEnabled());
    }
    EXPECT_EQ(ValueColumn(0)[0], Q("Выполняется")); // the header of the last attempt arrived
}

TEST_F(ArchiveWindow, ShortBlockAnswerKeepsTheTableAndTheEarlierBlocks)
{
    ReadArchive(0);
    ASSERT_EQ(Arch(0)->RowCount(), 3626);
    // The pattern marks every byte of the old image, so that later the blocks overwritten by the
    // failed read can be told from those left alone.
    std::fill(Archive(0).image.begin(), Archive(0).image.end(), 0x55);
    // A copy by value: a reference would change along with the next read and every comparison
    // would hold.
    const LoopArchive before = Archive(0);
    // The controller's archive moved on since: another period, another settings archive.
    sim_.With([](km3040::State &s) {
        // The sum is an int in C++, so it is cast back to the field's 16 bits. The different
        // period later shows which header a value came from.
        s.loops[0].archive.header.period = static_cast<std::int16_t>(s.loops[0].archive.header.period + 7);
        std::fill(s.loops[0].archive.memory.begin(), s.loops[0].archive.memory.begin() + 256, 0x11);
    });

    // Two settings blocks and data blocks 0 to 2 pass; block 3 comes one byte short, each time it is asked.
    sim_.Controller().AddFault(CMD_ARCH_BLOCK_RD, Fault{FaultKind::Delay, 1, 5});
    // Faults for one command are used up in the order they were added. The harmless delay covers
    // the first five requests, so this one starts at the sixth, data block 3, and lasts through
    // all its repeats.
    sim_.Controller().AddFault(CMD_ARCH_BLOCK_RD, Fault{FaultKind::ShortAnswer, 1, 1 + kReadRepeats});
    ReadArchive(0);
    EXPECT_EQ(form_->Status(),
              Q("Ошибка чтения блока данных. Экспорт архива выгрузит архив, считанный ранее"));
    // What the export writes belongs together: the old table with its own header and settings archive.
    EXPECT_NE(Archive(0).header.period, before.header.period);
    // The new header did arrive and replaced Archive(0).header, but the table carries a header of
    // its own. The settings archive also stays the old one, although both of its new blocks were
    // read without error.
    EXPECT_EQ(Archive(0).table.header.period, before.header.period);
    EXPECT_EQ(Archive(0).settings.image, before.settings.image);
    Workbook book;
    // The workbook is filled in memory, so the period the export would write can be checked
    // without a file or a dialog.
    WriteDataArchiveWorkbook(book, 0, form_->Image().general, Archive(0));
    EXPECT_EQ(book.Sheet(1).Cell(7, 2),
              CellValue(Q("Период записи: ") + QString::number(before.header.period) + Q("с")));
    EXPECT_TRUE(Polling());
    EXPECT_EQ(Progress()->value(), 0);
    const Bytes ring = SimRing(0);
    const ArchImage &image = Archive(0).image;
    // Three blocks of 128 bytes make 384. These were stored as they arrived, while nothing of the
    // short block 3 was, so the old pattern must start exactly there.
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 384, ring.begin()));
    EXPECT_TRUE(std::all_of(image.begin() + 384, image.end(), [](std::uint8_t b) { return b == 0x55; }));
    // The table of the last good read stays, and so does its export.
    EXPECT_EQ(Arch(0)->RowCount(), 3626);
    EXPECT_EQ(Archive(0).table.archCount, 3625);
    EXPECT_TRUE(Button("btnExportArch", 0)->isEnabled());
    ExpectExchangeControls(true);

    // A block that gets no answer.
    sim_.Controller().AddFault(CMD_ARCH_BLOCK_RD, Fault{FaultKind::Delay, 1, 2});
    // The two delayed requests are the settings blocks, so the silence begins with data block 0
    // and lasts through its repeats.
    sim_.Controller().AddFault(CMD_ARCH_BLOCK_RD, Fault{FaultKind::NoAnswer, 0, 1 + kReadRepeats});
    ReadArchive(0);
    EXPECT_EQ(form_->Status(), Q("Ошибка приема. Экспорт архива выгрузит архив, считанный ранее"));
}

TEST_F(ArchiveWindow, HeaderThatNamesNoSlotGivesAnEmptyTable)
{
    // The ring's slots are numbered 0 to 3625, so 4000 points at none of them.
    sim_.With([](km3040::State &s) { s.loops[0].archive.header.startIndex = 4000; });
    ReadArchive(0);
    EXPECT_EQ(form_->Status(), ArchHeaderInvalidText());
    EXPECT_EQ(Arch(0)->RowCount(), 2);
    EXPECT_EQ(Archive(0).table.archCount, 0);
    EXPECT_FALSE(Button("btnExportArch", 0)->isEnabled());
}

TEST_F(ArchiveWindow, ClearEmptiesTableAndHeaderWithItsTexts)
{
    ReadArchive(0);
    // Makes sure the export was enabled before the clear; otherwise finding it disabled afterwards
    // would prove nothing.
    ASSERT_TRUE(Button("btnExportArch", 0)->isEnabled());

    QTest::mouseClick(Button("btnClrArch", 0), Qt::LeftButton);
    EXPECT_EQ(form_->Status(), Q("Стирание архива выполнено"));
    EXPECT_EQ(sim_.Sent(CMD_ARCH_CLEAR), (std::vector<Bytes>{{0}}));
    EXPECT_EQ(Arch(0)->RowCount(), 2);
    // The caption row is emptied too, unlike after a read without records. Joining both cells of a
    // column gives an empty string only if each of them is empty.
    for (int col = 0; col < Arch(0)->ColCount(); ++col)
        EXPECT_EQ(Arch(0)->Cells(col, 0) + Arch(0)->Cells(col, 1), QString()) << col;
    EXPECT_EQ(ValueColumn(0), QStringList(5, QString()));
    EXPECT_EQ(ArchState(0)->Cells(0, 0), Q("Выполнение архивирования"));
    EXPECT_FALSE(Button("btnExportArch", 0)->isEnabled());
    // What was read stays in the program.
    EXPECT_EQ(Archive(0).table.archCount, 3625);
    EXPECT_EQ(Archive(0).header.fills, 1);

    sim_.Controller().AddFault(CMD_ARCH_CLEAR, Fault{FaultKind::Refuse, 2, 1});
    QTest::mouseClick(Button("btnClrArch", 1), Qt::LeftButton);
    EXPECT_EQ(form_->Status(), Q("Ошибка стирания архива"));

    // With port 0 selected the request cannot be sent, so the status speaks of sending and not of
    // a refused clear.
    form_->SelectPort(0);
    QTest::mouseClick(Button("btnClrArch", 1), Qt::LeftButton);
    EXPECT_EQ(form_->Status(), Q("Ошибка передачи"));
    EXPECT_EQ(Arch(1)->RowCount(), 2);
}

TEST_F(ArchiveWindow, ReadEndingOnAnotherPageKeepsItsOutcome)
{
    // The delays let 40 requests through, the two settings blocks and data blocks 0 to 37, and
    // keep the worker busy while the page is changed. Block 38 then gets an answer to another
    // command each time it is asked.
    sim_.Controller().AddFault(CMD_ARCH_BLOCK_RD, Fault{FaultKind::Delay, 1, 40});
    sim_.Controller().AddFault(CMD_ARCH_BLOCK_RD, Fault{FaultKind::OtherCommand, 0, 1 + kReadRepeats});
    ShowStatePage(0);
    QTest::mouseClick(Button("btnGetArch", 0), Qt::LeftButton);
    Get<QTabWidget>("PageControl1")->setCurrentIndex(0); // the general page, while the worker runs
    EXPECT_TRUE(form_->ArchReadRun());
    ASSERT_TRUE(WaitFor([&] { return !form_->ArchReadRun(); }, 30000));
    // No table was read before, so the text lacks the sentence about exporting the earlier archive
    // that other failed reads add.
    EXPECT_EQ(form_->Status(), Q("Ошибка чтения блока данных"));
    EXPECT_FALSE(Polling());
    // 40 good requests, the first asking of block 38 and its kReadRepeats repeats.
    EXPECT_EQ(Requests(CMD_ARCH_BLOCK_RD), 41u + kReadRepeats);
}

TEST_F(ArchiveWindow, ClosingDuringAReadStopsTheWorkerFirst)
{
    // The window can go in two ways, closed and then destroyed or destroyed outright, and each
    // must end the worker.
    for (const bool byClose : {true, false}) {
        SCOPED_TRACE(byClose ? "close" : "destroy");
        sim_.Controller().ClearRequests();
        // The first pass destroyed the window, so the second builds another on the same settings
        // file and the same simulator.
        if (!form_) {
            form_ = std::make_unique<MainWindow>(settings_.Path());
            form_->show();
            ASSERT_EQ(form_->OpenPortNumber(), 1);
        }
        ShowStatePage(0);
        QTest::mouseClick(Button("btnGetArch", 0), Qt::LeftButton);
        // Waits until the bar has moved, so that the worker is in the middle of its blocks when
        // the window goes.
        ASSERT_TRUE(WaitFor([&] { return Progress()->value() >= 5; }));
        if (byClose)
            form_->close();
        form_.reset();
        // Counted only after the window is destroyed: from here on the number must stand still,
        // and being below a full read it shows that the worker was stopped early.
        const std::size_t blocks = Requests(CMD_ARCH_BLOCK_RD);
        EXPECT_LT(blocks, 2u + kArchBlockCount);
        Pump(100);
        EXPECT_EQ(Requests(CMD_ARCH_BLOCK_RD), blocks); // nothing more after the window has gone
    }
    EXPECT_TRUE(boxes_.Texts().isEmpty());
}

} // namespace

TEST_F(ArchiveWindow, CaptionRowStaysInViewWhileTheRecordsScroll)
{
    ReadArchive(0);
    ArchiveTableView *grid = Arch(0);
    grid->setFocus();
    // Row 0 of the model is the caption row, so the first record is row 1.
    grid->setCurrentIndex(grid->model()->index(1, 0));
    QTest::keyClick(grid, Qt::Key_PageDown);
    QTest::keyClick(grid, Qt::Key_PageDown);
    // rowAt(0) is the row at the top edge of the viewport, so a value above 2 means the first
    // records have moved out of view.
    EXPECT_GT(grid->rowAt(0), 2) << "scrolled";
    const QHeaderView *header = grid->horizontalHeader();
    EXPECT_TRUE(header->isVisible());
    // The first, the second and the last of the 17 columns: the header that stays in view must
    // repeat the captions held in row 0.
    for (int col : {0, 1, 16})
        EXPECT_EQ(grid->model()->headerData(col, Qt::Horizontal).toString(), grid->Cells(col, 0)) << col;
    // Date and time are shown whole: the column is as wide as its texts.
    EXPECT_GE(grid->columnWidth(1), grid->fontMetrics().horizontalAdvance(grid->Cells(1, 1)));

    // Ctrl is needed because in a Qt table view Home and End alone move only within the row.
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid->currentIndex().row(), grid->RowCount() - 1);
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(grid->currentIndex().row(), 1) << "the first record, below the caption row";
}

TEST_F(ArchiveWindow, CancelledReadKeepsTheTableAndSendsNoFurtherBlock)
{
    ReadArchive(1);
    const int rowsBefore = Arch(1)->RowCount();
    const QString lastBefore = Arch(1)->Cells(1, rowsBefore - 1);
    const ArchTable tableBefore = Archive(1).table;

    // Every block answer is slowed for the rest of the test, so the cancel falls inside the read
    // and not after its end.
    sim_.Controller().AddFault(CMD_ARCH_BLOCK_RD, Fault{FaultKind::Delay, 20, km3040::kAlways});
    const std::size_t blocksBefore = Requests(CMD_ARCH_BLOCK_RD);
    QTest::mouseClick(Button("btnGetArch", 1), Qt::LeftButton);
    auto *cancel = Get<QPushButton>("btnCancelRead");
    // The first full read is still in the count, so the wait is relative to it. Five more requests
    // are the two settings blocks and three data blocks, which puts the worker well into the ring.
    ASSERT_TRUE(WaitFor([&] { return Requests(CMD_ARCH_BLOCK_RD) >= blocksBefore + 5; }));
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_TRUE(Progress()->isVisible());
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !form_->ArchReadRun(); }, 10000));
    // Taken after the read has ended, because a block already asked for when the cancel was
    // pressed may still count.
    const std::size_t sent = Requests(CMD_ARCH_BLOCK_RD);
    Pump(300);
    EXPECT_EQ(Requests(CMD_ARCH_BLOCK_RD), sent) << "no block after the cancel";
    EXPECT_LT(sent, blocksBefore + 2 + kArchBlockCount);

    EXPECT_TRUE(form_->Status().startsWith(Q("Чтение архива отменено"))) << form_->Status().toStdString();
    EXPECT_EQ(Arch(1)->RowCount(), rowsBefore);
    EXPECT_EQ(Arch(1)->Cells(1, rowsBefore - 1), lastBefore);
    EXPECT_EQ(Archive(1).table.archCount, tableBefore.archCount);
    EXPECT_TRUE(Button("btnExportArch", 1)->isEnabled());
    EXPECT_FALSE(Progress()->isVisible());
    EXPECT_FALSE(cancel->isVisible());
    ExpectExchangeControls(true);
}

TEST_F(ArchiveWindow, ClearAnsweredNoSendsNothing)
{
    ReadArchive(0);
    QStringList asked;
    // The question is answered by this function instead of a dialog. It notes the text and returns
    // false, which stands for "no".
    SetProceedQuestion([&](QWidget *, const QString &, const QString &text) {
        asked << text;
        return false;
    });
    QTest::mouseClick(Button("btnClrArch", 0), Qt::LeftButton);
    // The answering function outlives the test and refers to the local list asked. It is replaced
    // before the ASSERT below, which could leave the test early and let later questions write to a
    // list that no longer exists.
    SetProceedQuestion([](QWidget *, const QString &, const QString &) { return true; });
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(Q("контура 1"))) << asked[0].toStdString();
    EXPECT_EQ(Requests(CMD_ARCH_CLEAR), 0u);
    EXPECT_EQ(Arch(0)->RowCount(), 3626);
    EXPECT_TRUE(Button("btnExportArch", 0)->isEnabled());
}
