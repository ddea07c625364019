// Where the settings file lives: beside a program in a build tree, in the user's configuration folder
// for an installed one.
#include "BuildConfig.h"
#include "SettingsPath.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A folder tree with a program in it, optionally with the marker an install leaves; XDG_CONFIG_HOME points
// at a folder of its own while the fixture lives.
class SettingsPlace : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        savedConfigHome_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", UserFolder().toLocal8Bit());
    }
    void TearDown() override
    {
        if (savedConfigHome_.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedConfigHome_);
    }

    QString UserFolder() const { return root_.filePath(QStringLiteral("home/.config")); }
    // Makes PREFIX/folder/HeatPilot and, for an install, the marker; answers the program's path.
    QString Program(const QString &folder, bool installed) const
    {
        const QDir prefix(root_.filePath(QStringLiteral("prefix")));
        const QString program = prefix.filePath(folder + QStringLiteral("/HeatPilot"));
        QDir().mkpath(QFileInfo(program).path());
        QFile(program).open(QIODevice::WriteOnly);
        if (installed) {
            const QString marker =
                QFileInfo(program).dir().filePath(QStringLiteral(HEATPILOT_INSTALL_MARKER));
            QDir().mkpath(QFileInfo(marker).path());
            QFile(marker).open(QIODevice::WriteOnly);
        }
        return program;
    }

    QTemporaryDir root_;
    QByteArray savedConfigHome_;
};

TEST_F(SettingsPlace, BuildTreeProgramKeepsItBesideItself)
{
    // A bin/ folder alone does not make an install: only the marker does.
    for (const QString &folder : {QStringLiteral("app"), QStringLiteral("bin")}) {
        const QString program = Program(folder, false);
        EXPECT_FALSE(IsInstalledProgram(program)) << folder.toStdString();
        EXPECT_EQ(SettingsFilePath(program),
                  QFileInfo(program).dir().filePath(QStringLiteral("HeatPilot.INI")))
            << folder.toStdString();
    }
}

TEST_F(SettingsPlace, InstalledProgramKeepsItInTheUsersFolder)
{
    const QString program = Program(QStringLiteral("bin"), true);
    EXPECT_TRUE(IsInstalledProgram(program));
    const QString settings = SettingsFilePath(program);
    EXPECT_EQ(settings, QDir(UserFolder()).filePath(QStringLiteral("HeatPilot.INI")));
    EXPECT_TRUE(QFileInfo(UserFolder()).isDir()) << "the user's folder is made when missing";
}

} // namespace
