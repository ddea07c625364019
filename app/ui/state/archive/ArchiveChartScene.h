// The chart of a set of archive channels as Qt Charts draws it: the time axis below, degrees on the
// left, the relays' off and on on the right; a series a run, so gaps stay empty. The archive chart
// shows one on the page and draws another at a size of its own for a picture.
#pragma once

#include "ArchiveChart.h"

#include <QCategoryAxis>
#include <QChart>
#include <QColor>
#include <QDateTimeAxis>
#include <QList>
#include <QPointF>
#include <QValueAxis>
#include <utility>
#include <vector>

class ArchiveChartLines;
class QXYSeries;

// The colour of a channel, in the chart and beside its caption in the channel list.
QColor ChannelColor(std::size_t channel);

class ArchiveChartScene {
  public:
    ArchiveChartScene(const std::vector<ChartChannel> &channels, int timeTicks);

    QChart *Chart() const { return chart_; }
    QDateTimeAxis *TimeAxis() const { return timeAxis_; }
    std::pair<qint64, qint64> FullRange() const { return fullRange_; }
    void ShowChannels(const std::vector<ChartChannel> &channels, const std::vector<bool> &shown);
    // A legend of one entry a channel switched on, for a picture without the channel list.
    void ShowLegend(const std::vector<bool> &shown);

  private:
    // An empty series of the channel's run on the series' axes; the caller gives it its points.
    QXYSeries *AddSeries(std::size_t channel, const ChartChannel &properties);
    // The degrees axis over the lines that are switched on.
    void FitValueAxis(const std::vector<ChartChannel> &channels, const std::vector<bool> &shown);

    QChart *chart_ = new QChart;
    QDateTimeAxis *timeAxis_ = new QDateTimeAxis;
    QValueAxis *valueAxis_ = new QValueAxis;
    QCategoryAxis *relayAxis_ = new QCategoryAxis;
    QValueAxis *seriesAxisX_ = new QValueAxis; // the series' own, hidden (see the constructor)
    QValueAxis *seriesAxisY_ = new QValueAxis;
    ArchiveChartLines *lines_ = nullptr;           // owned by the chart
    std::vector<std::vector<QXYSeries *>> series_; // per channel
    std::pair<qint64, qint64> fullRange_;
};
