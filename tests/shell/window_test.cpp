// The main window's shell, driven through the real window offscreen: start-up, the settings file,
// the port and rate menus.
#include "ExchangeWording.h"
#include "PtyPair.h"
#include "ScriptedPeer.h"
#include "Wake.h"
#include "WindowTest.h"
#include "shell/MainWindow.h"

#include <comframe.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QStatusBar>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <termios.h>
#include <thread>

namespace {

// Builds the real main window on temporary settings files whose ports lead to pseudo-terminals,
// and checks its titles, menu marks and message boxes, and the file it writes back. The settings
// have to be written before the window is constructed, because the constructor reads them and
// opens the port. A message box watcher is started before the window too, so that a box raised
// during construction is seen. What happened to the line is judged from outside the window, by
// reading the terminal's speed or asking whether the port is free. Checks of the saved file come
// after the window has closed or been destroyed, since that is when it is written.
const QString kTitle = QStringLiteral("Управление КМ-3040");

// A settings file: the [General] lines given, then the ports.
QString SettingsText(const QString &general, const std::map<int, QString> &devices = {})
{
    // The general text must end with its own line break, because the ports section is appended
    // straight after it. Ports that are not in the map lead to missing devices, so a test cannot
    // touch real serial hardware by accident.
    return QStringLiteral("[General]\n") + general + PortsSection(devices);
}

// Gives the slave side's path, the end the window opens as its serial port, in the form the ports
// map takes.
QString Device(const PtyPair &pty)
{
    return QString::fromStdString(pty.slavePath());
}

// Callers dereference the result at once, so the name has to be one the window really has.
QAction *Item(MainWindow &window, const char *name)
{
    return Control<QAction>(&window, name);
}

// Collects every checked item in menu order, so comparing with a one-element list proves two
// things: the right item is marked and no other one is. An empty list means nothing is marked.
QStringList CheckedItems(MainWindow &window, const char *menu)
{
    QStringList checked;
    for (QAction *item : Control<QMenu>(&window, menu)->actions())
        if (item->isChecked())
            checked << item->text();
    return checked;
}

// The line's output speed as the device has it, seen through a descriptor opened before the window.
class SpeedProbe {
  public:
    // Speed settings belong to the terminal, not to a descriptor, so a rate set through the
    // window's descriptor can be read through this one. O_NOCTTY keeps the terminal from becoming
    // the test's controlling terminal. No lock is taken here, so the probe does not make the port
    // look busy to the window.
    explicit SpeedProbe(const PtyPair &pty) : fd_(::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY)) {}
    ~SpeedProbe() { ::close(fd_); }
    speed_t speed() const
    {
        // A failed read gives B0, which matches none of the rates the tests expect, so it shows up
        // as a failed comparison.
        termios t{};
        return ::tcgetattr(fd_, &t) == 0 ? cfgetospeed(&t) : B0;
    }

  private:
    int fd_;
};

// The lines of one section of the written file, in order.
QStringList SectionLines(const QString &file, const QString &section)
{
    // Splitting on CRLF alone means that a file with bare LF ends stays one long line, in which no
    // section is found.
    const QStringList lines = file.split(QStringLiteral("\r\n"));
    // The header must match exactly, case included: a file with "[general]" has to be asked for
    // "general", not "General".
    const qsizetype start = lines.indexOf(QLatin1Char('[') + section + QLatin1Char(']'));
    QStringList body;
    for (qsizetype i = start + 1; start >= 0 && i < lines.size() && !lines[i].startsWith(QLatin1Char('['));
         ++i)
        if (!lines[i].isEmpty())
            body << lines[i];
    return body;
}

TEST(ShellStart, PagesMenusAndBarsAreThere)
{
    TempSettings settings;
    settings.Write(SettingsText(QStringLiteral("COM port=0\n")));
    MessageBoxWatcher boxes;
    MainWindow window(settings.Path());

    EXPECT_TRUE(boxes.Seen().empty()) << "port 0 opens nothing and says nothing";
    EXPECT_EQ(window.OpenPortNumber(), 0);
    EXPECT_EQ(window.windowTitle(), kTitle);

    auto *pages = Control<QTabWidget>(&window, "PageControl1");
    // The comparison is exact: the first loop's caption has two spaces before its number, the
    // captions of the other two loops have one.
    const QStringList captions{QStringLiteral("Общие"),
                               QStringLiteral("Контур  1"),
                               QStringLiteral("Состояние контура 1"),
                               QStringLiteral("Контур 2"),
                               QStringLiteral("Состояние контура 2"),
                               QStringLiteral("Контур 3"),
                               QStringLiteral("Состояние контура 3"),
                               QStringLiteral("TabTesting")};
    const char *names[] = {"TabCommon", "TabLoop1", "TabState1", "TabLoop2",
                           "TabState2", "TabLoop3", "TabState3", "TabTesting"};
    // Has to stop the test on a mismatch, because the loop below indexes both lists by the
    // window's page count.
    ASSERT_EQ(pages->count(), captions.size());
    for (int i = 0; i < pages->count(); ++i) {
        EXPECT_EQ(pages->widget(i)->objectName(), QString::fromLatin1(names[i]));
        EXPECT_EQ(pages->tabText(i), captions[i]);
    }
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("TabCommon"));
    // The test page is the last of the eight, at index 7. It is hidden, not removed, so it still
    // counts in the page total checked above.
    EXPECT_FALSE(pages->isTabVisible(7)) << "test page hidden without \"Testing\"";

    ASSERT_NE(Control<QStatusBar>(&window, "StatusBar1"), nullptr);
    EXPECT_TRUE(Control<QStatusBar>(&window, "StatusBar1")->isSizeGripEnabled()) << "a window that resizes";
    // A minimum below the maximum, in both directions, means the window has no fixed size.
    EXPECT_LT(window.minimumSize().width(), window.maximumSize().width());
    EXPECT_LT(window.minimumSize().height(), window.maximumSize().height());
    auto *progress = Control<QProgressBar>(&window, "ProgressBar1");
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->value(), 0);
    // With no port open both timers exist but stand still. The interval of 1000 ms is set in
    // advance, before anything starts them.
    for (const char *timer : {"Timer1", "Timer2"}) {
        auto *t = Control<QTimer>(&window, timer);
        ASSERT_NE(t, nullptr);
        EXPECT_FALSE(t->isActive()) << timer;
        EXPECT_EQ(t->interval(), 1000) << timer;
    }

    const std::pair<const char *, QString> items[] = {
        {"N5", QStringLiteral("Выход")},
        {"N11", QStringLiteral("Настройки 1-го контура")},
        {"N21", QStringLiteral("Настройки 2-го контура")},
        {"N31", QStringLiteral("Настройки 3-го контура")},
        {"rgCOM1", QStringLiteral("COM1")},
        {"rgCOM12", QStringLiteral("COM12")},
        {"rgN4800", QStringLiteral("4800")},
        {"rgN115200", QStringLiteral("115200")},
    };
    for (const auto &[name, text] : items)
        EXPECT_EQ(Item(window, name)->text(), text) << name;
    EXPECT_EQ(Control<QMenu>(&window, "COMSelector")->title(), QStringLiteral("COM порт"));
    EXPECT_EQ(Control<QMenu>(&window, "BaudSelector")->title(), QStringLiteral("Скорость"));
    EXPECT_EQ(Control<QMenu>(&window, "COMSelector")->actions().size(), 12);
    EXPECT_EQ(Control<QMenu>(&window, "BaudSelector")->actions().size(), 6);
    // The tag holds the number behind the item, a port number for one menu and a rate in baud for
    // the other, so 38400 here is the rate itself and not a position in the menu.
    EXPECT_EQ(Item(window, "rgCOM7")->property("tag").toInt(), 7);
    EXPECT_EQ(Item(window, "rgN38400")->property("tag").toInt(), 38400);
}

TEST(ShellStart, FirstStartWithoutSettingsUsesDefaultsAndWritesThem)
{
    TempSettings settings;
    settings.Write(PortsSection({})); // nothing but the ports, kept off the machine's real devices
    MessageBoxWatcher boxes;
    {
        // This window is never closed, so it is the destructor at the end of the scope that writes
        // the file read below.
        MainWindow window(settings.Path());
        // COM1 at 115200 is tried: its device is missing, and the one message names it.
        EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("Port COM1 is not available.")});
        EXPECT_EQ(window.OpenPortNumber(), 0);
        EXPECT_EQ(window.BaudRate(), 115200);
        EXPECT_EQ(CheckedItems(window, "BaudSelector"), QStringList{QStringLiteral("115200")});
        EXPECT_FALSE(Control<QTabWidget>(&window, "PageControl1")->isTabVisible(7));
    }
    const QString file = settings.Read();
    ASSERT_FALSE(file.isEmpty()) << "written at the end";
    // Each CRLF contains one LF, so equal counts mean that no LF stands alone. One bare LF among
    // ten line ends would give 10 against 9.
    EXPECT_EQ(file.count(QLatin1Char('\n')), file.count(QStringLiteral("\r\n"))) << "CRLF line ends";
    const QStringList general = SectionLines(file, QStringLiteral("General"));
    ASSERT_GE(general.size(), 4);
    // The port saved is the one open at the end, not the one tried: COM1 failed, so 0 is written.
    // The rate is kept although no port ever used it.
    EXPECT_EQ(general.mid(0, 4),
              (QStringList{QStringLiteral("Left=0"), QStringLiteral("Top=0"), QStringLiteral("COM port=0"),
                           QStringLiteral("COM baud rate=115200")}));
    EXPECT_FALSE(file.contains(QStringLiteral("Testing")));
}

TEST(ShellStart, PortThatCannotBeOpenedIsReportedAndNoneIsOpen)
{
    PtyPair free;
    TempSettings settings;
    // Only COM2 gets a device. The configured COM3 is therefore missing, while COM2 shows what an
    // available item looks like in the same menu.
    settings.Write(SettingsText(QStringLiteral("COM port=3\n"), {{2, Device(free)}}));
    MessageBoxWatcher boxes;
    auto window = std::make_unique<MainWindow>(settings.Path());

    // Stops the test when there is no box, because the next lines read the first entry.
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, QStringLiteral("Port COM3 is not available."));
    EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.Seen()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(window->OpenPortNumber(), 0);
    EXPECT_EQ(window->windowTitle(), kTitle);
    EXPECT_TRUE(CheckedItems(*window, "COMSelector").isEmpty());

    // Only what could be opened at start can be chosen; each item shows its device.
    EXPECT_TRUE(Item(*window, "rgCOM2")->isEnabled());
    EXPECT_FALSE(Item(*window, "rgCOM3")->isEnabled());
    EXPECT_EQ(Item(*window, "rgCOM2")->toolTip(), Device(free));
    EXPECT_EQ(Item(*window, "rgCOM3")->toolTip(), MissingDevice(3));

    // Destroying the window writes the settings. The configured 3 is replaced by 0, so the next
    // start does not try the missing port again.
    window.reset();
    EXPECT_EQ(settings.Value(QStringLiteral("General"), QStringLiteral("COM port")), QStringLiteral("0"));
}

TEST(ShellStart, ConfiguredPortOpensAtTheConfiguredRate)
{
    PtyPair line;
    // Opened before the window and kept open throughout, so it sees the rate the window sets on
    // the device.
    SpeedProbe probe(line);
    TempSettings settings;
    settings.Write(SettingsText(QStringLiteral("COM port=2\nCOM baud rate=9600\n"), {{2, Device(line)}}));
    MessageBoxWatcher boxes;
    {
        MainWindow window(settings.Path());
        EXPECT_TRUE(boxes.Seen().empty());
        EXPECT_EQ(window.OpenPortNumber(), 2);
        EXPECT_EQ(window.windowTitle(), kTitle + QStringLiteral(" on COM2 @ 9600"));
        EXPECT_EQ(CheckedItems(window, "COMSelector"), QStringList{QStringLiteral("COM2")});
        EXPECT_EQ(CheckedItems(window, "BaudSelector"), QStringList{QStringLiteral("9600")});
        // B9600 is the termios constant for the rate, not the number 9600, so the device's value
        // is compared with the constant.
        EXPECT_EQ(probe.speed(), speed_t(B9600));
        // AccessCOM gives 0 while the port is held and 1 once it can be taken. The same call on
        // both sides of the scope's end ties the hold to the window's lifetime, even though the
        // probe has the device open all along.
        EXPECT_EQ(AccessCOM(line.slavePath().c_str()), 0) << "held by the window";
    }
    EXPECT_EQ(AccessCOM(line.slavePath().c_str()), 1) << "let go at the end";
    EXPECT_EQ(settings.Value(QStringLiteral("General"), QStringLiteral("COM port")), QStringLiteral("2"));
}

TEST(ShellStart, RateNotOnTheMenuIsUsedUnchanged)
{
    PtyPair line;
    TempSettings settings;
    // The menu has no item for 250000, so no rate is marked, yet the title shows the number and
    // the file keeps it.
    settings.Write(SettingsText(QStringLiteral("COM port=2\nCOM baud rate=250000\n"), {{2, Device(line)}}));
    MessageBoxWatcher boxes;
    {
        MainWindow window(settings.Path());
        EXPECT_EQ(window.BaudRate(), 250000);
        EXPECT_EQ(window.windowTitle(), kTitle + QStringLiteral(" on COM2 @ 250000"));
        EXPECT_TRUE(CheckedItems(window, "BaudSelector").isEmpty());
    }
    EXPECT_EQ(settings.Value(QStringLiteral("General"), QStringLiteral("COM baud rate")),
              QStringLiteral("250000"));
}

TEST(ShellStart, RateNoLineRunsAtFallsBackWithoutAMessage)
{
    // Zero, a negative number and a rate that is too high all take the same path: 115200 is used
    // and the port still opens. Each round has its own terminal and settings file, so nothing
    // carries over from the one before.
    for (const char *rate : {"0", "-1", "9999999"}) {
        SCOPED_TRACE(rate);
        PtyPair line;
        TempSettings settings;
        settings.Write(SettingsText(QStringLiteral("COM port=2\nCOM baud rate=%1\n").arg(QLatin1String(rate)),
                                    {{2, Device(line)}}));
        MessageBoxWatcher boxes;
        {
            MainWindow window(settings.Path());
            EXPECT_TRUE(boxes.Seen().empty());
            EXPECT_EQ(window.BaudRate(), 115200);
            EXPECT_EQ(window.OpenPortNumber(), 2);
            EXPECT_EQ(window.windowTitle(), kTitle + QStringLiteral(" on COM2 @ 115200"));
            EXPECT_EQ(CheckedItems(window, "BaudSelector"), QStringList{QStringLiteral("115200")});
        }
        // The fallback rate is written back, so the unusable value is gone from the file after one
        // run.
        EXPECT_EQ(settings.Value(QStringLiteral("General"), QStringLiteral("COM baud rate")),
                  QStringLiteral("115200"));
    }
}

TEST(ShellStart, PortMessageSaysWhyThePortCannotBeOpened)
{
    PtyPair held;
    // An flock lock belongs to the open file description, not to the process. A second open in
    // this same process is therefore refused the lock just as one from another program would be.
    const int holder = ::open(held.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0); // as another program holding the port would
    // COM3 has no device and COM2 has one that is locked. The main text differs only in the port
    // number; the reason is told in the informative text.
    const std::pair<int, QString> cases[] = {
        {3, QStringLiteral("Устройство %1 не найдено.").arg(MissingDevice(3))},
        {2, QStringLiteral("Устройство %1 занято другой программой.").arg(Device(held))},
    };
    for (const auto &[port, reason] : cases) {
        TempSettings settings;
        settings.Write(SettingsText(QStringLiteral("COM port=%1\n").arg(port), {{2, Device(held)}}));
        MessageBoxWatcher boxes;
        MainWindow window(settings.Path());
        ASSERT_EQ(boxes.Seen().size(), 1u) << port;
        EXPECT_EQ(boxes.Seen()[0].text, QStringLiteral("Port COM%1 is not available.").arg(port));
        EXPECT_EQ(boxes.Seen()[0].informativeText, reason);
    }
    ::close(holder);
}

TEST(ShellStart, TestingShowsTheTestPageAndIsNeverWritten)
{
    TempSettings settings;
    // A value other than 1 is used on purpose: 5 turns testing on, and it must come back from the
    // file as 5 and not as some normalised form.
    settings.Write(SettingsText(QStringLiteral("COM port=0\nTesting=5\n")));
    {
        MainWindow window(settings.Path());
        EXPECT_TRUE(window.IsTesting());
        EXPECT_TRUE(Control<QTabWidget>(&window, "PageControl1")->isTabVisible(7));
    }
    EXPECT_EQ(settings.Value(QStringLiteral("General"), QStringLiteral("Testing")), QStringLiteral("5"));
}

TEST(ShellPorts, RateChangeReopensTheOpenPort)
{
    PtyPair line;
    SpeedProbe probe(line);
    TempSettings settings;
    // No rate is given, so the port opens at the default 115200, and choosing 19200 below is a
    // real change.
    settings.Write(SettingsText(QStringLiteral("COM port=2\n"), {{2, Device(line)}}));
    MessageBoxWatcher boxes;
    MainWindow window(settings.Path());
    ASSERT_EQ(window.OpenPortNumber(), 2);

    // The trigger runs its handler before it returns, so title, marks and device speed can be
    // checked at once without waiting.
    Item(window, "rgN19200")->trigger();
    EXPECT_EQ(window.OpenPortNumber(), 2);
    EXPECT_EQ(window.windowTitle(), kTitle + QStringLiteral(" on COM2 @ 19200"));
    EXPECT_EQ(probe.speed(), speed_t(B19200));
    EXPECT_EQ(CheckedItems(window, "BaudSelector"), QStringList{QStringLiteral("19200")});

    // The current rate and the open port chosen again change nothing, marks included.
    Item(window, "rgN19200")->trigger();
    // Triggering a checkable item can flip its mark, so choosing the current port or rate again is
    // the case in which a mark could get lost.
    Item(window, "rgCOM2")->trigger();
    EXPECT_EQ(CheckedItems(window, "BaudSelector"), QStringList{QStringLiteral("19200")});
    EXPECT_EQ(CheckedItems(window, "COMSelector"), QStringList{QStringLiteral("COM2")});
    EXPECT_EQ(window.windowTitle(), kTitle + QStringLiteral(" on COM2 @ 19200"));
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST(ShellPorts, RateChangeWithoutPortOnlyChangesTheRate)
{
    TempSettings settings;
    settings.Write(SettingsText(QStringLiteral("COM port=0\n")));
    MessageBoxWatcher boxes;
    MainWindow window(settings.Path());
    // The rate is stored for the next port to be opened. The title stays bare, because it names a
    // rate only together with an open port.
    Item(window, "rgN4800")->trigger();
    EXPECT_EQ(window.BaudRate(), 4800);
    EXPECT_EQ(window.OpenPortNumber(), 0);
    EXPECT_EQ(window.windowTitle(), kTitle);
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST(ShellPorts, FailedSwitchLeavesNoPortOpenAndNamesTheFailedPort)
{
    PtyPair first;
    // Held in an optional so that the device can be destroyed in the middle of the test while the
    // window lives on.
    auto second = std::make_optional<PtyPair>();
    TempSettings settings;
    settings.Write(SettingsText(QStringLiteral("COM port=2\n"), {{2, Device(first)}, {4, Device(*second)}}));
    MessageBoxWatcher boxes;
    MainWindow window(settings.Path());
    ASSERT_EQ(window.OpenPortNumber(), 2);
    // The item must have been enabled at start. Otherwise the test would be about a port that was
    // missing all along, not one that vanished later.
    ASSERT_TRUE(Item(window, "rgCOM4")->isEnabled());

    second.reset(); // the device goes away after the menu was set up
    Item(window, "rgCOM4")->trigger();
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("Port COM4 is not available.")});
    // A failed switch does not go back to the old port: COM2 is given up for COM4, and when COM4
    // fails nothing is open.
    EXPECT_EQ(window.OpenPortNumber(), 0);
    EXPECT_EQ(window.windowTitle(), kTitle);
    EXPECT_EQ(AccessCOM(first.slavePath().c_str()), 1) << "the old port was closed";

    // A working port can be chosen again afterwards.
    Item(window, "rgCOM2")->trigger();
    EXPECT_EQ(window.OpenPortNumber(), 2);
}

TEST(ShellPorts, PortIsNotReopenedUnderARunningExchange)
{
    PtyPair line;
    TempSettings settings;
    settings.Write(SettingsText(QStringLiteral("COM port=2\n"), {{2, Device(line)}}));
    MessageBoxWatcher boxes;
    MainWindow window(settings.Path());
    ASSERT_EQ(window.OpenPortNumber(), 2);

    // A worker's exchange is waiting for its answer when the rate changes on the main thread.
    ScriptedPeer peer(
        line,
        [](const Request &) {
            return Frame(CMD_SN_RD, {1, 2});
        },
        150);
    // Written by the worker and read only after the join, so it needs no lock.
    ExchangeResult result;
    std::thread worker([&] { result = Exchange(window.Line(), CMD_SN_RD, WakeRequest{}); });
    // Once the peer has seen the request, the exchange is surely under way. Without this wait the
    // rate could change before the worker had sent anything, and the test would prove nothing.
    ASSERT_TRUE(WaitFor([&] { return !peer.requests().empty(); }));
    // Reopening has to wait for the running exchange. If the port were closed now, the worker
    // would lose its answer and result.ok below would be false.
    Item(window, "rgN57600")->trigger();
    worker.join();
    EXPECT_TRUE(result.ok) << ExchangeText(result).toStdString();
    EXPECT_EQ(window.windowTitle(), kTitle + QStringLiteral(" on COM2 @ 57600"));
}

TEST(ShellSettings, WrittenOnExitKeepingWhatTheProgramDoesNotKnow)
{
    PtyPair line;
    TempSettings settings;
    // The section name and the "left" key are in lower case and "Top" has spaces around its equals
    // sign, so reading must accept other spellings, and writing must leave them as they were
    // found.
    settings.Write(QStringLiteral("; kept comment\n"
                                  "[Mine]\n"
                                  "alpha = 1\n"
                                  "\n"
                                  "[general]\n"
                                  "Foo=bar\n"
                                  "left=12\n"
                                  "Top = 34\n"
                                  "COM port=2\n"
                                  "COM baud rate=57600\n") +
                   PortsSection({{2, Device(line)}}));
    MessageBoxWatcher boxes;
    auto window = std::make_unique<MainWindow>(settings.Path());
    EXPECT_EQ(window->pos(), QPoint(12, 34));
    window->show();
    // The one value changed before closing, so every other line of the file can be expected back
    // with its own wording.
    Item(*window, "rgN38400")->trigger();
    Item(*window, "N5")->trigger(); // "Выход"
    ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }));

    // Written when the window closes.
    const QString file = settings.Read();
    // The input has LF line ends and the file comes back with CRLF. Comments, foreign sections and
    // blank lines keep their text and place.
    EXPECT_TRUE(
        file.startsWith(QStringLiteral("; kept comment\r\n[Mine]\r\nalpha = 1\r\n\r\n[general]\r\n")));
    // The new rate replaces the old one on its own line. The unknown key stays first, and "Top =
    // 34" keeps its spaces because its value did not change.
    EXPECT_EQ(SectionLines(file, QStringLiteral("general")).mid(0, 5),
              (QStringList{QStringLiteral("Foo=bar"), QStringLiteral("left=12"), QStringLiteral("Top = 34"),
                           QStringLiteral("COM port=2"), QStringLiteral("COM baud rate=38400")}));
    EXPECT_EQ(SectionLines(file, QStringLiteral("Ports")).value(1), QStringLiteral("COM2=") + Device(line));
    window.reset();
    EXPECT_EQ(settings.Read(), file) << "written once";

    // The next start reads it back.
    MainWindow again(settings.Path());
    EXPECT_EQ(again.windowTitle(), kTitle + QStringLiteral(" on COM2 @ 38400"));
    EXPECT_EQ(again.pos(), QPoint(12, 34));
    EXPECT_TRUE(boxes.Seen().empty());
}

// A settings file saved as UTF-16 by a Windows editor is read, and written back as it was.
TEST(ShellSettings, Utf16FileSurvivesAStartAndACloseByteForByte)
{
    TempSettings settings;
    settings.Write(QStringLiteral("; Котельная\n[General]\nCOM port=0\n") + PortsSection());
    MessageBoxWatcher boxes;
    // This first run brings the file into the form the program itself writes. Whatever differs
    // after the second run then comes from the encoding, not from keys being added or line ends
    // changed.
    std::make_unique<MainWindow>(settings.Path())->close(); // the file as the program writes it
    QFile file(settings.Path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The byte order mark is written in front of the text, as Windows editors do, and must survive
    // the round trip as well.
    QStringEncoder encode(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray utf16 = encode(QString::fromUtf8(file.readAll()));
    file.close();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(utf16);
    file.close();

    {
        MainWindow window(settings.Path());
        EXPECT_EQ(window.pos(), QPoint(0, 0));
        window.close();
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Bytes are compared, not decoded text, so a change of encoding, a lost byte order mark or a
    // different line end would each show.
    EXPECT_EQ(file.readAll(), utf16);
    EXPECT_TRUE(boxes.Seen().empty()) << boxes.Texts().join(QLatin1Char('\n')).toStdString();
}

} // namespace

// How the window goes away when its settings file cannot be written: closed by the user (a message
// box says so), closed for a signal, or destroyed without closing (nobody is asked: stderr says so).
TEST(ShellSettings, FileThatCannotBeWrittenIsReported)
{
    enum class End { Close, CloseForSignal, Destroy };
    struct Case {
        End end;
        // True when the failure is told in a message box, false when it goes to stderr.
        bool box;
    };
    for (const Case &c :
         {Case{End::Close, true}, Case{End::CloseForSignal, false}, Case{End::Destroy, false}}) {
        SCOPED_TRACE(static_cast<int>(c.end));
        // The settings file's folder goes away while the program runs.
        TempSettings settings;
        // A folder of the test's own can be removed as a whole, which makes the path unwritable
        // without touching anything else.
        const QString folder = settings.Path() + QStringLiteral(".folder");
        const QString unreachable = folder + QStringLiteral("/HeatPilot.INI");
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(unreachable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((QStringLiteral("[General]\nCOM port=0\n") + PortsSection()).toUtf8());
        file.close();
        const QString message = QStringLiteral("Файл настроек не записан: ") + unreachable;
        MessageBoxWatcher boxes;
        // Capturing has to begin before the window exists and end after it is gone, because the
        // destructor may be what writes the message.
        testing::internal::CaptureStderr();
        {
            MainWindow window(unreachable);
            EXPECT_TRUE(boxes.Texts().isEmpty());
            // Removed only after construction, so that the start reads a good file and just the
            // writing fails.
            ASSERT_TRUE(QDir(folder).removeRecursively());
            window.show();
            if (c.end == End::Close)
                window.close();
            else if (c.end == End::CloseForSignal)
                window.CloseForSignal();
            // Counted here while the window still exists and again after its destruction: the
            // first count shows that closing reports the failure, the second that the destructor
            // adds no further box.
            EXPECT_EQ(boxes.Texts().count(message), c.box ? 1 : 0);
        }
        const QString errors = QString::fromLocal8Bit(testing::internal::GetCapturedStderr());
        EXPECT_EQ(boxes.Texts().count(message), c.box ? 1 : 0) << "reported once, never by the destructor";
        // Exactly one of the two channels carries the message, so a failure told in a box must not
        // appear on stderr as well.
        EXPECT_EQ(errors.contains(message), !c.box) << errors.toStdString();
        if (c.box) {
            EXPECT_EQ(boxes.Seen().back().icon, QMessageBox::Warning);
        }
    }
}
