// The window at a far site: the controller behind the tests' gateway on a slow link (a delay each way)
// with the port's link delay set. The window goes on answering while a read runs, shows which step it
// is at, stops polling and closes after the exchange under way, and keeps what is typed meanwhile.
#include "GatewaySite.h"
#include "WakeCodes.h"
#include "Utf8.h"
#include "WindowTest.h"
#include "shell/MainWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

class WindowOnASlowLink : public ::testing::Test {
  protected:
    void SetUp() override
    {
        settings_.Write(QStringLiteral("[General]\nCOM port=1\nLineAddress=1\n[LinkDelay]\nCOM1=400\n") +
                        PortsSection({{1, site_.Url()}}));
        form_ = std::make_unique<MainWindow>(settings_.Path());
        form_->show();
        ASSERT_EQ(form_->OpenPortNumber(), 1);
    }
    void TearDown() override { form_.reset(); }

    template <class T> T *Get(const char *name) { return Control<T>(form_.get(), name); }
    int Requests() { return static_cast<int>(site_.At(1).Requests().size()); }
    void Show(const char *page) { Get<QTabWidget>("PageControl1")->setCurrentWidget(Get<QWidget>(page)); }

    // Calls step every few milliseconds from the window's event loop, also in the middle of an
    // exchange, until it answers true.
    void WhileRunning(const std::function<bool()> &step)
    {
        auto *timer = new QTimer(form_.get());
        QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
            if (step())
                timer->deleteLater();
        });
        timer->start(5);
    }

    GatewaySite site_{gateway::TestGatewayBehaviour{std::chrono::milliseconds(60), false, std::nullopt}, 1};
    TempSettings settings_;
    MessageBoxWatcher boxes_;
    std::unique_ptr<MainWindow> form_;
};

TEST_F(WindowOnASlowLink, ALoopReadLeavesTheWindowAnsweringAndNamesItsSteps)
{
    Show("TabLoop1");
    auto *read = Get<QPushButton>("btnGetParam1");
    auto *step = Get<QLabel>("lblExchangeStep");
    int ticks = 0;
    bool readDisabled = false;
    QStringList steps;
    WhileRunning([&] {
        ++ticks;
        readDisabled = readDisabled || !read->isEnabled();
        if (step->isVisible() && !steps.contains(step->text()))
            steps << step->text();
        return false;
    });
    QTest::mouseClick(read, Qt::LeftButton);

    EXPECT_EQ(form_->Status(), Q("Расписание считано"));
    EXPECT_GT(ticks, 10) << "the window's events waited for the read";
    EXPECT_TRUE(readDisabled);
    // Shown once the read has run longer than a glance, step by step to the last.
    ASSERT_FALSE(steps.isEmpty());
    EXPECT_EQ(steps.last(), Q("Обмен с регулятором: шаг 11 (CMD_SETPOINT_RD)")) << steps.join(Q(" | ")).toStdString();
    EXPECT_FALSE(step->isVisible());
    EXPECT_TRUE(read->isEnabled());
}

TEST_F(WindowOnASlowLink, EndingSensorPollingInTheMiddleOfATickSendsNothingMore)
{
    auto *button = Get<QPushButton>("btnSensRead");
    QTest::mouseClick(button, Qt::LeftButton); // the first read, then polling once a second
    ASSERT_EQ(WithoutMnemonic(button->text()), Q("Закончить опрос"));
    const QString status = form_->Status();
    const int afterFirstRead = Requests();
    int atClick = -1;
    WhileRunning([&] {
        if (Requests() < afterFirstRead + 3)
            return false;
        atClick = Requests();
        EXPECT_TRUE(button->isEnabled()) << "the polling button stops a poll";
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    });
    ASSERT_TRUE(WaitFor([&] { return atClick >= 0; }, 10000));
    Pump(1500);
    // The exchange under way may still reach the controller; none after it.
    EXPECT_LE(Requests(), atClick + 1);
    EXPECT_EQ(WithoutMnemonic(button->text()), Q("Опрос датчиков"));
    EXPECT_FALSE(Get<QTimer>("Timer2")->isActive());
    EXPECT_EQ(form_->Status(), status);
}

TEST_F(WindowOnASlowLink, APageChangeDuringATickPollsTheNewPageOnceTheExchangeHasEnded)
{
    // The loop each state read asked for, in order.
    const auto polledLoops = [this] {
        std::vector<int> loops;
        for (const km3040::Request &request : site_.At(1).Requests())
            if (request.command == CMD_LOOP_STATE_RD && !request.data.empty())
                loops.push_back(request.data[0]);
        return loops;
    };
    Show("TabState1");
    ASSERT_TRUE(Get<QTimer>("Timer1")->isActive());
    bool changed = false;
    WhileRunning([&] {
        if (polledLoops().size() < 3)
            return false; // the start's read and two ticks
        Show("TabState2"); // in the middle of a tick's exchange
        changed = true;
        return true;
    });
    ASSERT_TRUE(WaitFor([&] { return changed; }, 10000));
    ASSERT_TRUE(WaitFor([&] { return polledLoops().size() >= 5; }, 10000));
    const std::vector<int> loops = polledLoops();
    EXPECT_EQ(std::vector<int>(loops.begin(), loops.begin() + 3), (std::vector<int>{0, 0, 0}));
    // Loop 1's exchange under way ends; then only loop 2 is polled.
    EXPECT_EQ(std::vector<int>(loops.begin() + 3, loops.end()), std::vector<int>(loops.size() - 3, 1));
    EXPECT_EQ(WithoutMnemonic(Get<QPushButton>("btnPollingState2")->text()), Q("Закончить опрос"));
    EXPECT_TRUE(Get<QTimer>("Timer1")->isActive());
}

TEST_F(WindowOnASlowLink, CancelWhileTheArchiveHeaderIsReadEndsTheReadBeforeItsBlocks)
{
    Show("TabState1");
    const auto asked = [this](std::uint8_t command) {
        int n = 0;
        for (const km3040::Request &request : site_.At(1).Requests())
            n += request.command == command;
        return n;
    };
    bool cancelled = false;
    WhileRunning([&] {
        if (asked(CMD_ARCH_HEADER_RD) == 0)
            return false;
        auto *cancel = Get<QPushButton>("btnCancelRead");
        EXPECT_TRUE(cancel->isVisible());
        QTest::mouseClick(cancel, Qt::LeftButton);
        cancelled = true;
        return true;
    });
    QTest::mouseClick(Get<QPushButton>("btnGetArch1"), Qt::LeftButton);
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(form_->Status().startsWith(Q("Чтение архива отменено"))) << form_->Status().toStdString();
    Pump(300);
    EXPECT_EQ(asked(CMD_ARCH_BLOCK_RD), 0);
    EXPECT_FALSE(form_->ArchReadRun());
    EXPECT_TRUE(Get<QPushButton>("btnGetArch1")->isEnabled());
}

TEST_F(WindowOnASlowLink, ClosingDuringAReadWaitsForTheExchangeThenSavesTheSettings)
{
    Show("TabLoop1");
    int atClose = -1;
    WhileRunning([&] {
        if (Requests() < 2)
            return false;
        atClose = Requests();
        form_->close();
        EXPECT_TRUE(form_->isVisible()) << "the window waits for the exchange under way";
        return true;
    });
    QTest::mouseClick(Get<QPushButton>("btnGetParam1"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !form_->isVisible(); }, 5000));
    Pump(300);
    EXPECT_LE(Requests(), atClose + 1);
    EXPECT_FALSE(settings_.Value(Q("General"), Q("Left")).isNull()) << "the settings file was not saved";
}

TEST_F(WindowOnASlowLink, KeysTypedIntoAFieldDuringItsReadReachItAfterTheRefill)
{
    auto *comment = Get<QLineEdit>("edComment");
    QTest::mouseClick(Get<QPushButton>("btnCommonRD"), Qt::LeftButton);
    const QString read = comment->text();
    ASSERT_FALSE(read.isEmpty());
    comment->clear();

    bool typed = false;
    WhileRunning([&] {
        if (Requests() < 3)
            return false;
        comment->setFocus();
        QTest::keyClicks(comment, Q("ab"));
        typed = true;
        return true;
    });
    site_.At(1).ClearRequests();
    QTest::mouseClick(Get<QPushButton>("btnCommonRD"), Qt::LeftButton);
    ASSERT_TRUE(typed);
    Pump(50);
    EXPECT_EQ(comment->text(), read + Q("ab"));
    EXPECT_TRUE(comment->isModified());
}

} // namespace
