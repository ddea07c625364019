// Loop 1's "Читать архив" through the real window (offscreen), as the engineer makes it: from the click
// to "Экспорт архива" enabled, with the chart's tab shown so that the chart is built as the read ends.
#pragma once

#include "BenchSettings.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <string>

class WindowArchiveRead {
  public:
    // The window on a settings file of its own (COM1 on the device, `generalKeys` further lines of section
    // General), its state page 1 and the archive chart's tab shown.
    explicit WindowArchiveRead(const std::string &device, const QString &generalKeys = {})
    {
        WriteAndShow(device, generalKeys);
        ShowLoop(1);
    }

    // Shows the state page of `loop` (1 to 3) with its archive chart's tab; the reads go there then.
    void ShowLoop(int loop)
    {
        if (problem_)
            return;
        const QString n = QString::number(loop);
        auto *pages = form_->findChild<QTabWidget *>(QStringLiteral("PageControl1"));
        auto *statePage = form_->findChild<QWidget *>(QStringLiteral("TabState") + n);
        if (!pages || !statePage) {
            problem_ = "no state page";
            return;
        }
        pages->setCurrentWidget(statePage); // the page makes its controls as it shows
        auto *archiveTabs = form_->findChild<QTabWidget *>(QStringLiteral("tabArch") + n);
        read_ = form_->findChild<QPushButton *>(QStringLiteral("btnGetArch") + n);
        export_ = form_->findChild<QPushButton *>(QStringLiteral("btnExportArch") + n);
        if (!archiveTabs || !read_ || !export_) {
            problem_ = "no archive controls on the state page";
            return;
        }
        archiveTabs->setCurrentIndex(1);
        QApplication::processEvents();
    }

  private:
    void WriteAndShow(const std::string &device, const QString &generalKeys)
    {
        const QString settings = dir_.filePath(QStringLiteral("HeatPilot.INI"));
        if (!WriteSettings(settings, QString::fromStdString(device), generalKeys)) {
            problem_ = "no settings file";
            return;
        }
        form_ = std::make_unique<MainWindow>(settings);
        form_->show();
        if (form_->OpenPortNumber() != 1)
            problem_ = "no window with an open port";
    }

  public:

    // Why the window is not ready to read; nullptr when it is.
    const char *Problem() const { return problem_; }
    // The window's line, for exchanges of the benchmark's own between reads.
    SerialLine &Line() { return form_->Line(); }
    // The folder of the settings file, to which its relative paths refer.
    QString Folder() const { return dir_.path(); }

    // Seconds from the click to the export enabled; negative when the read did not end so. The click
    // disables the export until the read has ended.
    double Seconds()
    {
        QElapsedTimer elapsed;
        elapsed.start();
        // The window's own event loop, as the engineer runs it: waiting, not spinning, so the simulator
        // and the read's worker have the cores that the program leaves them.
        QEventLoop loop;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &loop, [&] {
            if ((!form_->ArchReadRun() && export_->isEnabled()) || elapsed.elapsed() > 60000)
                loop.quit();
        });
        look.start(1);
        read_->click();
        loop.exec();
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) * 1e-9;
        return export_->isEnabled() ? seconds : -1;
    }

  private:
    QTemporaryDir dir_;
    std::unique_ptr<MainWindow> form_;
    QPushButton *read_ = nullptr;
    QPushButton *export_ = nullptr;
    const char *problem_ = nullptr;
};
