// The archive chart of a full ring (the simulator's loop 1 archive, as a read through the window gives
// it): the build of the shown chart, its first paint, and a repaint while the time axis is dragged at a
// quarter of the archive's span. Targets: the build at most 50 ms, a repaint while dragging at most
// 16 ms (sixty frames a second).
#include "Archive.h"
#include "state/archive/ArchiveChartView.h"

#include <km3040/Controller.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChart>
#include <QMouseEvent>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace {

const QSize kChartSize(1000, 520); // the chart's tab of a maximised window

// The table the window builds after reading loop 1's data archive from the simulator.
ArchTable SimulatorTable()
{
    km3040::Controller controller;
    const km3040::LoopArchive archive = controller.With([](km3040::State &s) { return s.loops[0].archive; });
    const ArchHeader header{archive.header.running, archive.header.loopMode, archive.header.period,
                            archive.header.fills,   archive.header.startTime, archive.header.startIndex};
    const ArchImage image(archive.memory.begin() + 256, archive.memory.begin() + 256 + kArchImageSize);
    return BuildArchiveTable(0, header, image);
}

std::size_t PointCount(const ArchTable &table)
{
    std::size_t points = 0;
    for (const ChartChannel &channel : BuildArchiveChart(table))
        for (const ChartRun &run : channel.runs)
            points += run.size();
    return points;
}

void SendMouse(QWidget *target, QEvent::Type type, QPointF at)
{
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// The whole archive shown: the channels from the table, the chart and its series.
void ChartBuildFullArchive(benchmark::State &state)
{
    // TZ unset, as on most desktops: the C library then consults the zone file for each local time.
    unsetenv("TZ");
    tzset();
    const ArchTable table = SimulatorTable();
    ArchiveChartView chart;
    chart.resize(kChartSize);
    chart.show();
    for (auto _ : state) {
        chart.ShowTable(table);
        benchmark::DoNotOptimize(chart.Chart());
    }
    state.counters["points"] = static_cast<double>(PointCount(table));
}
BENCHMARK(ChartBuildFullArchive)->Unit(benchmark::kMillisecond);

// The first paint of a chart just built, the whole archive in view.
void ChartFirstPaint(benchmark::State &state)
{
    const ArchTable table = SimulatorTable();
    ArchiveChartView chart;
    chart.resize(kChartSize);
    chart.show();
    for (auto _ : state) {
        state.PauseTiming();
        chart.ShowTable(table);
        QApplication::processEvents();
        state.ResumeTiming();
        chart.View()->viewport()->repaint();
    }
}
BENCHMARK(ChartFirstPaint)->Unit(benchmark::kMillisecond);

// A drag across the plot, a repaint per mouse move, as the engineer pans a zoomed archive.
void ChartRepaintWhileDragging(benchmark::State &state)
{
    const ArchTable table = SimulatorTable();
    ArchiveChartView chart;
    chart.resize(kChartSize);
    chart.show();
    chart.ShowTable(table);
    QApplication::processEvents();
    QWidget *viewport = chart.View()->viewport();
    const QPointF middle = chart.View()->mapFromScene(chart.Chart()->plotArea().center());
    for (int notch = 0; notch < 6; ++notch) { // about a quarter of the span
        QWheelEvent wheel(middle, viewport->mapToGlobal(middle), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
    viewport->repaint();
    SendMouse(viewport, QEvent::MouseButtonPress, middle);
    double x = middle.x();
    double step = 4;
    for (auto _ : state) {
        if (x > middle.x() + 200 || x < middle.x() - 200)
            step = -step; // back and forth, inside the archive
        x += step;
        SendMouse(viewport, QEvent::MouseMove, QPointF(x, middle.y()));
        viewport->repaint();
    }
    SendMouse(viewport, QEvent::MouseButtonRelease, QPointF(x, middle.y()));
    const auto [first, last] = chart.View()->TimeRange();
    state.counters["span_h"] = static_cast<double>(last - first) / 3.6e6;
}
BENCHMARK(ChartRepaintWhileDragging)->Unit(benchmark::kMillisecond);

} // namespace
