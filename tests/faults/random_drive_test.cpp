// An archive read while the window is driven at random: page changes and clicks on every enabled
// button of the page shown, with a fixed seed. The line carries one whole frame at a time (the
// simulator drops nothing as broken), every request is one the controller understands, the read
// fetches all its blocks in order, and no message box stays open.
#include "SimulatedController.h"
#include "WakeCodes.h"
#include "WindowTest.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <memory>
#include <random>

namespace {

constexpr int kActions = 300;
constexpr int kMaxDriveMs = 20000;
constexpr int kArchBlocks = 510;
constexpr int kSettingsBlocks = 2;
constexpr int kBlockSize = 128;

// Whether the controller understands the request: a known command with data of the right length.
bool WellFormed(km3040::Controller &checker, const km3040::Request &request)
{
    const std::optional<km3040::Answer> answer = checker.Respond(request.command, request.data);
    if (!answer)
        return false;
    const bool refused =
        answer->command == CMD_STATUS && answer->data.size() == 1 &&
        (answer->data[0] == km3040::kUnknownCommand || answer->data[0] == km3040::kBadLength);
    return !refused;
}

// The offsets of the block requests, in order.
std::vector<int> BlockOffsets(const std::vector<km3040::Request> &requests)
{
    std::vector<int> offsets;
    for (const km3040::Request &request : requests)
        if (request.command == CMD_ARCH_BLOCK_RD && request.data.size() == 5)
            offsets.push_back(request.data[0] | request.data[1] << 8);
    return offsets;
}

bool MessageBoxOpen()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox *>(widget) && widget->isVisible())
            return true;
    return false;
}

TEST(RandomDrive, ArchiveReadKeepsTheLineWholeWhileTheWindowIsDriven)
{
    SimulatedController controller;
    TempSettings settings;
    settings.Write(QStringLiteral("[General]\nCOM port=1\nTesting=1\n") + PortsSection(controller.Device()));
    // Each block a little late, so the reads run while the window is driven.
    controller.Controller().AddFault(CMD_ARCH_BLOCK_RD,
                                     km3040::Fault{km3040::FaultKind::Delay, 1, km3040::kAlways});
    std::vector<km3040::Request> requests;
    {
        MessageBoxWatcher boxes;
        auto form = std::make_unique<MainWindow>(settings.Path());
        form->show();
        ASSERT_EQ(form->OpenPortNumber(), 1);
        auto *pages = Control<QTabWidget>(form.get(), "PageControl1");
        pages->setCurrentWidget(Control<QWidget>(form.get(), "TabState1"));
        controller.Controller().ClearRequests();
        QTest::mouseClick(Control<QPushButton>(form.get(), "btnGetArch1"), Qt::LeftButton);
        ASSERT_TRUE(form->ArchReadRun());

        std::mt19937 random(3040);
        QElapsedTimer drive;
        drive.start();
        for (int action = 0; action < kActions && drive.elapsed() < kMaxDriveMs; ++action) {
            if (random() % 4 == 0) {
                pages->setCurrentIndex(static_cast<int>(random() % static_cast<unsigned>(pages->count())));
            } else {
                std::vector<QPushButton *> enabled;
                for (QPushButton *button : pages->currentWidget()->findChildren<QPushButton *>())
                    if (button->isEnabled() && button->isVisible())
                        enabled.push_back(button);
                if (!enabled.empty())
                    QTest::mouseClick(enabled[random() % enabled.size()], Qt::LeftButton);
            }
            Pump(5);
        }
        ASSERT_TRUE(WaitFor([&] { return !form->ArchReadRun(); }, 30000)) << "the read never ended";
        Pump(50);
        EXPECT_FALSE(MessageBoxOpen());
        requests = controller.Controller().Requests();
    }

    EXPECT_EQ(controller.LineErrors(), 0) << "frames arrived broken or interleaved";
    km3040::Controller checker;
    for (const km3040::Request &request : requests)
        EXPECT_TRUE(WellFormed(checker, request))
            << "command " << int(request.command) << ", " << request.data.size() << " bytes";
    // Each read (the first and any the drive started): the settings archive, then every block of the
    // ring, in order and to the end.
    const std::vector<int> offsets = BlockOffsets(requests);
    constexpr std::size_t kReadBlocks = kSettingsBlocks + kArchBlocks;
    ASSERT_GE(offsets.size(), kReadBlocks);
    EXPECT_EQ(offsets.size() % kReadBlocks, 0U);
    for (std::size_t i = 0; i < offsets.size(); ++i)
        ASSERT_EQ(offsets[i], static_cast<int>(i % kReadBlocks) * kBlockSize) << "block " << i;
}

} // namespace
