#include "state/archive/ArchiveChartScene.h"

#include "Numbers.h"

#include <QCategoryAxis>
#include <QDateTimeAxis>
#include <QGraphicsItem>
#include <QGraphicsLayout>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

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

namespace {

constexpr qint64 kMinuteMsecs = 60 * 1000;
constexpr qint64 kLonePadding = 30 * kMinuteMsecs; // around an archive of a single moment
constexpr qreal kLoneMarkerRadius = 3.5;
constexpr qsizetype kPiecePoints = 32; // points of a line drawn at once

// The axis counts local time: a record's wall-clock time is placed at the same digits in local time.
QList<QPointF> RunPoints(const ChartRun &run, LocalWallClock &clock)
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

class ArchiveChartLines : public QGraphicsItem {
  public:
    ArchiveChartLines(QChart *chart, QDateTimeAxis *timeAxis, QValueAxis *valueAxis, QCategoryAxis *relayAxis)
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

void ArchiveChartLines::Decimate()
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

void ArchiveChartLines::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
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

ArchiveChartScene::ArchiveChartScene(const std::vector<ChartChannel> &channels, int timeTicks)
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
    lines_ = new ArchiveChartLines(chart_, timeAxis_, valueAxis_, relayAxis_);
    for (auto [axis, alignment] : {std::pair{seriesAxisX_, Qt::AlignBottom}, std::pair{seriesAxisY_, Qt::AlignLeft}}) {
        axis->setVisible(false);
        chart_->addAxis(axis, alignment);
    }

    const auto [first, last] = ChartTimeRange(channels);
    LocalWallClock clock(first, last);
    series_.resize(channels.size());
    std::vector<std::pair<QXYSeries *, QList<QPointF>>> runs;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        lines_->SetChannel(i, ChannelColor(i), channels[i].kind);
        for (const ChartRun &run : channels[i].runs) {
            QList<QPointF> points = RunPoints(run, clock);
            lines_->AddRun(i, points);
            runs.emplace_back(AddSeries(i, channels[i]), std::move(points));
        }
    }
    // The series hold the runs for their names, visibility and points; the lines item draws them. On
    // hidden axes of no extent their domain is empty, so Qt Charts lays out no geometry for points it
    // would not draw (it would stroke the outline of every run on each resize: megabytes a full
    // archive). The axes take the range of the first series attached, so they are emptied once all are
    // attached, and the points go in after.
    seriesAxisX_->setRange(0, 0);
    seriesAxisY_->setRange(0, 0);
    for (auto &[series, points] : runs)
        series->replace(points);

    // Without a record the axis would count from 1970: no dates rather than false ones.
    timeAxis_->setLabelsVisible(std::pair{first, last} != std::pair<qint64, qint64>{0, 0});
    fullRange_ = {clock.Msecs(first), clock.Msecs(last)};
    if (fullRange_.first == fullRange_.second)
        fullRange_ = {fullRange_.first - kLonePadding, fullRange_.second + kLonePadding};
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(fullRange_.first),
                        QDateTime::fromMSecsSinceEpoch(fullRange_.second));
    FitValueAxis(channels, std::vector<bool>(channels.size(), true));
}

QXYSeries *ArchiveChartScene::AddSeries(std::size_t channel, const ChartChannel &properties)
{
    auto *line = new QLineSeries;
    line->setName(properties.caption);
    QPen pen(ChannelColor(channel));
    pen.setWidthF(PenWidth(properties.kind));
    pen.setStyle(Qt::NoPen);
    line->setPen(pen);
    chart_->addSeries(line);
    line->attachAxis(seriesAxisX_);
    line->attachAxis(seriesAxisY_);
    series_[channel].push_back(line);
    return line;
}

void ArchiveChartScene::ShowChannels(const std::vector<ChartChannel> &channels,
                                     const std::vector<bool> &shown)
{
    for (std::size_t i = 0; i < series_.size(); ++i)
        for (QXYSeries *series : series_[i])
            series->setVisible(shown[i]);
    lines_->SetShown(shown);
    FitValueAxis(channels, shown);
}

void ArchiveChartScene::ShowLegend(const std::vector<bool> &shown)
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

void ArchiveChartScene::FitValueAxis(const std::vector<ChartChannel> &channels,
                                     const std::vector<bool> &shown)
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
