// An install into a temporary prefix: what it puts in place, and that the installed programs run from
// there with the installed library, the window keeping its settings in the user's folder.
#include "Guide.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <memory>

namespace {

// The three folders are relative to the prefix: InPrefix puts the prefix and a slash in front of
// them.
const QString binDir = QStringLiteral(INSTALL_BINDIR);
const QString libDir = QStringLiteral(INSTALL_LIBDIR);
const QString dataDir = QStringLiteral(INSTALL_DATADIR);

QStringList InstalledPrograms()
{
    // The names come in one string, parted by commas. They are compared with file names as they
    // stand, so a blank after a comma would become part of a name. The tests below skip a program
    // that this list does not hold.
    return QStringLiteral(INSTALLED_PROGRAMS).split(QLatin1Char(','));
}

QByteArray ReadAll(const QString &path)
{
    // A file that cannot be opened reads as empty, so callers treat a missing file like an empty
    // one. CatchesSigterm relies on that when the process has already gone.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The environment of a user whose home is HOME, with no library path that could hide a wrong RPATH.
QProcessEnvironment UserEnvironment(const QString &home)
{
    // It starts from this process's environment, so PATH and the like stay, and then changes what
    // ties a program to the current session.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("HOME"), home);
    // An inherited XDG_CONFIG_HOME would take precedence over HOME and lead the program to the
    // real user's settings, so both are set.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    // Only the variable is set here; the test that starts the window creates the folder itself.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

struct Outcome {
    // Stays -1 when there is no exit code to report: the program did not start, ran out of time or
    // crashed.
    int exitCode = -1;
    QByteArray output;
};

// Runs a program to its end and returns its exit code and output. Without an environment argument
// the child inherits this process's own.
Outcome Execute(const QString &program, const QStringList &arguments, const QProcessEnvironment &env = {})
{
    QProcess process;
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    // Error text lands in the same output, so a failed expectation can print the reason.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished also returns false when the program could not be started. After 60 seconds
    // the output so far is returned, and the destructor of QProcess kills the child.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, process.readAll()};
    return {process.exitCode(), process.readAll()};
}

// Where ldd's report says the library was found, cleaned ("bin/../lib" is "lib").
QString ResolvedPath(const QByteArray &lddOutput, const QByteArray &library)
{
    for (const QByteArray &line : lddOutput.split('\n')) {
        // A line such as "libcomframe.so => /p/lib/libcomframe.so (0x...)" splits into the name,
        // the arrow, the path and the address. For "=> not found" the third part is "not", which
        // equals no expected path, so the caller's comparison fails as it should.
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() >= 3 && parts[0] == library && parts[1] == "=>")
            return QDir::cleanPath(QString::fromLocal8Bit(parts[2]));
    }
    // The program does not link the library, or ldd gave no report.
    return {};
}

// Whether the process has its SIGTERM handler in place (so a SIGTERM closes the window the normal way).
bool CatchesSigterm(qint64 pid)
{
    // The kernel prints the caught signals as a hexadecimal mask in which signal n is bit n-1.
    // SIGTERM is 15, so a mask of 4000 shifted right by 14 gives 1. The 7 is the length of
    // "SigCgt:".
    for (const QByteArray &line : ReadAll(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// One install for the whole suite, into a temporary prefix.
class Installed : public ::testing::Test {
  protected:
    // Nothing is asserted here: the outcome is stored, and SetUp fails each test with the
    // install's output if it went wrong. The temporary folder has to exist before Prefix() is
    // called.
    static void SetUpTestSuite()
    {
        root_ = std::make_unique<QTemporaryDir>();
        const Outcome install = Execute(
            QStringLiteral(CMAKE_COMMAND_PATH),
            {QStringLiteral("--install"), QStringLiteral(BUILD_TREE), QStringLiteral("--prefix"), Prefix()});
        installOutput_ = install.output;
        installed_ = install.exitCode == 0;
    }
    // Deletes the temporary folder with all its content while the application object in main still
    // exists.
    static void TearDownTestSuite() { root_.reset(); }
    // A fatal failure in SetUp keeps the test body from running on a half-made prefix.
    void SetUp() override { ASSERT_TRUE(installed_) << installOutput_.toStdString(); }

    static QString Prefix() { return root_->filePath(QStringLiteral("prefix")); }
    static QString InPrefix(const QString &relative) { return Prefix() + QLatin1Char('/') + relative; }
    static QString Program(const QString &name) { return InPrefix(binDir + QLatin1Char('/') + name); }
    // Lies beside the prefix, not in it, so what the window writes never mixes with the installed
    // files.
    static QString Home() { return root_->filePath(QStringLiteral("home")); }

    static inline std::unique_ptr<QTemporaryDir> root_;
    static inline bool installed_ = false;
    static inline QByteArray installOutput_;
};

TEST_F(Installed, PutsProgramsLibraryLauncherAndIconsInPlaceAndNothingOfTheBuild)
{
    for (const QString &program : InstalledPrograms())
        EXPECT_TRUE(QFileInfo(Program(program)).isExecutable()) << program.toStdString();
    const QStringList wanted = {
        libDir + QStringLiteral("/libcomframe.so"),
        dataDir + QStringLiteral("/applications/heatpilot.desktop"),
        dataDir + QStringLiteral("/icons/hicolor/scalable/apps/heatpilot.svg"),
        dataDir + QStringLiteral("/icons/hicolor/48x48/apps/heatpilot.png"),
        dataDir + QStringLiteral("/icons/hicolor/256x256/apps/heatpilot.png"),
    };
    for (const QString &file : wanted)
        EXPECT_TRUE(QFileInfo::exists(InPrefix(file))) << file.toStdString();

    // Tests, benchmarks, static libraries and headers stay in the build tree.
    const QStringList programs = QDir(InPrefix(binDir)).entryList(QDir::Files);
    // The opposite direction of the first loop: a program that is installed but not listed fails
    // too.
    for (const QString &program : programs)
        EXPECT_TRUE(InstalledPrograms().contains(program))
            << "not a program to install: " << program.toStdString();
    QDirIterator all(Prefix(), QDir::Files, QDirIterator::Subdirectories);
    while (all.hasNext()) {
        const QString file = all.next();
        EXPECT_FALSE(file.endsWith(QStringLiteral(".a")) || file.endsWith(QStringLiteral(".h")))
            << file.toStdString();
    }

    const QByteArray launcher =
        ReadAll(InPrefix(dataDir + QStringLiteral("/applications/heatpilot.desktop")));
    // The line breaks on both sides make this a match of the whole line, so "Exec=HeatPilot %F" or
    // a TryExec line would not do.
    EXPECT_TRUE(launcher.contains("\nExec=HeatPilot\n"));
    EXPECT_TRUE(launcher.contains("\nIcon=heatpilot\n"));
    EXPECT_TRUE(launcher.contains("\nName=HeatPilot\n"));
}

TEST_F(Installed, ManualIsInstalledWithItsPicturesAndFoundByTheProgram)
{
    const QString guide = InPrefix(dataDir + QStringLiteral("/doc/heatpilot/guide-ru.html"));
    const QString html = QString::fromUtf8(ReadAll(guide));
    ASSERT_FALSE(html.isEmpty()) << guide.toStdString();
    EXPECT_TRUE(html.contains(QLatin1String("<meta charset=\"utf-8\">")));
    EXPECT_TRUE(html.contains(QStringLiteral("руководство наладчика")));
    EXPECT_TRUE(html.contains(QStringLiteral("<table>"))) << "the message table rendered";

    const QRegularExpression image(QStringLiteral("<img src=\"([^\"]+)\""));
    // Counted so that a page without a single picture does not pass just because the loop had
    // nothing to check.
    int images = 0;
    for (const QRegularExpressionMatch &m : image.globalMatch(html)) {
        ++images;
        // The picture paths in the page are relative, so they are resolved against the folder of
        // the page, as a browser does.
        EXPECT_TRUE(QFileInfo::exists(QFileInfo(guide).dir().filePath(m.captured(1))))
            << m.captured(1).toStdString();
    }
    EXPECT_GT(images, 0);

    // "Руководство" of the installed program opens this copy, not the build tree's.
    EXPECT_EQ(GuidePath(InPrefix(binDir)), QFileInfo(guide).absoluteFilePath());
}

TEST_F(Installed, ProgramsRunWithTheInstalledLibrary)
{
    // Cleaned in the same way as ResolvedPath cleans its result, otherwise equal places could
    // differ as text.
    const QString library = QDir::cleanPath(InPrefix(libDir + QStringLiteral("/libcomframe.so")));
    for (const QString &program : {QStringLiteral("HeatPilot"), QStringLiteral("heatpilot-cli")}) {
        if (!InstalledPrograms().contains(program))
            continue;
        const Outcome ldd = Execute(QStringLiteral("ldd"), {Program(program)}, UserEnvironment(Home()));
        EXPECT_EQ(ResolvedPath(ldd.output, "libcomframe.so"), library) << program.toStdString() << ":\n"
                                                                       << ldd.output.toStdString();
        // Covers the other libraries as well: one missing dependency is enough to keep the program
        // from starting.
        EXPECT_FALSE(ldd.output.contains("not found")) << ldd.output.toStdString();
    }
    for (const QString &program : {QStringLiteral("km3040-sim"), QStringLiteral("heatpilot-cli")}) {
        if (!InstalledPrograms().contains(program))
            continue;
        const Outcome help = Execute(Program(program), {QStringLiteral("--help")}, UserEnvironment(Home()));
        EXPECT_EQ(help.exitCode, 0) << program.toStdString() << ":\n" << help.output.toStdString();
        EXPECT_FALSE(help.output.isEmpty()) << program.toStdString();
    }
}

TEST_F(Installed, WindowStartsEndsOnSigtermAndKeepsSettingsInTheUsersFolder)
{
    // Every port at a path that does not exist, none opened at start.
    const QString userFolder = Home() + QStringLiteral("/.config");
    // Opening a QFile for writing does not create folders, so the settings folder must be there
    // first.
    ASSERT_TRUE(QDir().mkpath(userFolder));
    ASSERT_TRUE(QDir().mkpath(Home() + QStringLiteral("/runtime")));
    QByteArray settings = "[General]\r\nCOM port=0\r\n[Ports]\r\n";
    // Both %1 take the port number and %2 the folder: port 3 gives "COM3=<folder>/no-such-tty3".
    for (int port = 1; port <= 12; ++port)
        settings += QStringLiteral("COM%1=%2/no-such-tty%1\r\n").arg(port).arg(root_->path()).toLocal8Bit();
    const QString settingsFile = userFolder + QStringLiteral("/HeatPilot.INI");
    {
        // The block closes the file, which flushes it to disk before the window reads it.
        QFile file(settingsFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(settings);
    }

    QProcess window;
    window.setProcessEnvironment(UserEnvironment(Home()));
    window.setProcessChannelMode(QProcess::MergedChannels);
    window.start(Program(QStringLiteral("HeatPilot")), {});
    ASSERT_TRUE(window.waitForStarted(10000));
    // Waits up to 300 times 100 ms, 30 seconds, for the handler. A SIGTERM sent earlier would kill
    // the process outright, and the exit status below would be a crash instead of a normal exit.
    for (int i = 0; i < 300 && window.state() == QProcess::Running && !CatchesSigterm(window.processId());
         ++i)
        QThread::msleep(100);
    // The handler being in place does not yet mean that the window exists, hence one more second.
    QThread::msleep(1000); // the window gets built and shown
    ASSERT_EQ(window.state(), QProcess::Running) << window.readAll().toStdString();

    ::kill(static_cast<pid_t>(window.processId()), SIGTERM);
    ASSERT_TRUE(window.waitForFinished(30000));
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit) << window.readAll().toStdString();
    EXPECT_EQ(window.exitCode(), 0);

    // Read only after the process has ended, since the position is written on close.
    const QByteArray written = ReadAll(settingsFile);
    EXPECT_TRUE(written.contains("Left=")) << "the window's position is written on close:\n"
                                           << written.toStdString();
    // The port entries given at the start must survive the rewriting of the file.
    EXPECT_TRUE(written.contains(QStringLiteral("COM12=%1/no-such-tty12").arg(root_->path()).toLocal8Bit()));
    // The program's own folder must stay free of settings, as a user could not write there in a
    // system-wide install.
    EXPECT_FALSE(QFileInfo::exists(Program(QStringLiteral("HeatPilot.INI"))));
}

} // namespace

// The test has its own main because the application object has to exist before the first test runs
// processes. It keeps a reference to argc, which therefore must live as long as it does.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
