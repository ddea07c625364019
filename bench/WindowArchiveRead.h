// Loop 1's "Читать архив" through the real window (offscreen), as the engineer makes it: from the click
// to "Экспорт архива" enabled, with the chart's tab shown so that the chart is built as the read ends.
#pragma once

#include "MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

class WindowArchiveRead {
  public:
    // The window's state page 1 shown, its archive chart tab chosen; false when a control is missing or
    // the port did not open.
    bool Prepare(MainWindow &form)
    {
        form_ = &form;
        auto *pages = form.findChild<QTabWidget *>(QStringLiteral("PageControl1"));
        auto *statePage = form.findChild<QWidget *>(QStringLiteral("TabState1"));
        if (!pages || !statePage || form.OpenPortNumber() != 1)
            return false;
        pages->setCurrentWidget(statePage); // the page makes its controls as it shows
        auto *archiveTabs = form.findChild<QTabWidget *>(QStringLiteral("tabArch1"));
        read_ = form.findChild<QPushButton *>(QStringLiteral("btnGetArch1"));
        export_ = form.findChild<QPushButton *>(QStringLiteral("btnExportArch1"));
        if (!archiveTabs || !read_ || !export_)
            return false;
        archiveTabs->setCurrentIndex(1);
        QApplication::processEvents();
        return true;
    }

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
    MainWindow *form_ = nullptr;
    QPushButton *read_ = nullptr;
    QPushButton *export_ = nullptr;
};
