#include "state/archive/ArchChart.h"

#include "Numbers.h"
#include "SettingsKeys.h"
#include "widgets/FileFolders.h"
#include "widgets/Mnemonic.h"

#include <QCategoryAxis>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsItem>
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
#include <unordered_map>

namespace {

constexpr qint64 kMinuteMsecs = 60 * 1000;
constexpr qint64 kMinSpan = kMinuteMsecs;          // the narrowest zoom
constexpr qint64 kLonePadding = 30 * kMinuteMsecs; // around an archive of a single moment
constexpr double kZoomStep = 0.8;                  // the span after one wheel notch towards the chart
constexpr int kScreenTimeTicks = 4;
constexpr int kPictureTimeTicks = 7;
const QSize kPictureSize(1280, 720);
constexpr qreal kLoneMarkerRadius = 3.5;
constexpr qsizetype kPiecePoints = 32; // points of a line drawn at once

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
// Each conversion asks the time zone, and the channels share their records' times: each time is
// converted once.
class AxisClock {
  public:
    qint64 Msecs(qint64 wallMsecs)
    {
        const auto [known, added] = msecs_.try_emplace(wallMsecs, 0);
        if (added) {
            const QDateTime wall = QDateTime::fromMSecsSinceEpoch(wallMsecs, Qt::UTC);
            known->second = QDateTime(wall.date(), wall.time()).toMSecsSinceEpoch();
        }
        return known->second;
    }

  private:
    std::unordered_map<qint64, qint64> msecs_;
};

QList<QPointF> RunPoints(const ChartRun &run, AxisClock &clock)
{
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(run.size()));
    for (const ChartPoint &point : run)
        points.append(QPointF(static_cast<qreal>(clock.Msecs(point.time)), point.value));
    return points;
}

qreal PenWidth(ChartKind kind)
{
    return kind == ChartKind::Step ? 2.0 : 1.5;
}

} // namespace

// --- The lines as they are drawn. Qt Charts strokes every point of a series on each repaint, some 40 000
// for a full archive. The series keep the channels' points (names, visibility, points for whoever reads
// them) but draw nothing; this item draws, per pixel column of the plot, what it can show of them. ---

class ArchChartLines : public QGraphicsItem {
  public:
    ArchChartLines(QChart *chart, QDateTimeAxis *timeAxis, QValueAxis *valueAxis, QCategoryAxis *relayAxis)
        : QGraphicsItem(chart), chart_(chart), timeAxis_(timeAxis), valueAxis_(valueAxis),
          relayAxis_(relayAxis)
    {
        setZValue(50); // above the series, which draw nothing, and the grid
        const auto changed = [this] { Invalidate(); };
        QObject::connect(timeAxis, &QDateTimeAxis::rangeChanged, chart, changed);
        QObject::connect(valueAxis, &QValueAxis::rangeChanged, chart, changed);
        QObject::connect(chart, &QChart::plotAreaChanged, chart, changed);
    }

    void AddRun(std::size_t channel, const QList<QPointF> &points)
    {
        runs_.push_back({channel, points, {}});
        stale_ = true;
    }
    void SetChannel(std::size_t channel, const QColor &color, ChartKind kind)
    {
        if (channels_.size() <= channel)
            channels_.resize(channel + 1);
        channels_[channel] = {color, kind, true};
    }
    void SetShown(const std::vector<bool> &shown)
    {
        for (std::size_t i = 0; i < channels_.size() && i < shown.size(); ++i)
            channels_[i].shown = shown[i];
        update();
    }

    QRectF boundingRect() const override { return chart_->plotArea(); }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override;

  private:
    struct Channel {
        QColor color;
        ChartKind kind = ChartKind::Line;
        bool shown = true;
    };
    struct Run {
        std::size_t channel;
        QList<QPointF> points; // in the axes' units
        QPolygonF drawn;       // in the chart's pixels, for the plot and ranges of the last paint
    };

    void Invalidate()
    {
        prepareGeometryChange();
        stale_ = true;
        update();
    }
    // What the plot can show of each run at its present width and ranges, in pixels.
    void Decimate();

    QChart *chart_;
    QDateTimeAxis *timeAxis_;
    QValueAxis *valueAxis_;
    QCategoryAxis *relayAxis_;
    std::vector<Channel> channels_;
    std::vector<Run> runs_;
    bool stale_ = true;
};

void ArchChartLines::Decimate()
{
    const QRectF plot = chart_->plotArea();
    const auto first = static_cast<double>(timeAxis_->min().toMSecsSinceEpoch());
    const auto last = static_cast<double>(timeAxis_->max().toMSecsSinceEpoch());
    const double xScale = last > first ? plot.width() / (last - first) : 0;
    const int columns = static_cast<int>(std::ceil(plot.width()));
    for (Run &run : runs_) {
        const bool step = channels_[run.channel].kind == ChartKind::Step;
        const double low = step ? relayAxis_->min() : valueAxis_->min();
        const double high = step ? relayAxis_->max() : valueAxis_->max();
        const double yScale = high > low ? plot.height() / (high - low) : 0;
        run.drawn.clear();
        for (const QPointF &point : DecimateRun(run.points, first, last, columns))
            run.drawn.append(QPointF(plot.left() + (point.x() - first) * xScale,
                                     plot.bottom() - (point.y() - low) * yScale));
    }
    stale_ = false;
}

void ArchChartLines::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (stale_)
        Decimate();
    painter->save();
    painter->setClipRect(chart_->plotArea());
    for (const Run &run : runs_) {
        const Channel &channel = channels_[run.channel];
        if (!channel.shown || run.drawn.isEmpty())
            continue;
        if (run.points.size() == 1) { // a lone reading between gaps is still seen
            painter->setPen(Qt::NoPen);
            painter->setBrush(channel.color);
            painter->drawEllipse(run.drawn.front(), kLoneMarkerRadius, kLoneMarkerRadius);
            continue;
        }
        QPen pen(channel.color);
        pen.setWidthF(PenWidth(channel.kind));
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // In short pieces: the rasteriser's work grows with the edges a long outline has on each row.
        for (qsizetype start = 0; start + 1 < run.drawn.size(); start += kPiecePoints - 1)
            painter->drawPolyline(run.drawn.constData() + start,
                                  static_cast<int>(std::min(kPiecePoints, run.drawn.size() - start)));
    }
    painter->restore();
}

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
    void AddRun(const QList<QPointF> &points, std::size_t channel, const ChartChannel &properties);
    // The degrees axis over the lines that are switched on.
    void FitValueAxis(const std::vector<ChartChannel> &channels, const std::vector<bool> &shown);

    QChart *chart_ = new QChart;
    QDateTimeAxis *timeAxis_ = new QDateTimeAxis;
    QValueAxis *valueAxis_ = new QValueAxis;
    QCategoryAxis *relayAxis_ = new QCategoryAxis;
    ArchChartLines *lines_ = nullptr;              // owned by the chart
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
    relayAxis_->setRange(-0.25, 1.25);
    relayAxis_->setGridLineVisible(false);
    chart_->addAxis(relayAxis_, Qt::AlignRight);
    lines_ = new ArchChartLines(chart_, timeAxis_, valueAxis_, relayAxis_);

    AxisClock clock;
    series_.resize(channels.size());
    for (std::size_t i = 0; i < channels.size(); ++i) {
        lines_->SetChannel(i, ChannelColor(i), channels[i].kind);
        for (const ChartRun &run : channels[i].runs)
            AddRun(RunPoints(run, clock), i, channels[i]);
    }

    const auto [first, last] = ChartTimeRange(channels);
    // Without a record the axis would count from 1970: no dates rather than false ones.
    timeAxis_->setLabelsVisible(std::pair{first, last} != std::pair<qint64, qint64>{0, 0});
    fullRange_ = {clock.Msecs(first), clock.Msecs(last)};
    if (fullRange_.first == fullRange_.second)
        fullRange_ = {fullRange_.first - kLonePadding, fullRange_.second + kLonePadding};
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(fullRange_.first),
                        QDateTime::fromMSecsSinceEpoch(fullRange_.second));
    FitValueAxis(channels, std::vector<bool>(channels.size(), true));
}

void ArchChartScene::AddRun(const QList<QPointF> &points, std::size_t channel, const ChartChannel &properties)
{
    // The series holds the run for its name, visibility and points; the lines item draws it. A series
    // without axes keeps the domain of its own points, so a zoom or pan never recomputes its geometry.
    auto *line = new QLineSeries;
    line->setName(properties.caption);
    line->replace(points);
    QPen pen(ChannelColor(channel));
    pen.setWidthF(PenWidth(properties.kind));
    pen.setStyle(Qt::NoPen);
    line->setPen(pen);
    chart_->addSeries(line);
    series_[channel].push_back(line);
    lines_->AddRun(channel, points);
}

void ArchChartScene::ShowChannels(const std::vector<ChartChannel> &channels, const std::vector<bool> &shown)
{
    for (std::size_t i = 0; i < series_.size(); ++i)
        for (QXYSeries *series : series_[i])
            series->setVisible(shown[i]);
    lines_->SetShown(shown);
    FitValueAxis(channels, shown);
}

void ArchChartScene::ShowLegend(const std::vector<bool> &shown)
{
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->legend()->show();
    for (std::size_t i = 0; i < series_.size(); ++i)
        for (std::size_t r = 0; r < series_[i].size(); ++r)
            for (QLegendMarker *marker : chart_->legend()->markers(series_[i][r])) {
                marker->setVisible(shown[i] && r == 0);
                marker->setBrush(ChannelColor(i)); // the series' own pens draw nothing
                marker->setPen(QPen(ChannelColor(i)));
            }
}

void ArchChartScene::FitValueAxis(const std::vector<ChartChannel> &channels, const std::vector<bool> &shown)
{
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
    valueAxis_->setRange(std::floor(low) - 1, std::ceil(high) + 1);
    valueAxis_->applyNiceNumbers();
}

// --- The view: zoom and pan of the time axis. ---

ArchChartView::ArchChartView(QWidget *parent) : QChartView(parent)
{
    setRenderHint(QPainter::Antialiasing);
    setCursor(Qt::OpenHandCursor);
}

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

double ArchChartView::PlotFraction(double x) const
{
    const QRectF plot = chart()->plotArea();
    if (plot.width() <= 0)
        return 0.5;
    return std::clamp((mapToScene(QPoint(static_cast<int>(x), 0)).x() - plot.left()) / plot.width(), 0.0,
                      1.0);
}

void ArchChartView::SetTimeRange(qint64 first, qint64 span)
{
    if (!timeAxis_)
        return;
    span = std::clamp(span, std::min(kMinSpan, fullLast_ - fullFirst_), fullLast_ - fullFirst_);
    first = std::clamp(first, fullFirst_, fullLast_ - span);
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(first + span));
}

void ArchChartView::wheelEvent(QWheelEvent *event)
{
    const int notches = event->angleDelta().y();
    if (!timeAxis_ || notches == 0) {
        event->ignore();
        return;
    }
    // The moment under the pointer stays where it is.
    const auto [first, last] = TimeRange();
    const double fraction = PlotFraction(event->position().x());
    const double anchor = static_cast<double>(first) + fraction * static_cast<double>(last - first);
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
        const double shift = (event->position().x() - dragX_) / width * static_cast<double>(last - first);
        SetTimeRange(first - std::llround(shift), last - first);
    }
    dragX_ = event->position().x();
    event->accept();
}

void ArchChartView::mouseReleaseEvent(QMouseEvent *event)
{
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
    ShowFullRange();
    event->accept();
}

// --- The chart with its channel list and buttons. ---

ArchChart::ArchChart(QWidget *parent)
    : QWidget(parent), channelList_(new QListWidget(this)),
      btnSaveChart_(new QPushButton(WithMnemonic(QStringLiteral("Сохранить график…"), u'г'), this)),
      btnFullRange_(new QPushButton(WithMnemonic(QStringLiteral("Весь архив"), u'ь'), this))
{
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
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(2, 2, 2, 2);
    layout_->addLayout(side);
    channelList_->setMaximumWidth(btnSaveChart_->sizeHint().width());

    connect(channelList_, &QListWidget::itemChanged, this, &ArchChart::ChannelItemChanged);
    connect(btnSaveChart_, &QPushButton::clicked, this, &ArchChart::btnSaveChartClick);
    connect(btnFullRange_, &QPushButton::clicked, this, [this] { View()->ShowFullRange(); });
}

ArchChart::~ArchChart() = default;

ArchChartView *ArchChart::View()
{
    // A chart view makes a chart of its own at once, which costs the window's start: the view is made
    // when the chart is first shown or asked for.
    if (!view_) {
        view_ = new ArchChartView(this);
        view_->setObjectName(QStringLiteral("viewChart%1").arg(loop_ + 1));
        view_->setProperty("tag", loop_);
        view_->setAccessibleName(viewAccessibleName_);
        layout_->insertWidget(0, view_, 1);
        if (isVisible())
            view_->show();
    }
    return view_;
}

void ArchChart::SetViewAccessibleName(const QString &name)
{
    viewAccessibleName_ = name;
    if (view_)
        view_->setAccessibleName(name);
}

QChart *ArchChart::Chart()
{
    return View()->chart();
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

void ArchChart::ShowChannels()
{
    const QSignalBlocker quiet(channelList_);
    channelList_->clear();
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        QPixmap swatch(12, 12);
        swatch.fill(ChannelColor(i));
        auto *item = new QListWidgetItem(QIcon(swatch), channels_[i].caption, channelList_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    const bool drawn = ChartTimeRange(channels_) != std::pair<qint64, qint64>{0, 0};
    btnSaveChart_->setEnabled(drawn);
    btnFullRange_->setEnabled(drawn);

    // A chart is costly to make: a page that is not shown makes it when it is.
    sceneStale_ = true;
    if (isVisible())
        BuildScene();
}

void ArchChart::BuildScene()
{
    auto scene = std::make_unique<ArchChartScene>(channels_, kScreenTimeTicks);
    scene->ShowChannels(channels_, ChannelsShown());
    View()->SetChart(scene->Chart(), scene->TimeAxis());
    View()->SetFullRange(scene->FullRange().first, scene->FullRange().second);
    scene_ = std::move(scene);
    sceneStale_ = false;
}

void ArchChart::showEvent(QShowEvent *event)
{
    if (sceneStale_)
        BuildScene();
    QWidget::showEvent(event);
}

std::vector<bool> ArchChart::ChannelsShown() const
{
    std::vector<bool> shown;
    for (int row = 0; row < channelList_->count(); ++row)
        shown.push_back(channelList_->item(row)->checkState() == Qt::Checked);
    return shown;
}

void ArchChart::ChannelItemChanged(QListWidgetItem *)
{
    if (scene_ && !sceneStale_)
        scene_->ShowChannels(channels_, ChannelsShown());
}

FileOutcome ArchChart::SaveImage(const QString &path)
{
    if (sceneStale_)
        BuildScene(); // the range shown is the view's

    // The picture is drawn anew at a size of its own, so it does not depend on the page's size.
    ArchChartScene scene(channels_, kPictureTimeTicks);
    scene.ShowChannels(channels_, ChannelsShown());
    scene.ShowLegend(ChannelsShown());
    scene.Chart()->setTitle(QStringLiteral("Архив контура %1").arg(loop_ + 1));
    const auto [first, last] = View()->TimeRange();
    scene.TimeAxis()->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(last));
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
    const QString folder = RememberedFolder(settings_, kChartFolderKey, QStandardPaths::PicturesLocation);
    const QString name = QStringLiteral("KM3040-loop%1-chart-%2.png")
                             .arg(loop_ + 1)
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss")));
    QFileDialog dialog(this, QStringLiteral("Сохранить график"), QDir(folder).filePath(name),
                       QStringLiteral("Рисунок PNG (*.png)"));
    dialog.setObjectName(QStringLiteral("ChartDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString path = dialog.selectedFiles().constFirst();
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".png");
    const FileOutcome outcome = SaveImage(path);
    if (outcome)
        RememberFolder(settings_, kChartFolderKey, path);
    else
        QMessageBox::warning(this, QStringLiteral("Сохранить график"),
                             QStringLiteral("График не сохранен: %1").arg(outcome.error));
}
