// The data archive read of loop 1 through the real window (offscreen), as the engineer makes it: from
// the click on "Читать архив" to "Экспорт архива" enabled, the header, the settings archive, the 510
// blocks, the table and the chart (its tab shown) included, against the controller simulator in this
// process paced like a 115200-baud line. Reported over the wire time of the bytes exchanged at the
// simulator's own pace (requests and answers; target: at most 1.0) and over the answers' alone.
#include "BenchSettings.h"
#include "WireTime.h"
#include "shell/MainWindow.h"

#include <km3040/Controller.h>
#include <km3040/Server.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>

namespace {

constexpr int kBaud = 115200;

void WindowArchiveReadAt115200(benchmark::State &state)
{
    km3040::Controller controller;
    controller.With([](km3040::State &s) { s.simulate = false; });
    km3040::PtyServer server(controller, {}, km3040::ServeOptions{kBaud, false});
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("HeatPilot.INI"));
    if (!WriteSettings(settings, QString::fromStdString(server.DevicePath()))) {
        state.SkipWithError("no settings file");
        return;
    }
    MainWindow form(settings);
    form.show();
    auto *pages = form.findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    auto *statePage = form.findChild<QWidget *>(QStringLiteral("TabState1"));
    if (!pages || !statePage || form.OpenPortNumber() != 1) {
        state.SkipWithError("no window with an open port");
        return;
    }
    pages->setCurrentWidget(statePage); // the page makes its controls as it shows
    auto *archiveTabs = form.findChild<QTabWidget *>(QStringLiteral("tabArch1"));
    auto *read = form.findChild<QPushButton *>(QStringLiteral("btnGetArch1"));
    auto *exportButton = form.findChild<QPushButton *>(QStringLiteral("btnExportArch1"));
    if (!archiveTabs || !read || !exportButton) {
        state.SkipWithError("no archive controls on the state page");
        return;
    }
    archiveTabs->setCurrentIndex(1); // the chart: it is built when the read ends
    QApplication::processEvents();

    for (auto _ : state) {
        const WireTime wire(server);
        QElapsedTimer elapsed;
        elapsed.start();
        // The window's own event loop, as the engineer runs it: waiting, not spinning, so the simulator
        // and the read's worker have the cores that the program leaves them.
        QEventLoop loop;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &loop, [&] {
            if ((!form.ArchReadRun() && exportButton->isEnabled()) || elapsed.elapsed() > 60000)
                loop.quit();
        });
        look.start(1);
        read->click();
        loop.exec();
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) * 1e-9;
        state.SetIterationTime(seconds);
        if (!exportButton->isEnabled())
            state.SkipWithError("the read did not end with the export enabled");
        state.counters["wire_s"] = wire.BothWaysSeconds();
        state.counters["time_over_wire"] = seconds / wire.BothWaysSeconds();
        state.counters["time_over_answers"] = seconds / wire.AnswersSeconds();
    }
}
BENCHMARK(WindowArchiveReadAt115200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
