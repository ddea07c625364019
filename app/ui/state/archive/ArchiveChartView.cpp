/*
 * Turns an archive table into channels, lists them with check boxes and gives a zoomable view a
 * scene built from them. New channels only mark the scene stale: it is built at once if the widget
 * is visible, otherwise at the next show or when a picture is saved. List rows and channels share
 * one order, which is what ties a check box to its line. Saving draws a second, temporary scene
 * and takes the time range and the check marks from the screen.
 */
#include "state/archive/ArchiveChartView.h"

#include "SettingsKeys.h"
#include "state/archive/ArchiveChartScene.h"
#include "state/archive/TimeZoomChartView.h"
#include "widgets/FileFolders.h"
#include "widgets/Mnemonic.h"

#include <QDateTimeAxis>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

constexpr int kScreenTimeTicks = 4;
constexpr int kPictureTimeTicks = 7;
// Device-independent pixels: at a screen pixel ratio of 2 the grabbed picture comes out as 2560 by
// 1440.
const QSize kPictureSize(1280, 720);

} // namespace

ArchiveChartView::ArchiveChartView(QWidget *parent)
    : QWidget(parent), channelList_(new QListWidget(this)),
      saveButton_(new QPushButton(WithMnemonic(QStringLiteral("Сохранить график…"), u'г'), this)),
      fullRangeButton_(new QPushButton(WithMnemonic(QStringLiteral("Весь архив"), u'ь'), this))
{
    channelList_->setObjectName(QStringLiteral("lstChartChannels"));
    channelList_->setAccessibleName(QStringLiteral("Каналы графика"));
    channelList_->setToolTip(QStringLiteral("Флажок показывает канал на графике"));
    saveButton_->setObjectName(QStringLiteral("btnSaveChart"));
    fullRangeButton_->setObjectName(QStringLiteral("btnChartFullRange"));
    fullRangeButton_->setToolTip(
        QStringLiteral("Колесо мыши меняет масштаб времени, перетаскивание сдвигает"));

    auto *side = new QVBoxLayout;
    side->addWidget(channelList_, 1);
    side->addWidget(fullRangeButton_);
    side->addWidget(saveButton_);
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(2, 2, 2, 2);
    layout_->addLayout(side);
    channelList_->setMaximumWidth(saveButton_->sizeHint().width());

    connect(channelList_, &QListWidget::itemChanged, this, &ArchiveChartView::ChannelItemChanged);
    connect(saveButton_, &QPushButton::clicked, this, &ArchiveChartView::AskAndSaveImage);
    // The view is looked up at the click, because none exists yet while the constructor runs.
    connect(fullRangeButton_, &QPushButton::clicked, this, [this] { View()->ShowFullRange(); });
}

// Defined here, where ArchiveChartScene is a complete type: the header only declares it, and
// unique_ptr needs the whole type to delete it.
ArchiveChartView::~ArchiveChartView() = default;

TimeZoomChartView *ArchiveChartView::View()
{
    // A chart view makes a chart of its own at once, which costs the window's start: the view is made
    // when the chart is first shown or asked for.
    if (!view_) {
        view_ = new TimeZoomChartView(this);
        view_->setObjectName(QStringLiteral("viewChart%1").arg(loop_ + 1));
        view_->setProperty("tag", loop_);
        view_->setAccessibleName(viewAccessibleName_);
        // Index 0 puts the view to the left of the side column, which the constructor has already
        // added.
        layout_->insertWidget(0, view_, 1);
        // A child made after its parent became visible stays hidden until shown itself. A build
        // from showEvent() needs this too, as isVisible() is already true there.
        if (isVisible())
            view_->show();
    }
    return view_;
}

void ArchiveChartView::SetViewAccessibleName(const QString &name)
{
    viewAccessibleName_ = name;
    if (view_)
        view_->setAccessibleName(name);
}

QChart *ArchiveChartView::Chart()
{
    return View()->chart();
}

void ArchiveChartView::ShowTable(const ArchTable &table)
{
    channels_ = BuildArchiveChart(table);
    ShowChannels();
}

void ArchiveChartView::Clear()
{
    channels_.clear();
    ShowChannels();
}

void ArchiveChartView::ShowChannels()
{
    // Filling the list would emit itemChanged while sceneStale_ may still be false from the last
    // build; ChannelItemChanged() would then apply the new channels and a half-filled list to the
    // old scene.
    const QSignalBlocker quiet(channelList_);
    channelList_->clear();
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        QPixmap swatch(12, 12);
        swatch.fill(ChannelColor(i));
        auto *item = new QListWidgetItem(QIcon(swatch), channels_[i].caption, channelList_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    // A range of {0, 0} counts as nothing to draw. A scene is built even then, so that the lines
    // of the previous table go away.
    const bool drawn = ChartTimeRange(channels_) != std::pair<qint64, qint64>{0, 0};
    saveButton_->setEnabled(drawn);
    fullRangeButton_->setEnabled(drawn);

    // A chart is costly to make: a page that is not shown makes it when it is.
    sceneStale_ = true;
    if (isVisible())
        BuildScene();
}

void ArchiveChartView::BuildScene()
{
    auto scene = std::make_unique<ArchiveChartScene>(channels_, kScreenTimeTicks);
    scene->ShowChannels(channels_, ChannelsShown());
    View()->SetChart(scene->Chart(), scene->TimeAxis());
    View()->SetFullRange(scene->FullRange().first, scene->FullRange().second);
    scene_ = std::move(scene);
    sceneStale_ = false;
}

void ArchiveChartView::showEvent(QShowEvent *event)
{
    // Show events also come when a minimized window is restored; the flag keeps those from
    // building the same chart again.
    if (sceneStale_)
        BuildScene();
    QWidget::showEvent(event);
}

std::vector<bool> ArchiveChartView::ChannelsShown() const
{
    // Entry i belongs to channels_[i], since ShowChannels() adds the rows in channel order.
    std::vector<bool> shown;
    for (int row = 0; row < channelList_->count(); ++row)
        shown.push_back(channelList_->item(row)->checkState() == Qt::Checked);
    return shown;
}

void ArchiveChartView::ChannelItemChanged(QListWidgetItem *)
{
    // Nothing is lost by skipping a stale scene: BuildScene() reads the check boxes itself.
    if (scene_ && !sceneStale_)
        scene_->ShowChannels(channels_, ChannelsShown());
}

FileOutcome ArchiveChartView::SaveImage(const QString &path)
{
    if (sceneStale_)
        BuildScene(); // the range shown is the view's

    // The picture is drawn anew at a size of its own, so it does not depend on the page's size.
    ArchiveChartScene scene(channels_, kPictureTimeTicks);
    scene.ShowChannels(channels_, ChannelsShown());
    scene.ShowLegend(ChannelsShown());
    scene.Chart()->setTitle(QStringLiteral("Архив контура %1").arg(loop_ + 1));
    // Carries the zoom on screen over to the picture; both ends are milliseconds since the epoch.
    const auto [first, last] = View()->TimeRange();
    scene.TimeAxis()->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(last));
    // QChartView takes ownership of the chart and deletes it on return. It is declared after the
    // scene and so destroyed first; the scene's chart pointers must not be used beyond that.
    QChartView picture(scene.Chart());
    picture.setRenderHint(QPainter::Antialiasing);
    picture.resize(kPictureSize);
    const QImage image = picture.grab().toImage();

    // The format is fixed here, so a name such as "a.jpg" still gets PNG data.
    QImageWriter writer(path, "png");
    if (!writer.write(image))
        return FileOutcome::Failed(writer.errorString());
    return FileOutcome::Done();
}

void ArchiveChartView::AskAndSaveImage()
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
    // "plot" becomes "plot.png", while "plot.v2" already has a suffix, "v2", and stays as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".png");
    const FileOutcome outcome = SaveImage(path);
    if (outcome)
        RememberFolder(settings_, kChartFolderKey, path);
    else
        QMessageBox::warning(this, QStringLiteral("Сохранить график"),
                             QStringLiteral("График не сохранен: %1").arg(outcome.error));
}
