// Test main for the rules of app/core: Qt Core only, no widgets, Russian locale by default (decimal
// comma), as on the engineers' machines.
#include <gtest/gtest.h>

#include "TemporaryHome.h"

#include <QCoreApplication>
#include <QLocale>

int main(int argc, char **argv)
{
    const TemporaryHome home;
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
