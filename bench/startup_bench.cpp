// Start-up: the process that shows HeatPilot's main window (offscreen, no port opened) against one that
// shows a hello-world Qt window, each from its start until its window has been painted once (the
// process says so on its output), run in turn several times. Reports the medians and the ratio.
// Target: at most 2.
//
//   startup_bench [RUNS]      the comparison (default 15 runs of each)
//   startup_bench window      one start of the main window (what the comparison runs)
//   startup_bench hello       one start of the hello-world window
#include "shell/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Every port on a path that does not exist, none opened at start.
bool WriteSettings(const QString &path)
{
    QString text = QStringLiteral("[General]\nCOM port=0\n[Ports]\n");
    for (int n = 1; n <= 12; ++n)
        text += QStringLiteral("COM%1=/dev/heatpilot-bench-missing-%1\n").arg(n);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) > 0;
}

// Shows the window and tells the comparing process once it has been painted; what the process does
// after that (closing the window, saving the settings) is not start-up.
int ShowOnce(QWidget &window)
{
    window.show();
    QApplication::processEvents();
    window.repaint();
    std::fputs("painted\n", stdout);
    std::fflush(stdout);
    return 0;
}

int StartWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("HeatPilot.INI"));
    if (!WriteSettings(settings))
        return 1;
    MainWindow form(settings);
    return ShowOnce(form);
}

int StartHello(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel hello(QStringLiteral("Hello, world"));
    return ShowOnce(hello);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double TimeStart(const QString &program, const QString &mode)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QProcess process;
    process.start(program, {mode});
    process.waitForReadyRead(30000);
    const double painted = static_cast<double>(elapsed.nsecsElapsed()) * 1e-6;
    process.waitForFinished(30000);
    return painted;
}

int Compare(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 15;
    const QString self = QCoreApplication::applicationFilePath();
    TimeStart(self, QStringLiteral("hello")); // warm the caches for both
    TimeStart(self, QStringLiteral("window"));
    std::vector<double> window, hello, ratios;
    for (int run = 0; run < runs; ++run) {
        hello.push_back(TimeStart(self, QStringLiteral("hello")));
        window.push_back(TimeStart(self, QStringLiteral("window")));
        ratios.push_back(window.back() / hello.back());
    }
    std::printf("main window %.1f ms, hello-world window %.1f ms (medians of %d), ratio %.2f (median of pairs)\n",
                Median(window), Median(hello), runs, Median(ratios));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "window")
        return StartWindow(argc, argv);
    if (mode == "hello")
        return StartHello(argc, argv);
    return Compare(argc, argv);
}
