// The exports through the real window against the controller simulator: the "Архивы" menu items, the
// state page's "Экспорт архива" after a read, the menu items disabled while a read runs, and an export
// folder that cannot be made.
#include "CLibraryLocale.h"
#include "OpenpyxlWorkbook.h"
#include "SimulatedController.h"
#include "Utf8.h"
#include "WindowTest.h"
#include "shell/MainWindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <cmath>

namespace {

// Gives each test a window of its own, connected to a simulated controller and exporting into a
// temporary folder. The settings file ties them together: it names the simulator's device as port
// 1 and the export folder, and it must be written before the window is built from it.
class ExportWindow : public ::testing::Test {
  protected:
    void SetUp() override
    {
        settings_.Write(QStringLiteral("[General]\nCOM port=1\nExportFolder=%1\n").arg(Folder()) +
                        PortsSection(sim_.Device()));
        form_ = std::make_unique<MainWindow>(settings_.Path());
        form_->show();
        // If the port did not open, nothing after this could be read. A fatal failure in SetUp
        // also keeps the test body from running.
        ASSERT_EQ(form_->OpenPortNumber(), 1);
        // Replaces the step that opens a finished workbook: the path is noted in opened_ and
        // success is reported, so no outside program is started and the tests can see what would
        // have been opened.
        form_->Exporter().SetOpener([this](const QString &path) {
            opened_ << path;
            return true;
        });
    }
    // The window is destroyed here, while opened_ still exists. Members are destroyed in reverse
    // order, so without this opened_ would go before the window whose opener refers to it.
    void TearDown() override { form_.reset(); }

    // Only names the folder. It does not exist at first, so a successful export also shows that
    // the program makes it.
    QString Folder() const { return dir_.filePath(QStringLiteral("exports")); }
    QStringList Files() const { return QDir(Folder()).entryList(QDir::Files); }
    QAction *Item(const char *name) { return form_->findChild<QAction *>(QString::fromLatin1(name)); }
    QPushButton *Button(const QString &name) { return form_->findChild<QPushButton *>(name); }
    // Reads a loop's data archive as a user would: choose its tab, click its read button, then
    // wait up to 30 seconds for the run flag to fall. Loop 0 uses TabState1 and btnGetArch1. A
    // failed wait leaves only this helper; the calling test goes on to its own checks.
    void ReadArchive(int loop)
    {
        Control<QTabWidget>(form_.get(), "PageControl1")
            ->setCurrentWidget(form_->findChild<QWidget *>(QStringLiteral("TabState%1").arg(loop + 1)));
        QTest::mouseClick(Button(QStringLiteral("btnGetArch%1").arg(loop + 1)), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return !form_->ArchReadRun(); }, 30000));
    }

    QTemporaryDir dir_;
    SimulatedController sim_;
    TempSettings settings_;
    std::unique_ptr<MainWindow> form_;
    QStringList opened_;
};

TEST_F(ExportWindow, ArchiveMenuExportsEachLoopsSettingsArchive)
{
    const char *items[] = {"N11", "N21", "N31"};
    for (int loop = 0; loop < 3; ++loop) {
        QAction *item = Item(items[loop]);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isEnabled()) << items[loop];
        item->trigger();
        EXPECT_EQ(form_->Status(), Q("Экспорт в MS Excel завершен.")) << items[loop];
        // The count must grow by exactly one per item, and it is asserted because the next line
        // takes the last path from the list.
        ASSERT_EQ(opened_.size(), loop + 1);
        EXPECT_TRUE(opened_.back().contains(QStringLiteral("-loop%1-settings-").arg(loop + 1)));
    }
    // Three exports leave three files, so a settings export makes no CSV copy, unlike the archive
    // export in the next test.
    EXPECT_EQ(Files().size(), 3);
}

TEST_F(ExportWindow, ExportButtonAfterAReadAndTheMenuDuringOne)
{
    ReadArchive(0);
    QPushButton *exportButton = Button(QStringLiteral("btnExportArch1"));
    ASSERT_NE(exportButton, nullptr);
    ASSERT_TRUE(exportButton->isEnabled());
    QTest::mouseClick(exportButton, Qt::LeftButton);
    EXPECT_EQ(form_->Status(), Q("Экспорт в MS Excel завершен."));
    ASSERT_EQ(opened_.size(), 1);
    EXPECT_TRUE(opened_[0].contains(QStringLiteral("-loop1-archive-")));
    EXPECT_EQ(Files().size(), 2); // the workbook and its CSV copy

    // The flag is set by hand so that the disabled state can be checked without catching a real
    // read midway. N21 belongs to the second loop although the first was read, so the block is not
    // limited to the loop being read.
    form_->SetArchReadRun(true); // the menu's settings read would cut into the data archive read
    EXPECT_FALSE(Item("N21")->isEnabled());
    form_->SetArchReadRun(false);
    EXPECT_TRUE(Item("N21")->isEnabled());
}

// In the users' own C-library locale, the window's export is a workbook that openpyxl reads: the
// record count, dates as dates, temperatures as numbers.
TEST_F(ExportWindow, ExportInTheRussianLocaleReadsBackInOpenpyxl)
{
    // Russian uses a decimal comma, so a number formatted through the C library would become
    // "21,5", which is no number in a workbook's XML. The locale is set before both the read and
    // the export.
    const CLibraryLocaleScope russian("ru_RU.UTF-8");
    ReadArchive(1);
    QTest::mouseClick(Button(QStringLiteral("btnExportArch2")), Qt::LeftButton);
    ASSERT_EQ(form_->Status(), Q("Экспорт в MS Excel завершен."));
    ASSERT_EQ(opened_.size(), 1);
    const OpenpyxlBook book = ReadWithOpenpyxl(opened_[0]);
    ASSERT_TRUE(book.ok) << book.error.toStdString();
    ASSERT_EQ(book.sheets.size(), 2u);
    const OpenpyxlSheet &records = book.sheets[0];
    // The headings are in row 12 and records start in row 13, so record 226 is in row 238 and
    // carries its own number in column B. Row 239 must then be empty.
    EXPECT_EQ(records.At(QStringLiteral("B%1").arg(12 + 226)).value.toDouble(), 226.0);
    EXPECT_TRUE(records.At(QStringLiteral("B%1").arg(13 + 226)).kind.isEmpty());
    EXPECT_EQ(records.At(QStringLiteral("C13")).kind, QStringLiteral("date"));
    int withTenths = 0;
    for (int row = 13; row < 13 + 226; ++row) {
        const OpenpyxlCell supply = records.At(QStringLiteral("D%1").arg(row));
        // Counts supply temperatures with a fractional part. At least one must be found, since
        // values cut off at the decimal separator would still read as numbers, only whole ones.
        if (supply.kind == QLatin1String("number"))
            withTenths += supply.value.toDouble() != std::floor(supply.value.toDouble());
    }
    EXPECT_GT(withTenths, 0);
    EXPECT_EQ(book.sheets[1].At(QStringLiteral("C9")).kind, QStringLiteral("date"));
}

TEST_F(ExportWindow, AFolderThatCannotBeMadeIsReportedNotDone)
{
    // A plain file takes the folder's name, so the folder cannot be created.
    QFile blocker(Folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The watcher is set up before the menu item is triggered, so it is already there when the
    // error box appears.
    MessageBoxWatcher boxes;
    Item("N11")->trigger();
    EXPECT_EQ(form_->Status(), Q("Экспорт в MS Excel не выполнен"));
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(boxes.Texts()[0].contains(QDir::toNativeSeparators(Folder())));
    EXPECT_TRUE(opened_.isEmpty());
}

} // namespace
