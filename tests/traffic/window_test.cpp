// The "Обмен" window in the real main window against the controller simulator: the menu item opens it,
// it lists the exchanges of the general page's read, copies rows, and records nothing while closed.
#include "SimulatedController.h"
#include "Utf8.h"
#include "WindowTest.h"
#include "shell/MainWindow.h"
#include "traffic/TrafficDock.h"
#include "traffic/TrafficModel.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// --- The model over the log ---

TEST(TrafficModel, FollowsTheLogAsEntriesComeAndGo)
{
    // A cap of three lets a handful of entries push out some or all of the rows shown.
    TrafficLog log(3);
    TrafficModel model(log);
    // The tester follows the model's signals and aborts at the first inconsistency, such as rows
    // that change without being announced.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto add = [&log](int n) {
        for (int i = 0; i < n; ++i) {
            TrafficEntry entry;
            // The end of the range is the serial this entry is about to get, so the texts in the
            // table show which serials the model holds.
            entry.outcome = QString::number(log.Range().second);
            log.Add(entry);
        }
    };
    const auto outcomes = [&model] {
        QStringList texts;
        for (int row = 0; row < model.rowCount(); ++row)
            texts << model.index(row, TrafficModel::kOutcome).data().toString();
        return texts;
    };

    // Adding to the log leaves the model alone; rows appear only when Refresh compares the model
    // with the log's range.
    add(2);
    EXPECT_EQ(model.rowCount(), 0) << "rows come in batches";
    model.Refresh();
    EXPECT_EQ(outcomes(), (QStringList{QStringLiteral("0"), QStringLiteral("1")}));
    // Serials 2 and 3 make four entries for three places, so 0 goes: the model has to remove a row
    // at the top and add two at the bottom.
    add(2); // the oldest goes
    model.Refresh();
    EXPECT_EQ(outcomes(), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    // Serials 4 to 10 arrive and 8 to 10 remain. None of the rows shown, 1 to 3, is left, so the
    // old and the new range do not even touch.
    add(7); // everything shown goes
    model.Refresh();
    EXPECT_EQ(outcomes(), (QStringList{QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("10")}));
    log.Clear();
    model.Refresh();
    EXPECT_EQ(model.rowCount(), 0);
    // The numbering goes on after a clear, so the next entry is 11; a model that expected 0 again
    // would miss it.
    add(1);
    model.Refresh();
    EXPECT_EQ(outcomes(), QStringList{QStringLiteral("11")});
    EXPECT_EQ(model.headerData(TrafficModel::kAnswer, Qt::Horizontal).toString(), Q("Ответ"));
}

// --- The window ---

class TrafficWindow : public ::testing::Test {
  protected:
    void SetUp() override
    {
        form_ = ShowWindowOn(controller_, settings_);
        // Clicks and geometry need a window that is really on the screen, and show() alone does
        // not wait for that.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        // ShowWindowOn does not check the port itself. Without this a failed opening would show up
        // later as missing exchanges.
        ASSERT_EQ(form_->OpenPortNumber(), 1);
    }
    void TearDown() override { form_.reset(); }

    template <class T> T *Get(const char *name) { return Control<T>(form_.get(), name); }
    TrafficDock *Dock() { return Get<TrafficDock>("TrafficDock"); }
    QTableView *Table() { return Get<QTableView>("tvTraffic"); }
    QAction *Item() { return Get<QAction>("actTraffic"); }
    // The tests look at the results straight after the click, so they rely on the whole read being
    // over when it returns.
    void Read() { QTest::mouseClick(Get<QPushButton>("btnCommonRD"), Qt::LeftButton); }

    // The command codes of the listed requests, as the table shows them.
    std::vector<std::uint8_t> ListedCommands()
    {
        // Takes the new entries in now, without waiting for the refresh timer.
        Dock()->Refresh();
        std::vector<std::uint8_t> codes;
        QAbstractItemModel *model = Table()->model();
        // The request's text begins with the command code as two hex digits: "07 00" gives "07",
        // read in base 16 as 7.
        for (int row = 0; row < model->rowCount(); ++row)
            codes.push_back(static_cast<std::uint8_t>(
                model->index(row, TrafficModel::kRequest).data().toString().left(2).toUInt(nullptr, 16)));
        return codes;
    }

    // The order matters: the watcher exists before the window, so it also closes boxes that open
    // while the window is built. The window, declared last, goes before the controller and the
    // settings it uses.
    SimulatedController controller_;
    TempSettings settings_;
    MessageBoxWatcher boxes_;
    std::unique_ptr<MainWindow> form_;
};

TEST_F(TrafficWindow, MenuItemOpensTheListOfTheReadsExchanges)
{
    QMenu *menu = Get<QMenu>("menuView");
    EXPECT_EQ(menu->title(), Q("Вид"));
    ASSERT_TRUE(menu->actions().contains(Item()));
    EXPECT_EQ(Item()->text(), Q("Обмен"));
    EXPECT_TRUE(Item()->isCheckable());
    EXPECT_FALSE(Item()->isChecked()) << "off by default";
    EXPECT_FALSE(Dock()->isVisible());
    EXPECT_EQ(Table()->accessibleName(), Q("Обмен с контроллером"));
    for (const char *button : {"btnTrafficCopy", "btnTrafficSave", "btnTrafficClear"})
        EXPECT_FALSE(Get<QPushButton>(button)->text().isEmpty()) << button;

    // Closed, it records nothing.
    Read();
    // Shows that the read did reach the controller, so an empty log below means that recording is
    // off and not that nothing was sent.
    ASSERT_FALSE(controller_.Commands().empty());
    // Forgets the first read's requests, so that the list compared below holds only those sent
    // while the dock is open.
    controller_.Controller().ClearRequests();
    EXPECT_TRUE(Dock()->Log().Entries().empty());

    Item()->trigger();
    EXPECT_TRUE(Dock()->isVisible());
    Read();
    const std::vector<std::uint8_t> sent = controller_.Commands();
    ASSERT_FALSE(sent.empty());
    // The simulator's own list of received requests is the measure: a missing, extra or misplaced
    // row makes the two differ.
    EXPECT_EQ(ListedCommands(), sent);
    // The frames in a fixed-pitch font, a state read's 16 bytes whole at the default size, and whole in
    // the tooltip where a column cuts them.
    const QFont bytesFont =
        Table()->model()->index(0, TrafficModel::kAnswer).data(Qt::FontRole).value<QFont>();
    EXPECT_TRUE(QFontInfo(bytesFont).fixedPitch());
    // Sixteen groups of three characters make 48, and without the last space 47: the width of
    // sixteen bytes in hex.
    const QString sixteen = QStringLiteral("FF ").repeated(16).trimmed();
    EXPECT_GE(Table()->columnWidth(TrafficModel::kAnswer),
              QFontMetrics(bytesFont).horizontalAdvance(sixteen));
    const QModelIndex answer = Table()->model()->index(0, TrafficModel::kAnswer);
    EXPECT_EQ(answer.data(Qt::ToolTipRole), answer.data());
    // The refresh timer takes new rows in by itself.
    controller_.Controller().ClearRequests();
    Read();
    // Waiting runs the event loop, which the timer needs. The count doubles because ClearRequests
    // empties only the simulator's list, while the log keeps the first read's rows.
    EXPECT_TRUE(WaitFor([&] { return Table()->model()->rowCount() == static_cast<int>(2 * sent.size()); }));

    // Closed again by the same item: still listed, but no more recorded.
    Item()->trigger();
    EXPECT_FALSE(Dock()->isVisible());
    Read();
    // Asks the log and not the table: an unchanged table could also mean that it was just not
    // refreshed.
    EXPECT_EQ(Dock()->Log().Entries().size(), 2 * sent.size());
}

TEST_F(TrafficWindow, CopiesTheSelectedRowsAsText)
{
    Item()->trigger();
    Read();
    Dock()->Refresh();
    const std::vector<TrafficEntry> entries = Dock()->Log().Entries();
    // With at least three entries the row selected below has neighbours on both sides, and one
    // row's text can't pass for the whole list.
    ASSERT_GE(entries.size(), 3u);

    // Rows follow the log's order, so row 1 is entries[1].
    Table()->selectRow(1);
    // The copy key is handled by the table, so it needs the focus first.
    Table()->setFocus();
    QTest::keySequence(Table(), QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), TrafficText({entries[1]}));

    Table()->clearSelection();
    QTest::mouseClick(Get<QPushButton>("btnTrafficCopy"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), TrafficText(entries)) << "nothing selected: every row";

    QTest::mouseClick(Get<QPushButton>("btnTrafficClear"), Qt::LeftButton);
    // No Refresh comes before this check: the button itself must empty the table at once.
    EXPECT_EQ(Table()->model()->rowCount(), 0);
}

TEST_F(TrafficWindow, DockedBelowThePagesItMakesTheWindowTaller)
{
    QWidget *pages = Get<QWidget>("PageControl1");
    // Measured before the dock first opens; each later state is compared with these sizes.
    const QSize window = form_->size(), pageSize = pages->size();
    Item()->trigger();
    EXPECT_TRUE(Dock()->isFloating()) << "opens beside the window";
    EXPECT_EQ(form_->size(), window);
    // The dock opens below the window's frame or, where the screen lacks the room, as low as it
    // fits: with the screen's bottom at 1079 and a dock 300 high, at 779. The smaller of the two
    // is the limit.
    EXPECT_GE(Dock()->y(), std::min(form_->frameGeometry().bottom(),
                                    form_->screen()->availableGeometry().bottom() - Dock()->height()));

    // The window resizes: docked, it grows by the dock and the pages keep their size.
    Dock()->setFloating(false);
    // The resizing follows through queued events, so they get time to run before the sizes are
    // read.
    Pump(50);
    EXPECT_EQ(form_->dockWidgetArea(Dock()), Qt::BottomDockWidgetArea);
    // The dock's exact height is left open; the check only asks for a growth of more than 100
    // pixels.
    EXPECT_GT(form_->height(), window.height() + 100);
    EXPECT_EQ(pages->size(), pageSize);
    EXPECT_GT(Table()->height(), 50);

    Item()->trigger();
    Pump(50);
    EXPECT_EQ(form_->size(), window) << "the dock's height is given back";
    EXPECT_EQ(pages->size(), pageSize);

    // Shown again from the menu, docked where it was; then floated off again.
    Item()->trigger();
    Pump(50);
    EXPECT_EQ(pages->size(), pageSize);
    // Floating the dock must give its height back just as hiding it does.
    Dock()->setFloating(true);
    Pump(50);
    EXPECT_EQ(form_->size(), window);
    EXPECT_EQ(pages->size(), pageSize);
}

TEST_F(TrafficWindow, SaveDialogStartsInTheFolderLastUsedAlsoAfterARestart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(Q("Обмен")));
    const QString folder = QDir(dir.path()).filePath(Q("Обмен"));
    Item()->trigger();
    Read();
    {
        // Made before the click because the dialog runs its own event loop inside it: the answer
        // has to be waiting already when the dialog opens.
        FileDialogAnswer answer(folder + Q("/обмен.txt"));
        QTest::mouseClick(Get<QPushButton>("btnTrafficSave"), Qt::LeftButton);
        EXPECT_EQ(answer.objectName, Q("TrafficDialog"));
    }
    EXPECT_TRUE(QFileInfo::exists(folder + Q("/обмен.txt")));
    // The first window is destroyed before the file is read, so the folder has to come from what
    // was written and not from memory.
    form_.reset();
    EXPECT_EQ(settings_.Value(Q("General"), Q("TrafficFolder")), folder);

    form_ = std::make_unique<MainWindow>(settings_.Path()); // on the settings file the first one wrote
    form_->show();
    // Sets the state instead of toggling it as trigger() does, so the dock is open whichever way
    // the new window started.
    Item()->setChecked(true);
    {
        // A bare name without a folder: the file can land in the right place only if the dialog
        // starts there.
        FileDialogAnswer answer(Q("второй.txt"));
        QTest::mouseClick(Get<QPushButton>("btnTrafficSave"), Qt::LeftButton);
        EXPECT_EQ(answer.folder, folder);
    }
    EXPECT_TRUE(QFileInfo::exists(folder + Q("/второй.txt")));
}

} // namespace
