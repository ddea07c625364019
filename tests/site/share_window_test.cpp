// The window on a line the agent shares: it reads and writes a controller through the share, as it
// would through a gateway, while the agent polls the line and /metrics is scraped.
#include "SharedSite.h"
#include "Utf8.h"
#include "WakeCodes.h"
#include "WindowTest.h"
#include "shell/MainWindow.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {

// Runs the real main window against controller 2 of a shared line and checks the result from three
// sides: the window's status, the requests recorded for each controller, and the agent's metrics
// and audit output. The site has to be started first, because the window's port setting is the
// share's address.
TEST(WindowOnASharedLine, ReadsAndWritesItsControllerWhileTheAgentPolls)
{
    shared_site::SharedSite site;
    ASSERT_TRUE(site.Start()) << site.Said().toStdString();
    MessageBoxWatcher boxes;
    TempSettings settings;
    // Port 1 is mapped to the share and address 2 picks the controller, so the window needs no
    // dialog to reach it.
    settings.Write(QStringLiteral("[General]\nCOM port=1\nLineAddress=2\n") + PortsSection({{1, site.ShareUrl()}}));
    auto form = std::make_unique<MainWindow>(settings.Path());
    form->show();
    ASSERT_EQ(form->OpenPortNumber(), 1);
    {
        shared_site::Scraper scraper(site);
        Control<QTabWidget>(form.get(), "PageControl1")->setCurrentIndex(0);
        for (int i = 0; i < 3; ++i) {
            // An emptied field means that 3126 has to come from this read and not from the round
            // before.
            Control<QLineEdit>(form.get(), "edSerial")->clear();
            QTest::mouseClick(Control<QPushButton>(form.get(), "btnCommonRD"), Qt::LeftButton);
            EXPECT_EQ(Control<QLineEdit>(form.get(), "edSerial")->text(), Q("3126"));
            EXPECT_EQ(form->Status(), Q("Данные считаны из регулятора"));
        }
        QTest::mouseClick(Control<QPushButton>(form.get(), "btnCommonWR"), Qt::LeftButton);
        EXPECT_EQ(form->Status(), Q("Данные записаны в регулятор"));
        Pump(1500); // scrapes while the window holds the connection
        EXPECT_GE(scraper.Scrapes(), 2);
        EXPECT_EQ(scraper.Downs(), 0);
    }
    // One write at address 2 and none at address 1 shows that the button's write went out once and
    // reached its own controller.
    const auto holidayWrites = [&](int address) {
        int writes = 0;
        for (const km3040::Request &request : site.At(address).Requests())
            writes += request.command == CMD_HOLIDAY_WR;
        return writes;
    };
    EXPECT_EQ(holidayWrites(2), 1);
    EXPECT_EQ(holidayWrites(1), 0);
    // This is read before the window is destroyed, while its connection still counts as a client.
    EXPECT_TRUE(site.Metrics().contains("heatpilot_line_clients{line=\"Котельная\"} 1\n")) << site.Metrics().toStdString();
    form.reset();
    const CliRun ended = site.Stop();
    EXPECT_TRUE(ended.err.contains(QRegularExpression(
        Q("клиент 127\\.0\\.0\\.1:\\d+: CMD_HOLIDAY_WR регулятору с адресом 2 — выполнена"))))
        << ended.Shown();
}

} // namespace
