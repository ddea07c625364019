/*
 * Gives window tests a settings file of their own and answers the dialogs that would otherwise
 * block them. Settings go to one fixed file name in a temporary folder and are read back raw or
 * through IniFile. The two dialog helpers work from QTimers, so they act only while an event loop
 * runs: Pump, WaitFor or the loop of the open dialog itself. A helper must therefore exist before
 * the call that blocks in its dialog.
 */
#include "WindowTest.h"

#include "IniFile.h"
#include "pages/DeferredPage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

TempSettings::TempSettings() = default;

QString TempSettings::Path() const
{
    return dir_.filePath(QStringLiteral("HeatPilot.INI"));
}

void TempSettings::Write(const QString &content) const
{
    QFile file(Path());
    // A failed ASSERT returns from this function only; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content.toUtf8());
}

QString TempSettings::Read() const
{
    QFile file(Path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString TempSettings::Value(const QString &section, const QString &key) const
{
    IniFile ini(Path());
    ini.Load();
    return ini.ReadString(section, key, QString());
}

void MakePageControls(QObject *root)
{
    // findChildren leaves out the root itself, so a root that is a page is handled here.
    if (auto *page = qobject_cast<DeferredPage *>(root))
        page->MakeControls();
    for (DeferredPage *page : root->findChildren<DeferredPage *>())
        page->MakeControls();
}

QString MissingDevice(int n)
{
    return QStringLiteral("/dev/heatpilot-test-missing-%1").arg(n);
}

QString PortsSection(const std::map<int, QString> &devices)
{
    QString text = QStringLiteral("[Ports]\n");
    // With {1: "/dev/pts/3"} this gives COM1=/dev/pts/3 and COM2=/dev/heatpilot-test-missing-2;
    // keys outside 1 to 12 are ignored.
    for (int n = 1; n <= 12; ++n) {
        const auto it = devices.find(n);
        text += QStringLiteral("COM%1=%2\n").arg(n).arg(it != devices.end() ? it->second : MissingDevice(n));
    }
    return text;
}

MessageBoxWatcher::MessageBoxWatcher() : timer_(new QTimer)
{
    QObject::connect(timer_, &QTimer::timeout, [this] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->isVisible()) {
                seen_.push_back({box->text(), box->informativeText(), box->icon(), box->standardButtons()});
                // Closing hides the box, so the next tick does not record it again.
                box->done(QMessageBox::Ok);
            }
        }
    });
    timer_->start(10);
}

QStringList MessageBoxWatcher::Texts() const
{
    QStringList texts;
    for (const Box &box : seen_)
        texts << box.text;
    return texts;
}

MessageBoxWatcher::~MessageBoxWatcher()
{
    delete timer_;
}

void Pump(int ms)
{
    QElapsedTimer clock;
    clock.start();
    // The body runs before the clock is checked, so Pump(0) still makes one pass over the queued
    // events.
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (clock.elapsed() < ms);
}

bool WaitFor(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    // A condition that already holds returns true without running any events.
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

FileDialogAnswer::FileDialogAnswer(const QString &name)
{
    QObject::connect(&timer_, &QTimer::timeout, [this, name] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before the key press, which may run further events: one object answers one
        // dialog.
        timer_.stop();
        objectName = dialog->objectName();
        folder = dialog->directory().absolutePath();
        filters = dialog->nameFilters();
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        suggested = edit->text();
        edit->setText(name);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    timer_.start(20);
}
