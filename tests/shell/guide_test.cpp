// "Помощь" -> "Руководство" (F1) opens the engineer's manual: the address handed to the desktop, and what
// the window says when that fails. No browser is started: the opening, or the desktop's opener, is
// replaced.
#include "WindowTest.h"
#include "shell/MainWindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Gives an empty string while the bar shows no temporary message, so the tests read empty as
// "nothing was reported". It is a snapshot: a report that comes later has to be waited for.
QString Status(MainWindow &window)
{
    return Control<QStatusBar>(&window, "StatusBar1")->currentMessage();
}

TEST(ShellGuide, HelpMenuItemAndF1OpenTheManual)
{
    TempSettings settings;
    settings.Write(QStringLiteral("[General]\nCOM port=0\n") + PortsSection());
    MainWindow window(settings.Path());
    QList<QUrl> opened;
    // Stands in for the desktop: it notes each address, and by returning true tells the window
    // that the manual did open. The status bar must therefore still be empty at the end of the
    // test.
    window.SetUrlOpener([&opened](const QUrl &url) {
        opened << url;
        return true;
    });

    auto *item = Control<QAction>(&window, "Guide");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Руководство"));
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::Key_F1));
    const QList<QAction *> help = Control<QMenu>(&window, "menuHelp")->actions();
    // Stops here on an empty menu, since first() on an empty list is not allowed.
    ASSERT_FALSE(help.isEmpty());
    EXPECT_EQ(help.first(), item) << "first item of \"Помощь\", above \"О программе\"";

    // From the build tree the manual is the HTML rendered beside the build.
    const QUrl url = MainWindow::GuideUrl();
    // toLocalFile() gives an empty string for an address that is not a file, so the path checks
    // below mean something only after this one.
    ASSERT_TRUE(url.isLocalFile()) << url.toString().toStdString();
    EXPECT_TRUE(QFileInfo(url.toLocalFile()).isFile());
    EXPECT_TRUE(url.toLocalFile().endsWith(QLatin1String("/doc/guide-ru.html"))) << url.toString().toStdString();
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(url.toLocalFile()).dir().filePath(QStringLiteral("screenshots/01-TabCommon.png"))))
        << "its pictures beside it";

    // The count is checked with no wait in between, so the opener has to be called before
    // trigger() returns.
    item->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), url);

    window.show();
    window.activateWindow();
    // Qt matches a shortcut only in the active window; a key sent before activation could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F1);
    // Two in total means the key added exactly one opening to the menu item's.
    ASSERT_EQ(opened.size(), 2) << "F1 opens it too";
    EXPECT_EQ(opened.last(), url);
    EXPECT_TRUE(Status(window).isEmpty()) << Status(window).toStdString();
}

TEST(ShellGuide, ManualThatDoesNotOpenIsReported)
{
    TempSettings settings;
    settings.Write(QStringLiteral("[General]\nCOM port=0\n") + PortsSection());
    MainWindow window(settings.Path());
    window.SetUrlOpener([](const QUrl &) { return false; });

    Control<QAction>(&window, "Guide")->trigger();
    EXPECT_TRUE(Status(window).startsWith(QStringLiteral("Не удалось открыть руководство: ")))
        << Status(window).toStdString();
    // Only the start and the end of the message are fixed here; the next test compares a whole
    // message.
    EXPECT_TRUE(Status(window).endsWith(QLatin1String("guide-ru.html"))) << "names the file";
}

// The desktop's own opener, xdg-open, stood in for by a script on PATH: one that opens (and notes the
// address it was given), and one that finds no program for it, as on a machine without any browser.
TEST(ShellGuide, TheDesktopsOpenerThatFindsNoBrowserIsReported)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QByteArray path = qgetenv("PATH");
    // Replaces PATH instead of adding to it, so a real xdg-open elsewhere on it cannot be found.
    // The scripts still run: they name /bin/sh in full and use only what the shell has built in.
    qputenv("PATH", QFile::encodeName(bin.path()));
    const struct {
        const char *what;
        const char *script;
        bool reported;
    } cases[] = {
        {"a browser opens it", "#!/bin/sh\necho \"$1\" > \"${0%/*}/opened\"\nexit 0\n", false},
        {"no browser at all", "#!/bin/sh\necho \"$1\" > \"${0%/*}/opened\"\nexit 3\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(c.script);
        // Closed before it is used: this flushes the text, and Linux refuses to execute a file
        // still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Without this the note left by the first case would end the second case's wait before its
        // script had run.
        QFile::remove(bin.filePath(QStringLiteral("opened")));

        TempSettings settings;
        settings.Write(QStringLiteral("[General]\nCOM port=0\n") + PortsSection());
        MainWindow window(settings.Path());
        Control<QAction>(&window, "Guide")->trigger();
        // The note proves only that the script was started. Its exit status comes after that, so
        // the report needs a wait of its own.
        ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(bin.filePath(QStringLiteral("opened"))); }));
        // Success gives no event to wait for, so the other branch allows 200 ms for a wrong
        // message to turn up before the status is compared with an empty string.
        if (c.reported)
            EXPECT_TRUE(WaitFor([&] { return !Status(window).isEmpty(); }));
        else
            QTest::qWait(200);
        QFile opened(bin.filePath(QStringLiteral("opened")));
        ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
        // trimmed() drops the line end that echo adds.
        EXPECT_EQ(QUrl(QString::fromUtf8(opened.readAll().trimmed())), MainWindow::GuideUrl());
        const QString expected =
            c.reported ? QStringLiteral("Не удалось открыть руководство: нет браузера, чтобы показать ") +
                             QDir::toNativeSeparators(MainWindow::GuideUrl().toLocalFile())
                       : QString();
        EXPECT_EQ(Status(window), expected) << Status(window).toStdString();
    }
    // The environment belongs to the whole process, so tests that run later need the old value
    // back.
    qputenv("PATH", path);
}

} // namespace
