/*
 * Draws an archive table as lines over time, with zoom, pan, a check mark per channel and saving
 * as a picture. The table becomes channels of runs; a scene builds the chart, axes and series from
 * them, and the view takes over the chart and limits zoom and pan to the scene's full range. The
 * scene keeps plain pointers into that chart, so both are replaced together whenever the data
 * changes. Check marks reach the series through the scene, which also refits the degrees axis.
 * Saving builds a second scene from the same channels with the marks and time range now on screen.
 */
#include "ArchChart.h"

#include "Numbers.h"

#include <QCategoryAxis>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

constexpr qint64 kMinuteMsecs = 60 * 1000;
constexpr qint64 kMinSpan = kMinuteMsecs;          // the narrowest zoom
constexpr qint64 kLonePadding = 30 * kMinuteMsecs; // around an archive of a single moment
constexpr double kZoomStep = 0.8;                  // the span after one wheel notch towards the chart
constexpr int kScreenTimeTicks = 4;
constexpr int kPictureTimeTicks = 7;
const QSize kPictureSize(1280, 720);

// Used for both the lines and the swatches of the channel list, so the two match. There are 11
// colours; channel 11, counted from 0, starts again with the first.
QColor ChannelColor(std::size_t channel)
{
    static const QColor colors[] = {
        QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
        QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
        QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf), QColor(0xbc, 0xbd, 0x22),
        QColor(0x33, 0x33, 0x33), QColor(0x7f, 0x7f, 0x7f),
    };
    return colors[channel % std::size(colors)];
}

// The axis counts local time: a record's wall-clock time is placed at the same digits in local time.
qint64 AxisMsecs(qint64 wallMsecs)
{
    // The input holds the wall clock's digits as if they were UTC. In a UTC+3 zone a record of
    // 12:00 becomes the instant 09:00 UTC, which the axis, counting in local time, labels 12:00
    // again.
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(wallMsecs, Qt::UTC);
    return QDateTime(wall.date(), wall.time()).toMSecsSinceEpoch();
}

QList<QPointF> RunPoints(const ChartRun &run)
{
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(run.size()));
    for (const ChartPoint &point : run)
        points.append(QPointF(static_cast<qreal>(AxisMsecs(point.time)), point.value));
    return points;
}

} // namespace

// --- The chart of a set of channels: the time axis below, degrees on the left, the relays' off and on
// on the right; a series a run, so gaps stay empty. ---

class ArchChartScene {
  public:
    ArchChartScene(const std::vector<ChartChannel> &channels, int timeTicks);

    QChart *Chart() const { return chart_; }
    QDateTimeAxis *TimeAxis() const { return timeAxis_; }
    std::pair<qint64, qint64> FullRange() const { return fullRange_; }
    void ShowChannels(const std::vector<ChartChannel> &channels, const std::vector<bool> &shown);
    // A legend of one entry a channel switched on, for a picture without the channel list.
    void ShowLegend(const std::vector<bool> &shown);

  private:
    void AddRun(const ChartRun &run, const ChartChannel &channel, const QColor &color,
                std::vector<QXYSeries *> &series);
    // The degrees axis over the lines that are switched on.
    void FitValueAxis(const std::vector<ChartChannel> &channels, const std::vector<bool> &shown);

    // The scene never deletes these: the chart takes over the axes when they are added, and the
    // view that is given the chart owns it.
    QChart *chart_ = new QChart;
    QDateTimeAxis *timeAxis_ = new QDateTimeAxis;
    QValueAxis *valueAxis_ = new QValueAxis;
    QCategoryAxis *relayAxis_ = new QCategoryAxis;
    // The inner index is the run's place in the channel, the outer one the channel's place in the
    // vector given to the constructor.
    std::vector<std::vector<QXYSeries *>> series_; // per channel
    std::pair<qint64, qint64> fullRange_;
};

ArchChartScene::ArchChartScene(const std::vector<ChartChannel> &channels, int timeTicks)
{
    chart_->legend()->hide(); // the channel list is the legend
    chart_->setLocalizeNumbers(true);
    chart_->setLocale(QLocale());
    chart_->setMargins(QMargins(2, 2, 2, 2));
    chart_->layout()->setContentsMargins(0, 0, 0, 0);
    chart_->setBackgroundRoundness(0);

    // Date above time: the labels stay short enough for the page.
    timeAxis_->setFormat(ShortDateFormat() + QStringLiteral("<br>") + TimeFormat(QLocale::ShortFormat));
    timeAxis_->setTickCount(timeTicks);
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    valueAxis_->setLabelFormat(QStringLiteral("%.0f"));
    valueAxis_->setTitleText(QStringLiteral("°C"));
    chart_->addAxis(valueAxis_, Qt::AlignLeft);
    relayAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    relayAxis_->setStartValue(-0.25);
    relayAxis_->append(QStringLiteral("Выкл"), 0);
    relayAxis_->append(QStringLiteral("Вкл"), 1);
    // A quarter beyond both states keeps the lines at 0 and 1 off the edges of the plot.
    relayAxis_->setRange(-0.25, 1.25);
    relayAxis_->setGridLineVisible(false);
    chart_->addAxis(relayAxis_, Qt::AlignRight);

    // The axes are in the chart by now, as they must be before AddRun can attach a series to them.
    series_.resize(channels.size());
    for (std::size_t i = 0; i < channels.size(); ++i)
        for (const ChartRun &run : channels[i].runs)
            AddRun(run, channels[i], ChannelColor(i), series_[i]);

    const auto [first, last] = ChartTimeRange(channels);
    // Without a record the axis would count from 1970: no dates rather than false ones.
    timeAxis_->setLabelsVisible(std::pair{first, last} != std::pair<qint64, qint64>{0, 0});
    fullRange_ = {AxisMsecs(first), AxisMsecs(last)};
    // A single moment would give the axis no width: a lone record at 12:00 is shown from 11:30 to
    // 12:30. A chart without records takes this way too, with its labels hidden.
    if (fullRange_.first == fullRange_.second)
        fullRange_ = {fullRange_.first - kLonePadding, fullRange_.second + kLonePadding};
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(fullRange_.first),
                        QDateTime::fromMSecsSinceEpoch(fullRange_.second));
    FitValueAxis(channels, std::vector<bool>(channels.size(), true));
}

void ArchChartScene::AddRun(const ChartRun &run, const ChartChannel &channel, const QColor &color,
                            std::vector<QXYSeries *> &series)
{
    auto *line = new QLineSeries;
    line->setName(channel.caption);
    line->replace(RunPoints(run));
    QPen pen(color);
    pen.setWidthF(channel.kind == ChartKind::Step ? 2.0 : 1.5);
    line->setPen(pen);
    line->setPointsVisible(run.size() == 1); // a lone reading between gaps is still seen
    // The series has to be in the chart before an axis can be attached to it; the chart owns it
    // from here on.
    chart_->addSeries(line);
    line->attachAxis(timeAxis_);
    // Relay states are drawn against the off/on axis, so their 0 and 1 do not mix with degrees.
    line->attachAxis(channel.kind == ChartKind::Step ? static_cast<QAbstractAxis *>(relayAxis_) : valueAxis_);
    series.push_back(line);
}

// Expects the channels the scene was built from and one flag for each, since both are indexed by
// the scene's channel numbers. The degrees axis is fitted again so that a hidden line no longer
// stretches it.
void ArchChartScene::ShowChannels(const std::vector<ChartChannel> &channels, const std::vector<bool> &shown)
{
    for (std::size_t i = 0; i < series_.size(); ++i)
        for (QXYSeries *series : series_[i])
            series->setVisible(shown[i]);
    FitValueAxis(channels, shown);
}

void ArchChartScene::ShowLegend(const std::vector<bool> &shown)
{
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->legend()->show();
    // The legend has a marker for each series, and a channel has a series for each run. Only the
    // first run's marker is kept, so a channel with three runs has one entry.
    for (std::size_t i = 0; i < series_.size(); ++i)
        for (std::size_t r = 0; r < series_[i].size(); ++r)
            for (QLegendMarker *marker : chart_->legend()->markers(series_[i][r]))
                marker->setVisible(shown[i] && r == 0);
}

void ArchChartScene::FitValueAxis(const std::vector<ChartChannel> &channels, const std::vector<bool> &shown)
{
    // The limits start the wrong way round, so the first point sets both; if they are still
    // crossed after the loop, no line had a point.
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    for (std::size_t i = 0; i < channels.size(); ++i) {
        if (channels[i].kind != ChartKind::Line || !shown[i])
            continue;
        for (const ChartRun &run : channels[i].runs)
            for (const ChartPoint &point : run) {
                low = std::min(low, point.value);
                high = std::max(high, point.value);
            }
    }
    if (low > high) {
        low = 0; // nothing to show: a plain range of room temperatures
        high = 30;
    }
    // Readings from 18.4 to 21.2 give 17 to 23, and a flat line at 20 gives 19 to 21, so the axis
    // never has zero height. The next call may then widen the range to round tick values.
    valueAxis_->setRange(std::floor(low) - 1, std::ceil(high) + 1);
    valueAxis_->applyNiceNumbers();
}

// --- The view: zoom and pan of the time axis. ---

ArchChartView::ArchChartView(QWidget *parent) : QChartView(parent)
{
    setRenderHint(QPainter::Antialiasing);
    setCursor(Qt::OpenHandCursor);
}

// Takes ownership of the chart, which must not be the one already shown, as that one is deleted.
// The old time axis goes with its chart, so timeAxis_ has to change here too.
void ArchChartView::SetChart(QChart *chart, QDateTimeAxis *timeAxis)
{
    QChart *old = QChartView::chart();
    setChart(chart);
    delete old; // the view gives up the chart it showed
    timeAxis_ = timeAxis;
}

void ArchChartView::SetFullRange(qint64 first, qint64 last)
{
    fullFirst_ = first;
    // An archive shorter than a minute is widened at its end: 20 seconds of records get a full
    // range of 60.
    fullLast_ = std::max(last, first + kMinSpan);
    ShowFullRange();
}

void ArchChartView::ShowFullRange()
{
    SetTimeRange(fullFirst_, fullLast_ - fullFirst_);
}

std::pair<qint64, qint64> ArchChartView::TimeRange() const
{
    if (!timeAxis_)
        return {0, 0};
    return {timeAxis_->min().toMSecsSinceEpoch(), timeAxis_->max().toMSecsSinceEpoch()};
}

// Turns a horizontal position in the view into a share of the plot's width. With the plot starting
// at 50 and 400 wide, 150 gives 0.25. Positions over the labels count as the nearer edge, and a
// plot without width gives the middle.
double ArchChartView::PlotFraction(double x) const
{
    const QRectF plot = chart()->plotArea();
    if (plot.width() <= 0)
        return 0.5;
    return std::clamp((mapToScene(QPoint(static_cast<int>(x), 0)).x() - plot.left()) / plot.width(), 0.0,
                      1.0);
}

// Every zoom and pan ends here, so callers may ask for a range that is too wide, too narrow or
// outside the archive.
void ArchChartView::SetTimeRange(qint64 first, qint64 span)
{
    if (!timeAxis_)
        return;
    // The inner minimum keeps the lower bound from exceeding the upper one, which std::clamp
    // requires, when the full range is under a minute.
    span = std::clamp(span, std::min(kMinSpan, fullLast_ - fullFirst_), fullLast_ - fullFirst_);
    // Needs the span already limited, or the upper bound could fall below the lower. In an archive
    // of 100 minutes, a request for 20 minutes from minute 90 shows 80 to 100.
    first = std::clamp(first, fullFirst_, fullLast_ - span);
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(first + span));
}

void ArchChartView::wheelEvent(QWheelEvent *event)
{
    const int notches = event->angleDelta().y();
    // A purely sideways wheel movement has no vertical part and is left to the parent widget.
    if (!timeAxis_ || notches == 0) {
        event->ignore();
        return;
    }
    // The moment under the pointer stays where it is.
    const auto [first, last] = TimeRange();
    const double fraction = PlotFraction(event->position().x());
    const double anchor = static_cast<double>(first) + fraction * static_cast<double>(last - first);
    // A usual wheel notch is 120 units: forward multiplies the span by 0.8, backward by 1.25, and
    // finer wheels give steps in between. With 100 minutes shown and the pointer at a quarter, the
    // anchor is minute 25; the new span of 80 starts at 25 - 20 = 5, which leaves minute 25 at a
    // quarter. At the archive's ends the limits of SetTimeRange win over the anchor.
    const double span = static_cast<double>(last - first) * std::pow(kZoomStep, notches / 120.0);
    SetTimeRange(std::llround(anchor - fraction * span), std::llround(span));
    event->accept();
}

void ArchChartView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QChartView::mousePressEvent(event);
        return;
    }
    dragging_ = true;
    dragX_ = event->position().x();
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void ArchChartView::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging_) {
        QChartView::mouseMoveEvent(event);
        return;
    }
    const double width = chart()->plotArea().width();
    const auto [first, last] = TimeRange();
    if (width > 0) {
        // The chart follows the hand, so dragging right shows earlier times: 100 pixels on a plot
        // 400 wide showing 40 minutes move the range back by 10.
        const double shift = (event->position().x() - dragX_) / width * static_cast<double>(last - first);
        SetTimeRange(first - std::llround(shift), last - first);
    }
    // Each move counts from the previous one, because the range is read anew each time. After
    // pushing against an end of the archive, turning back therefore moves the chart at once.
    dragX_ = event->position().x();
    event->accept();
}

void ArchChartView::mouseReleaseEvent(QMouseEvent *event)
{
    // Another button let go during a drag does not end it.
    if (!dragging_ || event->button() != Qt::LeftButton) {
        QChartView::mouseReleaseEvent(event);
        return;
    }
    dragging_ = false;
    setCursor(Qt::OpenHandCursor);
    event->accept();
}

void ArchChartView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt delivers the second press of a double click here instead of to mousePressEvent, so it
    // starts no drag.
    ShowFullRange();
    event->accept();
}

// --- The chart with its channel list and buttons. ---

ArchChart::ArchChart(QWidget *parent)
    : QWidget(parent), view_(new ArchChartView(this)), channelList_(new QListWidget(this)),
      btnSaveChart_(new QPushButton(QStringLiteral("Сохранить график…"), this)),
      btnFullRange_(new QPushButton(QStringLiteral("Весь архив"), this))
{
    view_->setObjectName(QStringLiteral("viewChart"));
    view_->setAccessibleName(QStringLiteral("График архива"));
    channelList_->setObjectName(QStringLiteral("lstChartChannels"));
    channelList_->setAccessibleName(QStringLiteral("Каналы графика"));
    channelList_->setToolTip(QStringLiteral("Флажок показывает канал на графике"));
    btnSaveChart_->setObjectName(QStringLiteral("btnSaveChart"));
    btnFullRange_->setObjectName(QStringLiteral("btnChartFullRange"));
    btnFullRange_->setToolTip(QStringLiteral("Колесо мыши меняет масштаб времени, перетаскивание сдвигает"));

    auto *side = new QVBoxLayout;
    side->addWidget(channelList_, 1);
    side->addWidget(btnFullRange_);
    side->addWidget(btnSaveChart_);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(view_, 1);
    layout->addLayout(side);
    // The list takes no more width than the save button needs for its text, which leaves the rest
    // to the chart.
    channelList_->setMaximumWidth(btnSaveChart_->sizeHint().width());

    connect(channelList_, &QListWidget::itemChanged, this, &ArchChart::ChannelItemChanged);
    connect(btnSaveChart_, &QPushButton::clicked, this, &ArchChart::btnSaveChartClick);
    connect(btnFullRange_, &QPushButton::clicked, view_, &ArchChartView::ShowFullRange);
    // Builds an empty scene, so scene_ and the view's chart exist before a signal can ask for
    // them.
    Clear();
}

// Defined here because destroying scene_ needs the complete ArchChartScene, a type known only in
// this file.
ArchChart::~ArchChart() = default;

QChart *ArchChart::Chart() const
{
    return view_->chart();
}

void ArchChart::ShowTable(const ArchTable &table)
{
    channels_ = BuildArchiveChart(table);
    ShowChannels();
}

void ArchChart::Clear()
{
    channels_.clear();
    ShowChannels();
}

// Rebuilds everything from channels_: the zoom returns to the full range and all channels are
// checked again.
void ArchChart::ShowChannels()
{
    auto scene = std::make_unique<ArchChartScene>(channels_, kScreenTimeTicks);
    // This deletes the old chart while scene_ still points into it; nothing may use scene_ until
    // it is replaced below.
    view_->SetChart(scene->Chart(), scene->TimeAxis());
    view_->SetFullRange(scene->FullRange().first, scene->FullRange().second);
    scene_ = std::move(scene);

    // Filling the list would otherwise emit itemChanged. ChannelItemChanged would then run with a
    // list still shorter than the channels and index past the end of its flags.
    const QSignalBlocker quiet(channelList_);
    channelList_->clear();
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        QPixmap swatch(12, 12);
        swatch.fill(ChannelColor(i));
        auto *item = new QListWidgetItem(QIcon(swatch), channels_[i].caption, channelList_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    // A range of {0, 0} stands for no records, so there is nothing to save or zoom.
    const bool drawn = ChartTimeRange(channels_) != std::pair<qint64, qint64>{0, 0};
    btnSaveChart_->setEnabled(drawn);
    btnFullRange_->setEnabled(drawn);
}

// Rows are in channel order, so the result can be indexed by channel number.
std::vector<bool> ArchChart::ChannelsShown() const
{
    std::vector<bool> shown;
    for (int row = 0; row < channelList_->count(); ++row)
        shown.push_back(channelList_->item(row)->checkState() == Qt::Checked);
    return shown;
}

void ArchChart::ChannelItemChanged(QListWidgetItem *)
{
    scene_->ShowChannels(channels_, ChannelsShown());
}

FileOutcome ArchChart::SaveImage(const QString &path) const
{
    // The picture is drawn anew at a size of its own, so it does not depend on the page's size.
    ArchChartScene scene(channels_, kPictureTimeTicks);
    scene.ShowChannels(channels_, ChannelsShown());
    scene.ShowLegend(ChannelsShown());
    scene.Chart()->setTitle(QStringLiteral("Архив контура %1").arg(loop_ + 1));
    // The picture shows the part of the archive now zoomed to, not the whole of it.
    const auto [first, last] = view_->TimeRange();
    scene.TimeAxis()->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(last));
    // Takes over the chart and deletes it on leaving. The scene outlives it by a moment but does
    // not touch its pointers again.
    QChartView picture(scene.Chart());
    picture.setRenderHint(QPainter::Antialiasing);
    picture.resize(kPictureSize);
    const QImage image = picture.grab().toImage();

    QImageWriter writer(path, "png");
    if (!writer.write(image))
        return FileOutcome::Failed(writer.errorString());
    return FileOutcome::Done();
}

void ArchChart::btnSaveChartClick()
{
    if (saveFolder_.isEmpty())
        saveFolder_ = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString name = QStringLiteral("KM3040-loop%1-chart-%2.png")
                             .arg(loop_ + 1)
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss")));
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить график"),
                                                saveFolder_ + QLatin1Char('/') + name,
                                                QStringLiteral("Рисунок PNG (*.png)"));
    if (path.isEmpty())
        return;
    // A name typed as "chart" becomes "chart.png"; one with an ending keeps it, though SaveImage
    // writes PNG data either way.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".png");
    // Remembered before the saving, so the next dialog opens in this folder even if the writing
    // fails.
    saveFolder_ = QFileInfo(path).absolutePath();
    const FileOutcome outcome = SaveImage(path);
    if (!outcome)
        QMessageBox::warning(this, QStringLiteral("Сохранить график"),
                             QStringLiteral("График не сохранен: %1").arg(outcome.error));
}
