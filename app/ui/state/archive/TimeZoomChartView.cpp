/*
 * Turns wheel and mouse input into new ranges for the chart's time axis. The handlers read the
 * range shown from the axis, compute a new start and span, and pass both to SetTimeRange, which
 * keeps them within the full range. Without an axis a range change does nothing, so SetChart has
 * to come before SetFullRange for the data's range to appear.
 */
#include "state/archive/TimeZoomChartView.h"

#include <QDateTime>
#include <QDateTimeAxis>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr qint64 kMinSpan = 60 * 1000; // the narrowest zoom: a minute
constexpr double kZoomStep = 0.8;      // the span after one wheel notch towards the chart

} // namespace

TimeZoomChartView::TimeZoomChartView(QWidget *parent) : QChartView(parent)
{
    setRenderHint(QPainter::Antialiasing);
    setCursor(Qt::OpenHandCursor);
}

void TimeZoomChartView::SetChart(QChart *chart, QDateTimeAxis *timeAxis)
{
    QChart *old = QChartView::chart();
    setChart(chart);
    delete old; // the view gives up the chart it showed
    timeAxis_ = timeAxis;
}

void TimeZoomChartView::SetFullRange(qint64 first, qint64 last)
{
    fullFirst_ = first;
    // Data that covers less than a minute, even a single moment, still gets a range one minute
    // wide.
    fullLast_ = std::max(last, first + kMinSpan);
    ShowFullRange();
}

void TimeZoomChartView::ShowFullRange()
{
    SetTimeRange(fullFirst_, fullLast_ - fullFirst_);
}

std::pair<qint64, qint64> TimeZoomChartView::TimeRange() const
{
    if (!timeAxis_)
        return {0, 0};
    return {timeAxis_->min().toMSecsSinceEpoch(), timeAxis_->max().toMSecsSinceEpoch()};
}

double TimeZoomChartView::PlotFraction(double x) const
{
    const QRectF plot = chart()->plotArea();
    // Before the plot has a width, the middle stands in, which also avoids a division by zero.
    if (plot.width() <= 0)
        return 0.5;
    return std::clamp((mapToScene(QPoint(static_cast<int>(x), 0)).x() - plot.left()) / plot.width(), 0.0,
                      1.0);
}

void TimeZoomChartView::SetTimeRange(qint64 first, qint64 span)
{
    if (!timeAxis_)
        return;
    // The span is limited first, because the latest allowed start depends on it. The lower limit
    // gives way when the full range is under a minute, as before SetFullRange, since std::clamp
    // needs its low bound no greater than its high one.
    span = std::clamp(span, std::min(kMinSpan, fullLast_ - fullFirst_), fullLast_ - fullFirst_);
    first = std::clamp(first, fullFirst_, fullLast_ - span);
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(first + span));
}

void TimeZoomChartView::wheelEvent(QWheelEvent *event)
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
    // One notch is 120 units of angle. With 100 minutes shown and the pointer a quarter of the way
    // across, one notch leaves 80 minutes and moves the start 5 minutes later, so minute 25 stays
    // under the pointer.
    const double span = static_cast<double>(last - first) * std::pow(kZoomStep, notches / 120.0);
    SetTimeRange(std::llround(anchor - fraction * span), std::llround(span));
    event->accept();
}

void TimeZoomChartView::mousePressEvent(QMouseEvent *event)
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

void TimeZoomChartView::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging_) {
        QChartView::mouseMoveEvent(event);
        return;
    }
    const double width = chart()->plotArea().width();
    const auto [first, last] = TimeRange();
    if (width > 0) {
        const double shift = (event->position().x() - dragX_) / width * static_cast<double>(last - first);
        // The span is passed unchanged, so a drag past either end stops there instead of narrowing
        // the view.
        SetTimeRange(first - std::llround(shift), last - first);
    }
    // The next shift is measured from here, because the range has already moved by this one.
    dragX_ = event->position().x();
    event->accept();
}

void TimeZoomChartView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!dragging_ || event->button() != Qt::LeftButton) {
        QChartView::mouseReleaseEvent(event);
        return;
    }
    dragging_ = false;
    setCursor(Qt::OpenHandCursor);
    event->accept();
}

void TimeZoomChartView::mouseDoubleClickEvent(QMouseEvent *event)
{
    ShowFullRange();
    event->accept();
}
