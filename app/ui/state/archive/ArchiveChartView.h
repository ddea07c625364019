// The chart of a loop's data archive on its state page: the temperature channels as lines, the relays
// as steps, gaps where the table shows a marker. Channels are switched on and off in a list of their
// captions (which is also the legend); the mouse wheel zooms the time axis around the pointer, a drag
// pans it, a double click or "Весь архив" shows the whole archive again; "Сохранить график…" writes a
// PNG picture.
#pragma once

#include "ArchiveChart.h"
#include "XlsxFile.h" // FileOutcome
#include "state/archive/TimeZoomChartView.h"

#include <QWidget>
#include <memory>
#include <vector>

class ArchiveChartScene;
class QChart;
class QListWidget;
class IniFile;
class QHBoxLayout;
class QListWidgetItem;
class QPushButton;

class ArchiveChartView : public QWidget {
    Q_OBJECT

  public:
    explicit ArchiveChartView(QWidget *parent = nullptr);
    ~ArchiveChartView() override;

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
    TimeZoomChartView *View();
    QChart *Chart();

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void ShowChannels();
    void BuildScene();
    void ChannelItemChanged(QListWidgetItem *item);
    std::vector<bool> ChannelsShown() const;
    void AskAndSaveImage();

    std::vector<ChartChannel> channels_;
    std::unique_ptr<ArchiveChartScene> scene_; // what the view draws
    bool sceneStale_ = true;                   // the channels changed while the chart was not shown
    TimeZoomChartView *view_ = nullptr;        // made when the chart is first shown
    QHBoxLayout *layout_ = nullptr;
    QString viewAccessibleName_ = QStringLiteral("График архива");
    IniFile *settings_ = nullptr;
    QListWidget *channelList_;
    QPushButton *saveButton_;
    QPushButton *fullRangeButton_;
    int loop_ = 0;
};
