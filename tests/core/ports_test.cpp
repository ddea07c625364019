// The serial ports as the program names them, the rates it opens them at, and why one failed to open.
#include "IniFile.h"
#include "PortFailure.h"
#include "PortNames.h"
#include "PtyPair.h"
#include "SerialLine.h"
#include "TestLine.h"

#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Turns port numbers into device names, requested rates into usable ones and system errors into
// reasons, first as plain lookups and then through real failed opens. The lookups are tables of
// input and expected result, so a new case is a new row. The last test makes each failure on a
// temporary path, /dev/null or a pseudo-terminal and reads the reason from the one SerialLine the
// rows share.
TEST(PortDevices, DefaultsWithoutAPortsSectionAndTheSectionWhereItHasAKey)
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("none.INI"))); // no file: every port has its default
    // Ports 1 to 8 count up from ttyUSB0 and ports from 9 on restart at ttyS0, so 8 gives ttyUSB7
    // and 12 gives ttyS3.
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
    // Both ends of the range belong to it: 50 and 4000000 stay, 49 and 4000001 become 115200.
    // 250000 must pass although termios on Linux has no constant for it.
    const std::pair<int, int> cases[] = {
        {4800, 4800}, {115200, 115200}, {250000, 250000},  {50, 50},          {4000000, 4000000}, {0, 115200},
        {-1, 115200}, {49, 115200},     {4000001, 115200}, {9999999, 115200}, {-115200, 115200},
    };
    for (const auto &[given, used] : cases)
        EXPECT_EQ(UsableBaudRate(given), used) << given;
}

TEST(PortFailures, ReasonFollowsTheSystemsErrorOfTheCallThatFailed)
{
    struct Case {
        int error;
        PortFailure failure;
        const char *text;
    };
    // Several errors share one reason, EIO has the general system text, and 0 means that no call
    // failed, so its text is empty.
    const Case cases[] = {
        {ENOENT, PortFailure::Missing, "Устройство /dev/ttyUSB3 не найдено."},
        {ENODEV, PortFailure::Missing, "Устройство /dev/ttyUSB3 не найдено."},
        {ENXIO, PortFailure::Missing, "Устройство /dev/ttyUSB3 не найдено."},
        {EACCES,
         PortFailure::NotPermitted,
         "Нет доступа к устройству /dev/ttyUSB3: пользователь должен входить в группу dialout."},
        {EPERM,
         PortFailure::NotPermitted,
         "Нет доступа к устройству /dev/ttyUSB3: пользователь должен входить в группу dialout."},
        {EBUSY, PortFailure::InUse, "Устройство /dev/ttyUSB3 занято другой программой."},
        {EWOULDBLOCK, PortFailure::InUse, "Устройство /dev/ttyUSB3 занято другой программой."},
        {ENOTTY, PortFailure::NotSerial, "Устройство /dev/ttyUSB3 не является последовательным портом."},
        {EINVAL, PortFailure::RateRefused, "Устройство /dev/ttyUSB3 не поддерживает выбранную скорость обмена."},
        {EIO, PortFailure::System, "Устройство /dev/ttyUSB3 не открылось: ошибка системы."},
        {0, PortFailure::Unknown, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ClassifyPortFailure(c.error), c.failure) << c.text;
        EXPECT_EQ(PortFailureReason(QStringLiteral("/dev/ttyUSB3"), c.error), QString::fromUtf8(c.text));
    }
}

// The reason comes from the failed open itself, not from looking at the device afterwards: a device
// that is there and free but no serial line, or a rate it cannot take, is not "in use".
TEST(PortFailures, FailedOpenNamesWhatReallyWentWrong)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("ttyUSB0"));
    PtyPair pty;
    const QString held = QString::fromStdString(pty.slavePath());
    const int other = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // Exclusive mode makes a further open of this terminal fail with EBUSY. The descriptor stays
    // open until the loop is done, so the device is held while the line tries it.
    ASSERT_EQ(::ioctl(other, TIOCEXCL), 0);
    PtyPair free;
    const QString freeLine = QString::fromStdString(free.slavePath());
    // Each row fails for one cause. The last device is free and a real terminal, so the rate 0
    // alone can stop it; OpenDevice has to refuse that rate, not replace it as UsableBaudRate
    // does.
    const struct {
        QString device;
        int baud;
        QString reason;
    } cases[] = {
        {missing, 115200, QStringLiteral("Устройство %1 не найдено.").arg(missing)},
        {QStringLiteral("/dev/null"), 115200,
         QStringLiteral("Устройство /dev/null не является последовательным портом.")},
        {held, 115200, QStringLiteral("Устройство %1 занято другой программой.").arg(held)},
        {freeLine, 0, QStringLiteral("Устройство %1 не поддерживает выбранную скорость обмена.").arg(freeLine)},
    };
    SerialLine &line = TestLine();
    for (const auto &c : cases) {
        EXPECT_FALSE(line.OpenDevice(c.device, c.baud)) << c.device.toStdString();
        // The line is reused, so a reason left over from the row before would show here.
        EXPECT_EQ(line.FailureReason(), c.reason);
    }
    ::close(other);
}

} // namespace
