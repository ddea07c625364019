// Where the settings file lives: beside a program in a build tree, in the user's configuration folder
// for an installed one.
#include "BuildConfig.h"
#include "SettingsPath.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {

// A folder tree with a program in it, optionally with the marker an install leaves; the user's folder
// (XDG_CONFIG_HOME, on Windows APPDATA) points at a folder of its own while the fixture lives.
class SettingsPlace : public ::testing::Test {
  protected:
    static constexpr const char *kUserFolderVariables[] = {"XDG_CONFIG_HOME", "APPDATA"};

    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        for (const char *variable : kUserFolderVariables) {
            savedUserFolders_.push_back(qgetenv(variable));
            qputenv(variable, QDir::toNativeSeparators(UserFolder()).toLocal8Bit());
        }
    }
    void TearDown() override
    {
        for (std::size_t index = 0; index < savedUserFolders_.size(); ++index) {
            if (savedUserFolders_[index].isNull())
                qunsetenv(kUserFolderVariables[index]);
            else
                qputenv(kUserFolderVariables[index], savedUserFolders_[index]);
        }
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
    std::vector<QByteArray> savedUserFolders_;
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
