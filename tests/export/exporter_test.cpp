// The exports as the engineer starts them: the settings archive read from the simulated controller and
// exported, the data archive exported, the status texts, the file opened, and the message box with the
// reason when the workbook cannot be written.
#include "Archive.h"
#include "ArchiveImages.h"
#include "ComData.h"
#include "IniFile.h"
#include "SimulatedController.h"
#include "TestLine.h"
#include "Utf8.h"
#include "WakeCodes.h"
#include "WindowTest.h"
#include "pages/PageHost.h"
#include "state/archive/ArchiveExporter.h"

#include <comframe.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

namespace {

// The window as the exports meet it: the tests' line, the status texts and the line's busy state; the
// rest does nothing.
class FakeHost : public PageHost {
  public:
    SerialLine &Line() override { return TestLine(); }
    void SetStatus(const QString &text) override { statuses.push_back(text); }
    void RepaintStatus() override {}
    QWidget *DialogParent() override { return &window; }
    void SetProgress(int) override {}
    void SetTimeLeft(const QString &) override {}
    bool ExchangeBusy() const override { return busy; }
    bool Run(ExchangeKind, const std::function<void()> &exchange) override
    {
        if (busy)
            return false;
        exchange();
        return true;
    }

    QStringList statuses;
    QWidget window;
    bool busy = false;
};

class ExporterTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ini_.Parse(QStringLiteral("[General]\r\nExportFolder=%1\r\n").arg(Folder()).toUtf8());
        image_.general.serialNumber = 40000;
        LoopArchive &archive = image_.archives[1];
        archive.header.fills = 0;
        archive.header.loopMode = 2;
        archive.image = RingWithFreeSlots({4});
        archive.table = BuildArchiveTable(1, archive.header, archive.image);
        exporter_.SetOpener([this](const QString &path) {
            opened_.push_back(path);
            return opens_;
        });
    }
    QString Folder() const { return dir_.filePath(QStringLiteral("exports")); }
    QStringList Files() const { return QDir(Folder()).entryList(QDir::Files); }

    QTemporaryDir dir_;
    IniFile ini_{dir_.filePath(QStringLiteral("HeatPilot.INI"))};
    ControllerImage image_;
    FakeHost host_;
    ArchiveExporter exporter_{host_, image_, ini_};
    QStringList opened_;
    bool opens_ = true;
};

TEST_F(ExporterTest, DataArchiveIsWrittenOpenedAndReported)
{
    MessageBoxWatcher boxes;
    exporter_.OnExportDataArchive(1);
    EXPECT_EQ(host_.statuses,
              (QStringList{Q("Экспортирую в MS Excel..."), Q("Экспорт в MS Excel завершен.")}));
    ASSERT_EQ(opened_.size(), 1);
    EXPECT_TRUE(QFileInfo(opened_[0]).isFile());
    EXPECT_TRUE(opened_[0].startsWith(Folder() + QStringLiteral("/KM3040-40000-loop2-archive-")));
    EXPECT_EQ(Files().size(), 2); // the workbook and its CSV copy
    EXPECT_TRUE(boxes.Texts().isEmpty());

    // No program took the file: still done, and the status bar says where it is.
    opens_ = false;
    exporter_.OnExportDataArchive(1);
    ASSERT_EQ(opened_.size(), 2);
    EXPECT_EQ(host_.statuses.back(),
              Q("Экспорт в MS Excel завершен. Файл: ") + QDir::toNativeSeparators(opened_[1]));
}

TEST_F(ExporterTest, AWorkbookThatCannotBeWrittenIsReportedNotDone)
{
    QFile blocker(Folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    MessageBoxWatcher boxes;
    exporter_.OnExportDataArchive(1);
    EXPECT_EQ(host_.statuses,
              (QStringList{Q("Экспортирую в MS Excel..."), Q("Экспорт в MS Excel не выполнен")}));
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(boxes.Texts()[0].contains(QDir::toNativeSeparators(Folder())))
        << boxes.Texts()[0].toStdString();
    EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(ExporterTest, SettingsArchiveThatCannotBeReadIsNotExported)
{
    CloseCOM(); // no port: the read fails at once
    exporter_.OnExportSettingsArchive(0);
    EXPECT_EQ(host_.statuses, QStringList{Q("Ошибка чтения архива конфигурации")});
    EXPECT_TRUE(Files().isEmpty());
    EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(ExporterTest, SettingsArchiveReadFromTheControllerAndExported)
{
    SimulatedController sim;
    ASSERT_EQ(OpenCOM(sim.Device().toLocal8Bit().constData(), 115200), 1);
    exporter_.OnExportSettingsArchive(2);
    host_.busy = true; // a data archive read is using the line: the menu command reads nothing
    exporter_.OnExportSettingsArchive(2);
    CloseCOM();
    EXPECT_EQ(host_.statuses, (QStringList{Q("Экспортирую архив настроек в MS Excel..."),
                                           Q("Экспорт в MS Excel завершен.")}));
    EXPECT_EQ(sim.Sent(CMD_ARCH_BLOCK_RD),
              (std::vector<std::vector<std::uint8_t>>{{0, 0, 2, 0, 128}, {128, 0, 2, 0, 128}}));
    ASSERT_EQ(opened_.size(), 1);
    EXPECT_TRUE(opened_[0].startsWith(Folder() + QStringLiteral("/KM3040-40000-loop3-settings-")));
    EXPECT_EQ(Files().size(), 1);
}

} // namespace
