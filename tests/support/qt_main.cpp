// Test main for everything that may touch Qt: one QApplication, offscreen on a 1920x1080 screen,
// Russian locale by default (decimal comma), as on the engineers' machines.
#include <gtest/gtest.h>

#include "TemporaryHome.h"
#include "widgets/AskToProceed.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

namespace {

// The offscreen platform's screen, from a configuration file named in the platform's argument.
QByteArray OffscreenPlatform(const QTemporaryDir &dir)
{
    QFile config(dir.filePath(QStringLiteral("screen.json")));
    if (!dir.isValid() || !config.open(QIODevice::WriteOnly) ||
        config.write(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": 1920, "height": 1080,
                         "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") < 0)
        return "offscreen";
    return "offscreen:configfile=" + QFile::encodeName(config.fileName());
}

} // namespace

int main(int argc, char **argv)
{
    const TemporaryHome home;
    const QTemporaryDir screenDir;
    qputenv("QT_QPA_PLATFORM", OffscreenPlatform(screenDir));
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // The window's confirmations are answered "Да" unless a test answers them itself: a question box
    // would wait for nobody.
    SetProceedQuestion([](QWidget *, const QString &, const QString &) { return true; });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
