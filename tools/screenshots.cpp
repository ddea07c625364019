// Makes a PNG of every page of the window against a controller: builds the window as the program does,
// shows each visible page in turn, presses its read buttons, waits for the exchanges to end and grabs the
// window; then opens each dock window and grabs it beside the first page, read again. Pages and docks are
// found by walking the window, so new ones are picked up without changes here.
//
//   heatpilot-screenshots SETTINGS_FILE OUTPUT_FOLDER
#include "ApplicationTitle.h"
#include "CNumbers.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

namespace {

// Runs the event loop for ms milliseconds, or until the condition holds.
void Wait(
    int ms, const std::function<bool()> &done = [] { return false; })
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired() && !done())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Closes a message box or dialog that opens on the way (a read that failed), saying what it was.
void CloseDialogs()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    std::fprintf(stderr, "screenshots: closed a dialog: %s\n", qPrintable(modal->windowTitle()));
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
    else
        modal->close();
}

// The buttons of a page that read from the controller, in the page's order. Buttons that write, clear
// or export are left alone, and so are the polling buttons of the state pages: showing the page starts
// the polling.
QList<QPushButton *> ReadButtons(QWidget *page)
{
    static const QRegularExpression reads(QStringLiteral("^btn(Get.*|.*(RD|Read))\\d*$"));
    QList<QPushButton *> readers;
    for (QPushButton *button : page->findChildren<QPushButton *>())
        if (reads.match(button->objectName()).hasMatch())
            readers.append(button);
    return readers;
}

void WaitForExchanges(MainWindow &form, QPushButton *button)
{
    // The exchange runs on this thread or, for an archive, on the worker: wait until it is over.
    Wait(120000, [&] { return !form.ExchangeBusy() && !form.ArchReadRun() && button->isEnabled(); });
    Wait(300);
}

// Presses the page's read buttons; answers those that changed their caption, which started something
// that goes on (the sensor polling of the general page) until pressed again.
QList<QPushButton *> ReadPage(MainWindow &form, QWidget *page)
{
    QList<QPushButton *> started;
    for (QPushButton *button : ReadButtons(page)) {
        if (!button->isVisible() || !button->isEnabled())
            continue;
        const QString caption = button->text();
        button->click();
        WaitForExchanges(form, button);
        if (button->text() != caption)
            started.append(button);
    }
    return started;
}

void StopWhatWasStarted(MainWindow &form, const QList<QPushButton *> &started)
{
    for (QPushButton *button : started) {
        button->click();
        WaitForExchanges(form, button);
    }
}

int FirstVisiblePage(const QTabWidget &pages)
{
    for (int i = 0; i < pages.count(); ++i)
        if (pages.isTabVisible(i))
            return i;
    return 0;
}

bool Save(MainWindow &form, const QDir &folder, int number, const QString &name)
{
    Wait(2500); // polling answers arrive, the layout settles
    const QString file =
        folder.filePath(QStringLiteral("%1-%2.png").arg(number, 2, 10, QLatin1Char('0')).arg(name));
    const bool saved = form.grab().save(file);
    std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(file));
    return saved;
}

// The further tabs inside a page (the archive chart behind the archive table), each as a picture of its
// own, and then the first tab shown again.
bool SaveInnerTabs(MainWindow &form, const QDir &folder, int &number, QWidget &page, const QString &prefix = {})
{
    bool allSaved = true;
    for (QTabWidget *tabs : page.findChildren<QTabWidget *>()) {
        for (int i = 1; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            allSaved &= Save(form, folder, ++number,
                             prefix + page.objectName() + QLatin1Char('-') + tabs->widget(i)->objectName());
        }
        tabs->setCurrentIndex(0);
    }
    return allSaved;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    KeepCNumberConversions();
    QApplication::setApplicationName(ApplicationTitle());
    if (argc != 3) {
        std::fprintf(stderr, "usage: heatpilot-screenshots SETTINGS_FILE OUTPUT_FOLDER\n");
        return 2;
    }
    // As the engineers see it: Russian numbers and dates.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const QDir folder(QString::fromLocal8Bit(argv[2]));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "screenshots: cannot make %s\n", argv[2]);
        return 1;
    }

    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &CloseDialogs);
    closer.start(100);

    MainWindow form(QString::fromLocal8Bit(argv[1]));
    form.show();
    Wait(500);

    auto *pages = form.findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    if (!pages) {
        std::fprintf(stderr, "screenshots: the window has no page control\n");
        return 1;
    }
    bool allSaved = true;
    int number = 0;
    for (int i = 0; i < pages->count(); ++i) {
        if (!pages->isTabVisible(i))
            continue;
        pages->setCurrentIndex(i);
        Wait(300);
        QWidget *page = pages->widget(i);
        const QList<QPushButton *> started = ReadPage(form, page);
        allSaved &= Save(form, folder, ++number, page->objectName());
        allSaved &= SaveInnerTabs(form, folder, number, *page);
        StopWhatWasStarted(form, started);
    }
    // Each dock window with the first page read again while it is open, so it shows what it follows.
    const int first = FirstVisiblePage(*pages);
    for (QDockWidget *dock : form.findChildren<QDockWidget *>()) {
        const bool wasVisible = dock->isVisible();
        const bool wasFloating = dock->isFloating();
        dock->show();
        dock->setFloating(false); // docked, so the window's picture holds it
        pages->setCurrentIndex(first);
        const QList<QPushButton *> started = ReadPage(form, pages->widget(first));
        allSaved &= Save(form, folder, ++number, dock->objectName());
        StopWhatWasStarted(form, started);
        dock->setFloating(wasFloating);
        dock->setVisible(wasVisible);
    }
    // The first state page again on the whole screen: the archive table and the chart take the room.
    form.setGeometry(form.screen()->availableGeometry());
    if (QWidget *state = form.findChild<QWidget *>(QStringLiteral("TabState1"))) {
        pages->setCurrentWidget(state);
        const QList<QPushButton *> started = ReadPage(form, state);
        const QString prefix = QStringLiteral("max-");
        allSaved &= Save(form, folder, ++number, prefix + state->objectName());
        allSaved &= SaveInnerTabs(form, folder, number, *state, prefix);
        StopWhatWasStarted(form, started);
    }
    return allSaved ? 0 : 1;
}
