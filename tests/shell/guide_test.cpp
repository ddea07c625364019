// "Помощь" -> "Руководство" (F1) opens the engineer's manual: the address handed to the desktop, and what
// the window says when that fails. No browser is started: the opening is replaced.
#include "WindowTest.h"
#include "shell/MainWindow.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QStatusBar>
#include <QTest>

namespace {

// Returns the status bar's temporary message, which is empty while none is shown; the tests below
// tell success from failure by it.
QString Status(MainWindow &window)
{
    return Control<QStatusBar>(&window, "StatusBar1")->currentMessage();
}

TEST(ShellGuide, HelpMenuItemAndF1OpenTheManual)
{
    TempSettings settings;
    settings.Write(QStringLiteral("[General]\nCOM port=0\n") + PortsSection());
    MainWindow window(settings.Path());
    // The opener below holds a reference to this list, so the list must stay in scope for each
    // opening the test causes.
    QList<QUrl> opened;
    // Returning true reports a successful opening, so the status bar is expected to stay empty to
    // the end of the test.
    window.SetUrlOpener([&opened](const QUrl &url) {
        opened << url;
        return true;
    });

    auto *item = Control<QAction>(&window, "Guide");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Руководство"));
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::Key_F1));
    const QList<QAction *> help = Control<QMenu>(&window, "menuHelp")->actions();
    ASSERT_FALSE(help.isEmpty());
    EXPECT_EQ(help.first(), item) << "first item of \"Помощь\", above \"О программе\"";

    // From the build tree the manual is the HTML rendered beside the build.
    const QUrl url = MainWindow::GuideUrl();
    // Stops here for a non-local address, since toLocalFile() would then give an empty path and
    // the checks below would mean nothing.
    ASSERT_TRUE(url.isLocalFile()) << url.toString().toStdString();
    EXPECT_TRUE(QFileInfo(url.toLocalFile()).isFile());
    EXPECT_TRUE(url.toLocalFile().endsWith(QLatin1String("/doc/guide-ru.html"))) << url.toString().toStdString();
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(url.toLocalFile()).dir().filePath(QStringLiteral("screenshots/01-TabCommon.png"))))
        << "its pictures beside it";

    item->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), url);

    // trigger() works on a hidden window, but a shortcut fires only in the active one, so the key
    // press has to wait for activation.
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F1);
    // The list is not cleared in between: one address came from trigger(), the second from the
    // key.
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
    // The start and end are checked separately because the folder between them depends on where
    // the build lies.
    EXPECT_TRUE(Status(window).startsWith(QStringLiteral("Не удалось открыть руководство: ")))
        << Status(window).toStdString();
    EXPECT_TRUE(Status(window).endsWith(QLatin1String("guide-ru.html"))) << "names the file";
}

} // namespace
