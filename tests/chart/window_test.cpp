// The archive chart on the state page through the real window, against the controller simulator on a
// pseudo-terminal: filled by a data archive read, channels switched off by their captions, the time
// axis zoomed by the wheel and panned by a drag, the picture saved, the chart emptied by the clear.
#include "ArchiveChart.h"
#include "SimulatedController.h"
#include "Utf8.h"
#include "WindowTest.h"
#include "shell/MainWindow.h"
#include "state/archive/ArchiveChartView.h"

#include <QDateTimeAxis>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QXYSeries>

namespace {

class ChartWindow : public ::testing::Test {
  protected:
    void SetUp() override
    {
        form_ = ShowWindowOn(sim_, settings_);
        ASSERT_EQ(form_->OpenPortNumber(), 1);
    }
    void TearDown() override { form_.reset(); }

    template <class T> T *Get(const char *name) { return Control<T>(form_.get(), name); }
    ArchiveChartView *Chart() { return Get<ArchiveChartView>("chartArch1"); }
    QListWidget *Channels() { return Get<QListWidget>("lstChartChannels1"); }

    // Reads loop 1's data archive on its state page and shows the chart's tab.
    void ReadArchive()
    {
        Get<QTabWidget>("PageControl1")->setCurrentWidget(Get<QWidget>("TabState1"));
        QTest::mouseClick(Get<QPushButton>("btnGetArch1"), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return !form_->ArchReadRun(); }, 30000));
        auto *tabs = Get<QTabWidget>("tabArch1");
        tabs->setCurrentWidget(Chart()->parentWidget());
        Pump();
    }
    // The chart's series of a channel by its caption.
    std::vector<QXYSeries *> Series(const QString &caption)
    {
        std::vector<QXYSeries *> found;
        for (QAbstractSeries *series : Chart()->Chart()->series())
            if (series->name() == caption)
                found.push_back(static_cast<QXYSeries *>(series));
        return found;
    }
    qint64 Span()
    {
        const auto [first, last] = Chart()->View()->TimeRange();
        return last - first;
    }

    SimulatedController sim_;
    TempSettings settings_;
    MessageBoxWatcher boxes_;
    std::unique_ptr<MainWindow> form_;
};

TEST_F(ChartWindow, ReadFillsTheChartAndClearEmptiesIt)
{
    EXPECT_EQ(Channels()->count(), 0);
    EXPECT_TRUE(Chart()->Chart()->series().isEmpty());
    EXPECT_FALSE(Get<QPushButton>("btnSaveChart1")->isEnabled());
    // The grid stays the page's first view of the archive.
    EXPECT_EQ(Get<QTabWidget>("tabArch1")->currentIndex(), 0);

    ReadArchive();
    const std::vector<ChartChannel> expected = BuildArchiveChart(form_->Image().archives[0].table);
    ASSERT_EQ(Channels()->count(), 11);
    std::size_t runs = 0;
    for (int row = 0; row < Channels()->count(); ++row) {
        const ChartChannel &channel = expected[static_cast<std::size_t>(row)];
        QListWidgetItem *item = Channels()->item(row);
        EXPECT_EQ(item->text(), channel.caption);
        EXPECT_EQ(item->checkState(), Qt::Checked);
        ASSERT_EQ(Series(channel.caption).size(), channel.runs.size()) << channel.caption.toStdString();
        runs += channel.runs.size();
        for (std::size_t r = 0; r < channel.runs.size(); ++r)
            EXPECT_EQ(Series(channel.caption)[r]->count(), static_cast<int>(channel.runs[r].size()));
    }
    EXPECT_GT(runs, 0u);
    EXPECT_EQ(Chart()->Chart()->series().size(), static_cast<qsizetype>(runs));
    EXPECT_EQ(Channels()->item(9)->text(), Q("Реле"));
    EXPECT_TRUE(Get<QPushButton>("btnSaveChart1")->isEnabled());
    // The axis spans the archive, placed at the records' clock digits.
    const auto [first, last] = ChartTimeRange(expected);
    const QDateTimeAxis *axis = static_cast<QDateTimeAxis *>(Chart()->Chart()->axes(Qt::Horizontal).front());
    EXPECT_EQ(axis->min().time(), QDateTime::fromMSecsSinceEpoch(first, Qt::UTC).time());
    EXPECT_EQ(axis->max().date(), QDateTime::fromMSecsSinceEpoch(last, Qt::UTC).date());

    QTest::mouseClick(Get<QPushButton>("btnClrArch1"), Qt::LeftButton);
    EXPECT_EQ(Channels()->count(), 0);
    EXPECT_TRUE(Chart()->Chart()->series().isEmpty());
    EXPECT_FALSE(Get<QPushButton>("btnSaveChart1")->isEnabled());
}

TEST_F(ChartWindow, CaptionSwitchesItsChannelOff)
{
    ReadArchive();
    QListWidgetItem *supply = Channels()->item(0);
    ASSERT_EQ(supply->text(), Q("Тсеть"));
    ASSERT_FALSE(Series(Q("Тсеть")).empty());

    // A click on the check box of the caption, as the engineer does it.
    const QRect rect = Channels()->visualItemRect(supply);
    QTest::mouseClick(Channels()->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 8, rect.center().y()));
    EXPECT_EQ(supply->checkState(), Qt::Unchecked);
    for (QXYSeries *series : Series(Q("Тсеть")))
        EXPECT_FALSE(series->isVisible());
    for (QXYSeries *series : Series(Q("Реле")))
        EXPECT_TRUE(series->isVisible());

    supply->setCheckState(Qt::Checked);
    for (QXYSeries *series : Series(Q("Тсеть")))
        EXPECT_TRUE(series->isVisible());
}

TEST_F(ChartWindow, WheelZoomsTheTimeAxisAndDragPansIt)
{
    ReadArchive();
    QWidget *viewport = Chart()->View()->viewport();
    const qint64 full = Span();
    const auto [fullFirst, fullLast] = Chart()->View()->TimeRange();
    const QPointF middle = Chart()->View()->mapFromScene(Chart()->Chart()->plotArea().center());
    const auto wheel = [&](int delta) {
        QWheelEvent event(middle, viewport->mapToGlobal(middle), {}, {0, delta}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    };

    wheel(120);
    EXPECT_LT(Span(), full);
    EXPECT_NEAR(static_cast<double>(Span()) / static_cast<double>(full), 0.8, 0.01);
    const auto [first, last] = Chart()->View()->TimeRange();
    EXPECT_GT(first, fullFirst);
    EXPECT_LT(last, fullLast);

    // A drag to the right shows earlier records; the span stays.
    const qint64 zoomed = Span();
    QTest::mousePress(viewport, Qt::LeftButton, {}, middle.toPoint());
    QTest::mouseMove(viewport, middle.toPoint() + QPoint(40, 0));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, middle.toPoint() + QPoint(40, 0));
    EXPECT_LT(Chart()->View()->TimeRange().first, first);
    EXPECT_EQ(Span(), zoomed);

    // Zooming out never goes beyond the archive; "Весь архив" shows it whole again.
    for (int i = 0; i < 5; ++i)
        wheel(-120);
    EXPECT_EQ(Chart()->View()->TimeRange(), (std::pair<qint64, qint64>{fullFirst, fullLast}));
    wheel(240);
    QTest::mouseClick(Get<QPushButton>("btnChartFullRange1"), Qt::LeftButton);
    EXPECT_EQ(Span(), full);
}

TEST_F(ChartWindow, SavesThePictureAsPng)
{
    ReadArchive();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("chart.png"));
    const FileOutcome saved = Chart()->SaveImage(path);
    EXPECT_TRUE(saved.ok) << saved.error.toStdString();
    QImage image;
    ASSERT_TRUE(image.load(path, "PNG"));
    EXPECT_GE(image.width(), 800);
    // Not a blank picture: the lines are drawn in colour.
    bool coloured = false;
    for (int y = 0; y < image.height() && !coloured; y += 2)
        for (int x = 0; x < image.width() && !coloured; x += 2) {
            const QColor pixel = image.pixelColor(x, y);
            coloured = pixel.saturation() > 100 && pixel.value() > 60;
        }
    EXPECT_TRUE(coloured);

    // A folder that does not exist: the reason, and no file.
    const FileOutcome failed = Chart()->SaveImage(folder.filePath(QStringLiteral("missing/chart.png")));
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.error.isEmpty());
}

TEST_F(ChartWindow, SaveDialogStartsInTheFolderLastUsedAlsoAfterARestart)
{
    ReadArchive();
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(Q("Графики")));
    const QString folder = QDir(dir.path()).filePath(Q("Графики"));
    {
        FileDialogAnswer answer(folder + Q("/котельная.png"));
        QTest::mouseClick(Get<QPushButton>("btnSaveChart1"), Qt::LeftButton);
        EXPECT_EQ(answer.objectName, Q("ChartDialog"));
        EXPECT_TRUE(answer.suggested.startsWith(Q("KM3040-loop1-chart-"))) << answer.suggested.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(folder + Q("/котельная.png")));
    form_.reset();
    EXPECT_EQ(settings_.Value(Q("General"), Q("ChartFolder")), folder);

    form_ = std::make_unique<MainWindow>(settings_.Path()); // on the settings file the first one wrote
    form_->show();
    ReadArchive();
    {
        FileDialogAnswer answer(Q("второй.png"));
        QTest::mouseClick(Get<QPushButton>("btnSaveChart1"), Qt::LeftButton);
        EXPECT_EQ(answer.folder, folder);
    }
    EXPECT_TRUE(QFileInfo::exists(folder + Q("/второй.png")));
}

} // namespace
