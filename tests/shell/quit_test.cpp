// SIGINT and SIGTERM end the real program the normal way: the settings file gets written, also while
// the message about a missing port is still open; a settings file that cannot be written is reported on
// stderr, and no message box waits for an answer.
#include "IniFile.h"
#include "WindowTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

namespace {

// The program and its library copied into a folder of their own: the settings file sits next to them.
class InstalledCopy {
  public:
    InstalledCopy()
    {
        for (const char *file : {HEATPILOT_EXE, COMFRAME_LIB}) {
            const QString from = QString::fromLocal8Bit(file);
            EXPECT_TRUE(QFile::copy(from, dir_.filePath(QFileInfo(from).fileName()))) << file;
        }
    }
    QString Program() const
    {
        return dir_.filePath(QFileInfo(QString::fromLocal8Bit(HEATPILOT_EXE)).fileName());
    }
    QString Settings() const { return dir_.filePath(QStringLiteral("HeatPilot.INI")); }

  private:
    QTemporaryDir dir_;
};

QString ProcStatusField(qint64 pid, const QString &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field.toLatin1() + ':'))
            return QString::fromLatin1(line.mid(field.size() + 1)).trimmed();
    return {};
}

// The program has set up its handler for the signal.
bool Catches(qint64 pid, int signal)
{
    bool ok = false;
    const quint64 caught = ProcStatusField(pid, QStringLiteral("SigCgt")).toULongLong(&ok, 16);
    return ok && (caught & (quint64{1} << (signal - 1)));
}

// The main thread waits in its event loop (here: the message box's) for something to happen.
bool WaitsForEvents(qint64 pid)
{
    QFile wchan(QStringLiteral("/proc/%1/wchan").arg(pid));
    if (!wchan.open(QIODevice::ReadOnly))
        return true; // nothing to go by: the handler is in place, which is what matters
    const QByteArray where = wchan.readAll();
    return where.contains("poll") || where == "0";
}

struct QuitCase {
    int signal;
    bool missingPort;         // the message box is open when the signal comes
    bool cannotWrite = false; // writing the settings file fails
};

void PrintTo(const QuitCase &c, std::ostream *out)
{
    *out << (c.signal == SIGTERM ? "SIGTERM" : "SIGINT") << (c.missingPort ? " with the message open" : "")
         << (c.cannotWrite ? " and a settings file that cannot be written" : "");
}

// Every file the child writes may grow to a few bytes only: writing the settings file fails.
void LimitFileSize()
{
    ::signal(SIGXFSZ, SIG_IGN); // a write beyond the limit fails instead of killing the program
    const rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

class Quit : public ::testing::TestWithParam<QuitCase> {};

TEST_P(Quit, ClosesNormallyAndWritesTheSettings)
{
    InstalledCopy copy;
    QFile ini(copy.Settings());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    QByteArray text = GetParam().missingPort ? "[General]\nCOM port=1\n" : "[General]\nCOM port=0\n";
    text += "[Ports]\n";
    for (int n = 1; n <= 12; ++n)
        text += "COM" + QByteArray::number(n) + "=/dev/heatpilot-test-missing\n";
    ini.write(text);
    ini.close();

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    if (GetParam().cannotWrite)
        program.setChildProcessModifier(LimitFileSize);
    program.start(copy.Program(), {});
    ASSERT_TRUE(program.waitForStarted());
    const qint64 pid = program.processId();
    ASSERT_TRUE(WaitFor([&] { return Catches(pid, GetParam().signal) && WaitsForEvents(pid); }, 10000));

    ::kill(static_cast<pid_t>(pid), GetParam().signal);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    if (GetParam().cannotWrite) {
        EXPECT_TRUE(program.readAllStandardError().contains("Файл настроек не записан"));
        QFile kept(copy.Settings());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), text) << "the file as it was";
        return;
    }
    IniFile result(copy.Settings());
    result.Load();
    EXPECT_EQ(result.ReadString(QStringLiteral("General"), QStringLiteral("COM baud rate"), QString()),
              QStringLiteral("115200"));
    EXPECT_EQ(result.ReadString(QStringLiteral("General"), QStringLiteral("COM port"), QString()),
              QStringLiteral("0"));
    EXPECT_EQ(result.ReadString(QStringLiteral("Ports"), QStringLiteral("COM1"), QString()),
              QStringLiteral("/dev/heatpilot-test-missing"));
}

INSTANTIATE_TEST_SUITE_P(Signals, Quit,
                         ::testing::Values(QuitCase{SIGTERM, true}, QuitCase{SIGINT, true},
                                           QuitCase{SIGTERM, false}, QuitCase{SIGTERM, false, true},
                                           QuitCase{SIGINT, true, true}),
                         [](const auto &info) {
                             return std::string(info.param.signal == SIGTERM ? "Term" : "Int") +
                                    (info.param.missingPort ? "WithMessageOpen" : "WhileRunning") +
                                    (info.param.cannotWrite ? "SettingsNotWritable" : "");
                         });

} // namespace
