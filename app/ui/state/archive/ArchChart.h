// The chart of a loop's data archive on its state page: the temperature channels as lines, the relays
// as steps, gaps where the table shows a marker. Channels are switched on and off in a list of their
// captions (which is also the legend); the mouse wheel zooms the time axis around the pointer, a drag
// pans it, a double click or "Весь архив" shows the whole archive again; "Сохранить график…" writes a
// PNG picture.
#pragma once

#include "ArchiveChart.h"
#include "XlsxFile.h" // FileOutcome

#include <QChartView>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

class ArchChartScene;
class QDateTimeAxis;
class QListWidget;
class IniFile;
class QHBoxLayout;
class QListWidgetItem;
class QPushButton;

// The time axis of a chart, zoomed by the wheel and panned by a drag within the range of the data.
class ArchChartView : public QChartView {
    Q_OBJECT

  public:
    explicit ArchChartView(QWidget *parent = nullptr);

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

class ArchChart : public QWidget {
    Q_OBJECT

  public:
    explicit ArchChart(QWidget *parent = nullptr);
    ~ArchChart() override;

    // The loop whose archive the chart shows (index 0..2): it names the saved picture.
    void SetLoop(int loop) { loop_ = loop; }
    // Draws the table built last for the loop.
    void ShowTable(const ArchTable &table);
    // No channels, no series.
    void Clear();
    // Writes the chart as a PNG picture: the channels switched on, over the time range shown.
    FileOutcome SaveImage(const QString &path);

    // The settings file that keeps the folder of the last picture saved (none: not kept).
    void SetSettings(IniFile *settings) { settings_ = settings; }
    // The accessible name of the chart's view.
    void SetViewAccessibleName(const QString &name);

    // The view, made on first use.
    ArchChartView *View();
    QChart *Chart();

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void ShowChannels();
    void BuildScene();
    void ChannelItemChanged(QListWidgetItem *item);
    std::vector<bool> ChannelsShown() const;
    void btnSaveChartClick();

    std::vector<ChartChannel> channels_;
    std::unique_ptr<ArchChartScene> scene_; // what the view draws
    bool sceneStale_ = true;                // the channels changed while the chart was not shown
    ArchChartView *view_ = nullptr;         // made when the chart is first shown
    QHBoxLayout *layout_ = nullptr;
    QString viewAccessibleName_ = QStringLiteral("График архива");
    IniFile *settings_ = nullptr;
    QListWidget *channelList_;
    QPushButton *btnSaveChart_;
    QPushButton *btnFullRange_;
    int loop_ = 0;
};
