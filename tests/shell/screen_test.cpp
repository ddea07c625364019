// The window on a whole screen: the archive table and chart take the room the state page gets, the
// loop grids show every row, and neither a docked traffic window nor a saved size makes the window
// larger than the screen.
#include "Utf8.h"
#include "WindowTest.h"
#include "shell/MainWindow.h"
#include "widgets/StringGrid.h"

#include <QAction>
#include <QDockWidget>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <memory>

namespace {

class WholeScreen : public ::testing::Test {
  protected:
    void SetUp() override { settings_.Write(QStringLiteral("[General]\nCOM port=0\n") + PortsSection()); }

    void Open()
    {
        form_ = std::make_unique<MainWindow>(settings_.Path());
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }
    QRect Area() const { return form_->screen()->availableGeometry(); }
    // The window as large as the screen lets it be, frame included, without being maximised.
    void FillTheScreen()
    {
        const QSize frame = form_->frameGeometry().size() - form_->size();
        form_->resize(Area().size() - frame);
        form_->move(Area().topLeft());
        Pump(50);
    }
    void ShowPage(const char *name)
    {
        Control<QTabWidget>(form_.get(), "PageControl1")->setCurrentWidget(Control<QWidget>(form_.get(), name));
        Pump(50);
    }
    template <class T> T *Get(const char *name) { return Control<T>(form_.get(), name); }

    TempSettings settings_;
    std::unique_ptr<MainWindow> form_;
};

TEST_F(WholeScreen, ArchiveTableAndChartTakeTheRoomTheStateGridAndHeaderKeepTheirs)
{
    Open();
    ShowPage("TabState1");
    const QSize stateGrid = Get<QWidget>("sgState1")->size();
    const QSize header = Get<QWidget>("sgArchState1")->size();

    for (const bool maximised : {false, true}) {
        SCOPED_TRACE(maximised ? "maximised" : "filling the screen");
        if (maximised) {
            form_->showMaximized();
            ASSERT_TRUE(WaitFor([&] { return form_->isMaximized() && form_->width() >= Area().width() - 10; }));
        } else {
            FillTheScreen();
        }
        Pump(50);
        EXPECT_EQ(Get<QWidget>("sgState1")->size().width(), stateGrid.width());
        EXPECT_EQ(Get<QWidget>("sgArchState1")->size(), header);
        auto *tabs = Get<QTabWidget>("tabArch1");
        for (const char *view : {"sgArch1", "chartArch1"}) {
            tabs->setCurrentWidget(Get<QWidget>(view)->parentWidget());
            Pump(20);
            const QWidget *shown = Get<QWidget>(view);
            EXPECT_GE(shown->width(), form_->width() * 3 / 4) << view;
            EXPECT_GE(shown->height(), form_->height() / 2) << view;
        }
        tabs->setCurrentIndex(0);
        form_->showNormal();
        Pump(50);
    }
}

TEST_F(WholeScreen, LoopGridsShowEveryRowWhenTheScreenHasRoom)
{
    Open();
    FillTheScreen();
    for (const int loop : {1, 2, 3}) {
        const QByteArray page = "TabLoop" + QByteArray::number(loop);
        ShowPage(page.constData());
        // The parameter grids whole; the return-water curve and the schedule (about fifty rows each) in
        // the rest of their column.
        for (const char *grid : {"sgParamsLoop", "sgRelayPrm"}) {
            const QByteArray name = grid + QByteArray::number(loop);
            const QTableWidget *table = Get<StringGrid>(name.constData())->Table();
            EXPECT_EQ(table->verticalScrollBar()->maximum(), 0) << name.constData();
        }
        for (const char *grid : {"sgBack", "sgShedule"}) {
            const QByteArray name = grid + QByteArray::number(loop);
            EXPECT_GE(Get<StringGrid>(name.constData())->height(), form_->height() / 3) << name.constData();
        }
    }
}

TEST_F(WholeScreen, DockedTrafficWindowTakesItsRoomFromThePagesAndTheNextStartFits)
{
    Open();
    FillTheScreen();
    const QRect filled = form_->frameGeometry();
    Get<QAction>("actTraffic")->trigger();
    auto *dock = Get<QDockWidget>("TrafficDock");
    dock->setFloating(false);
    Pump(50);
    ASSERT_TRUE(dock->isVisible());
    EXPECT_EQ(form_->dockWidgetArea(dock), Qt::BottomDockWidgetArea);
    EXPECT_TRUE(Area().contains(form_->frameGeometry())) << "the window grew past the screen";
    EXPECT_EQ(form_->frameGeometry(), filled);
    const QStatusBar *bar = Get<QStatusBar>("StatusBar1");
    EXPECT_LE(bar->mapTo(form_.get(), QPoint(0, bar->height())).y(), form_->height()) << "the status bar went off";

    // Hidden again, the window keeps the screen's height: the pages take the room back.
    Get<QAction>("actTraffic")->trigger();
    Pump(50);
    EXPECT_EQ(form_->frameGeometry(), filled);

    // A size from a larger screen (or an earlier version) is fitted to this one at the next start.
    form_->resize(Area().width() + 300, Area().height() + 263);
    form_->close();
    form_.reset();
    Open();
    EXPECT_TRUE(WaitFor([&] { return Area().contains(form_->frameGeometry()); }))
        << form_->frameGeometry().width() << "x" << form_->frameGeometry().height();
}

} // namespace
