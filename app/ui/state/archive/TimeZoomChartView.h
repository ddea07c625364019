// A chart view whose time axis the mouse wheel zooms around the pointer and a drag pans, within the
// range of the data; a double click shows all of it again.
#pragma once

#include <QChartView>
#include <utility>

class QDateTimeAxis;

// The time axis of a chart, zoomed by the wheel and panned by a drag within the range of the data.
class TimeZoomChartView : public QChartView {
    Q_OBJECT

  public:
    explicit TimeZoomChartView(QWidget *parent = nullptr);

    // Shows a chart whose time axis the view zooms and pans; the view takes the chart.
    void SetChart(QChart *chart, QDateTimeAxis *timeAxis);

    // The range the axis may show, in the axis's milliseconds; the axis is set to all of it.
    void SetFullRange(qint64 first, qint64 last);
    void ShowFullRange();
    std::pair<qint64, qint64> TimeRange() const;

  protected:
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

  private:
    // Where x lies across the plot area, 0 at its left edge and 1 at its right.
    double PlotFraction(double x) const;
    void SetTimeRange(qint64 first, qint64 span);

    QDateTimeAxis *timeAxis_ = nullptr;
    qint64 fullFirst_ = 0;
    qint64 fullLast_ = 0;
    bool dragging_ = false;
    double dragX_ = 0;
};
