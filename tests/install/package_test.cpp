// The Debian package as cpack builds it from the build tree: named heatpilot_<version>_<arch>.deb, it
// holds exactly what an install puts in place (under /usr), its Depends come from the programs'
// libraries, and the programs run from its unpacked files with the packaged library.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <set>

namespace {

// What came of one child process. An exitCode of -1 stands for a program that did not start, ran
// out of time or was ended by a signal, so a check against 0 catches these as well.
struct Outcome {
    int exitCode = -1;
    QString output;
};

// Runs a program to its end and gathers its output with standard error mixed in, so a failed check
// can print the whole of it. waitForFinished also returns false when the program cannot be
// started; that case, a run past 300000 ms (five minutes) and a crash all come back as exit code
// -1 with whatever output there was.
Outcome Execute(const QString &program, const QStringList &arguments,
                const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, QString::fromUtf8(process.readAll())};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

// The files (not folders) under a folder, by their paths relative to it.
std::set<QString> FilesUnder(const QString &root)
{
    std::set<QString> files;
    // Hidden and System add dot files and entries such as broken symbolic links, which QDir::Files
    // alone passes over, so a stray one shows up in the comparison. The ordered set makes the
    // order of the walk irrelevant.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(QDir(root).relativeFilePath(it.next()));
    return files;
}

// One package for the whole suite, with an install of the same build tree beside it.
class DebianPackage : public ::testing::Test {
  protected:
    // Installs and packs once. Each ASSERT leaves this function at the first failing step with
    // deb_ still null, which SetUp turns into a failure of each test in the suite. work_ has to
    // exist first because Path() builds on it.
    static void SetUpTestSuite()
    {
        work_ = new QTemporaryDir;
        const Outcome installed = Execute(QStringLiteral(CMAKE_COMMAND_PATH),
                                          {QStringLiteral("--install"), QStringLiteral(BUILD_TREE),
                                           QStringLiteral("--prefix"), Path("install")});
        ASSERT_EQ(installed.exitCode, 0) << installed.output.toStdString();
        const Outcome packed = Execute(
            QStringLiteral(CPACK_COMMAND_PATH),
            {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
             QStringLiteral(BUILD_TREE "/CPackConfig.cmake"), QStringLiteral("-B"), Path("package")});
        ASSERT_EQ(packed.exitCode, 0) << packed.output.toStdString();
        const QStringList debs = QDir(Path("package")).entryList({QStringLiteral("*.deb")}, QDir::Files);
        ASSERT_EQ(debs.size(), 1) << packed.output.toStdString();
        deb_ = new QString(Path("package") + QLatin1Char('/') + debs[0]);
    }
    static void TearDownTestSuite()
    {
        delete deb_;
        deb_ = nullptr;
        // Deleting the QTemporaryDir takes the install, the package and the folders unpacked by
        // the tests off the disk.
        delete work_;
        work_ = nullptr;
    }
    // A fatal failure here keeps the test body from running, so the bodies and Field() may
    // dereference deb_ without a check of their own.
    void SetUp() override { ASSERT_NE(deb_, nullptr) << "the package was not built"; }

    static QString Path(const char *name) { return work_->filePath(QString::fromLatin1(name)); }
    static QString Field(const char *name)
    {
        return Execute(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), *deb_, QString::fromLatin1(name)})
            .output.trimmed();
    }

    static inline QTemporaryDir *work_ = nullptr;
    static inline QString *deb_ = nullptr;
};

TEST_F(DebianPackage, NamedByVersionAndArchitecture)
{
    const QString arch = Execute(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).output.trimmed();
    EXPECT_EQ(QFileInfo(*deb_).fileName(),
              QStringLiteral("heatpilot_%1_%2.deb").arg(QStringLiteral(HEATPILOT_VERSION), arch));
    EXPECT_EQ(Field("Package"), QStringLiteral("heatpilot"));
    EXPECT_EQ(Field("Version"), QStringLiteral(HEATPILOT_VERSION));
    EXPECT_FALSE(Field("Maintainer").isEmpty());
    const QString description = Field("Description");
    EXPECT_TRUE(description.contains(QStringLiteral("service engineer"))) << description.toStdString();
    EXPECT_TRUE(description.contains(QString::fromUtf8("регулятор"))) << description.toStdString();
}

TEST_F(DebianPackage, HoldsWhatTheInstallRulesInstallUnderUsr)
{
    const Outcome listing = Execute(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), *deb_});
    ASSERT_EQ(listing.exitCode, 0) << listing.output.toStdString();
    std::set<QString> packaged;
    for (const QString &line : listing.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The path is the last blank-separated field of a line, so the names compared here must
        // hold no blanks.
        const QString path = line.section(QLatin1Char(' '), -1); // "-rwxr-xr-x root/root ... ./usr/bin/x"
        // FilesUnder gives files only, so the folders of the package listing are left out too.
        if (line.startsWith(QLatin1Char('d')))
            continue;
        ASSERT_TRUE(path.startsWith(QStringLiteral("./usr/"))) << line.toStdString();
        // Drops the six characters "./usr/" checked above: "./usr/bin/heatpilot-cli" becomes
        // "bin/heatpilot-cli", the form FilesUnder gives for the install.
        packaged.insert(path.mid(6));
    }
    // Fails both for a file the package lacks and for one it has too many. The four counts after
    // it catch a file that is gone from both sides, which equality would not notice.
    EXPECT_EQ(packaged, FilesUnder(Path("install")));
    EXPECT_TRUE(packaged.count(QStringLiteral("bin/HeatPilot")));
    EXPECT_TRUE(packaged.count(QStringLiteral("bin/heatpilot-cli")));
    EXPECT_TRUE(packaged.count(QStringLiteral("lib/systemd/system/heatpilot-agent.service")));
    EXPECT_TRUE(packaged.count(QStringLiteral("share/doc/heatpilot/agent/heatpilot-alerts.yml")));
}

TEST_F(DebianPackage, CarriesTheSiteAgentsServiceWithoutEnablingIt)
{
    QFile unit(Path("install") + QStringLiteral("/lib/systemd/system/heatpilot-agent.service"));
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
    const QByteArray text = unit.readAll();
    // The leading line break pins the key to the start of a line, and the blank at the end
    // requires that further arguments follow the site file.
    EXPECT_TRUE(text.contains("\nExecStart=/usr/bin/heatpilot-cli serve --site /etc/heatpilot/site.ini ")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nWantedBy=multi-user.target\n"));
    // No maintainer script enables or starts it.
    const Outcome scripts = Execute(QStringLiteral("dpkg-deb"), {QStringLiteral("--ctrl-tarfile"), *deb_});
    // --ctrl-tarfile writes a plain, uncompressed tar, so the text of the scripts can be searched
    // in it directly.
    EXPECT_FALSE(scripts.output.contains(QStringLiteral("systemctl"))) << scripts.output.toStdString();
}

TEST_F(DebianPackage, DependsOnTheLibrariesTheProgramsUse)
{
    const QString depends = Field("Depends");
    // The match is by substring, so a package name with a suffix passes as well: "libqt6core6t64"
    // contains "libqt6core6".
    for (const char *library :
         {"libc6", "libqt6core6", "libqt6widgets6", "libxlsxwriter", "xdg-utils", "qt6-translations-l10n"})
        EXPECT_TRUE(depends.contains(QString::fromLatin1(library))) << library << " in " << depends.toStdString();
    EXPECT_FALSE(depends.contains(QStringLiteral("comframe"))) << "libcomframe comes with the package";
}

// The unpacked programs find the packaged library by their run path; the window starts, with every
// port pointed at a path that does not exist, and ends on SIGTERM the normal way.
TEST_F(DebianPackage, UnpackedProgramsRun)
{
    const QString root = Path("root");
    const Outcome unpacked = Execute(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), *deb_, root});
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output.toStdString();

    const QString home = Path("home");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With this variable set, the loader could find the library elsewhere and a wrong run path
    // would go unnoticed.
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The programs get a home of their own inside the temporary folder, so the settings of the
    // user who runs the tests are neither read nor written.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/runtime")));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.config")));

    const Outcome version = Execute(root + QStringLiteral("/usr/bin/heatpilot-cli"), {QStringLiteral("--version")}, env);
    EXPECT_EQ(version.exitCode, 0) << version.output.toStdString();

    QByteArray settings = "[Ports]\r\n";
    // The first arg() fills both places of %1 and the second puts the home folder in for %2. Port
    // 3 gives "COM3=<home>/no-such-tty3".
    for (int port = 1; port <= 12; ++port)
        settings += QStringLiteral("COM%1=%2/no-such-tty%1\r\n").arg(port).arg(home).toLocal8Bit();
    QFile settingsFile(home + QStringLiteral("/.config/HeatPilot.INI"));
    ASSERT_TRUE(settingsFile.open(QIODevice::WriteOnly));
    settingsFile.write(settings);
    // Closing flushes the buffered text, which has to be on disk before the window starts and
    // reads its settings.
    settingsFile.close();

    QProcess window;
    window.setProcessEnvironment(env);
    window.setProcessChannelMode(QProcess::MergedChannels);
    window.start(root + QStringLiteral("/usr/bin/HeatPilot"), {});
    ASSERT_TRUE(window.waitForStarted(10000));
    QThread::msleep(3000); // the window gets built and shown
    ASSERT_EQ(window.state(), QProcess::Running) << window.readAll().toStdString();
    ::kill(static_cast<pid_t>(window.processId()), SIGTERM);
    ASSERT_TRUE(window.waitForFinished(30000));
    // A process that a signal kills outright counts as CrashExit. NormalExit with code 0 therefore
    // shows that the program handled SIGTERM and left through its own exit path.
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit) << window.readAll().toStdString();
    EXPECT_EQ(window.exitCode(), 0);
}

} // namespace
