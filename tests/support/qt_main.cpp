// Test main for everything that may touch Qt: one QApplication, offscreen, Russian locale by default
// (decimal comma), as on the engineers' machines.
#include <gtest/gtest.h>

#include "AskToProceed.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // The window's confirmations are answered "Да" unless a test answers them itself: a question box
    // would wait for nobody.
    SetProceedQuestion([](QWidget *, const QString &, const QString &) { return true; });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
