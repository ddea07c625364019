#include "WindowTest.h"

#include "IniFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

TempSettings::TempSettings() = default;

QString TempSettings::path() const
{
    return dir_.filePath(QStringLiteral("HeatPilot.INI"));
}

void TempSettings::write(const QString &content) const
{
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content.toUtf8());
}

QString TempSettings::read() const
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString TempSettings::value(const QString &section, const QString &key) const
{
    IniFile ini(path());
    ini.load();
    return ini.readString(section, key, QString());
}

MessageBoxWatcher::MessageBoxWatcher() : timer_(new QTimer)
{
    // A message box runs its own event loop, so this timer keeps firing while one is open.
    QObject::connect(timer_, &QTimer::timeout, [this] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->isVisible()) {
                texts_ << box->text();
                box->done(QMessageBox::Ok);
            }
        }
    });
    timer_->start(20);
}

MessageBoxWatcher::~MessageBoxWatcher()
{
    delete timer_;
}

void Pump(int ms)
{
    QElapsedTimer clock;
    clock.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (clock.elapsed() < ms);
}

bool WaitFor(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}
