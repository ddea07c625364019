// The serial ports as the program names them, the rates it opens them at, and why one failed to open.
#include "IniFile.h"
#include "PortFailure.h"
#include "PortNames.h"
#include "PtyPair.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(PortDevices, DefaultsWithoutAPortsSectionAndTheSectionWhereItHasAKey)
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("none.INI"))); // no file: every port has its default
    EXPECT_EQ(PortDevice(ini, 1), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(PortDevice(ini, 8), QStringLiteral("/dev/ttyUSB7"));
    EXPECT_EQ(PortDevice(ini, 9), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(PortDevice(ini, 12), QStringLiteral("/dev/ttyS3"));
    ini.WriteString(QStringLiteral("ports"), QStringLiteral("com9"), QStringLiteral("/dev/ttyACM0"));
    EXPECT_EQ(PortDevice(ini, 9), QStringLiteral("/dev/ttyACM0"));
    EXPECT_EQ(PortName(12), QStringLiteral("COM12"));
}

TEST(BaudRates, RatesNoLineRunsAtFallBackToTheDefault)
{
    const std::pair<int, int> cases[] = {
        {4800, 4800}, {115200, 115200}, {250000, 250000},  {50, 50},          {4000000, 4000000}, {0, 115200},
        {-1, 115200}, {49, 115200},     {4000001, 115200}, {9999999, 115200}, {-115200, 115200},
    };
    for (const auto &[given, used] : cases)
        EXPECT_EQ(UsableBaudRate(given), used) << given;
}

TEST(PortFailures, ReasonFollowsWhatTheSystemSaysOfTheDevice)
{
    struct Case {
        DeviceProbe probe;
        PortFailure failure;
        const char *text;
    };
    const Case cases[] = {
        {{false, false}, PortFailure::Missing, "Устройство /dev/ttyUSB3 не найдено."},
        {{true, false},
         PortFailure::NotPermitted,
         "Нет доступа к устройству /dev/ttyUSB3: пользователь должен входить в группу dialout."},
        {{true, true}, PortFailure::InUse, "Устройство /dev/ttyUSB3 занято другой программой."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ClassifyPortFailure(c.probe), c.failure) << c.text;
        EXPECT_EQ(PortFailureText(c.failure, QStringLiteral("/dev/ttyUSB3")), QString::fromUtf8(c.text));
    }
    EXPECT_TRUE(PortFailureText(PortFailure::Unknown, QStringLiteral("/dev/ttyUSB3")).isEmpty());
}

TEST(PortFailures, ProbeLooksAtTheDevicePathWithoutOpeningIt)
{
    QTemporaryDir dir;
    const DeviceProbe missing = ProbeDevice(dir.filePath(QStringLiteral("ttyUSB0")));
    EXPECT_FALSE(missing.exists);
    PtyPair pty;
    const DeviceProbe there = ProbeDevice(QString::fromStdString(pty.slavePath()));
    EXPECT_TRUE(there.exists);
    EXPECT_TRUE(there.permitted);
    EXPECT_EQ(PortFailureReason(dir.filePath(QStringLiteral("ttyUSB0"))),
              QStringLiteral("Устройство %1 не найдено.").arg(dir.filePath(QStringLiteral("ttyUSB0"))));
}

} // namespace
