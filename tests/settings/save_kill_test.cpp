// kill -9 in the middle of saving the settings file: the file is always whole, the old one or the new.
#include "KillChild.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <thread>
#include <unistd.h>

namespace {

// About 2 MB: writing it takes long enough that kills land inside the write.
QByteArray SettingsText(int generation)
{
    const QByteArray value = QByteArray::number(generation);
    const QByteArray filler(48, 'x');
    QByteArray text = "[Head]\r\nGeneration=" + value + "\r\n";
    for (const char *section : {"Middle", "Tail"}) {
        text += "[Filler" + QByteArray(section) + "]\r\n";
        for (int i = 0; i < 17500; ++i)
            text += "Key" + QByteArray::number(i) + " = " + filler + "\r\n";
        text += "[" + QByteArray(section) + "]\r\nGeneration=" + value + "\r\n";
    }
    return text;
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// The saver, started on the file; killed at once when it is destroyed.
class Saver {
  public:
    explicit Saver(const QString &path)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const QByteArray file = path.toLocal8Bit();
        char *argv[] = {const_cast<char *>(SETTINGS_SAVER), const_cast<char *>(file.constData()), nullptr};
        if (::posix_spawn(&pid_, SETTINGS_SAVER, &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
    }
    ~Saver()
    {
        Kill();
        if (out_ >= 0)
            ::close(out_);
    }

    // Waits until the saver has loaded the file.
    bool Ready() { return Next(10000) == 'r'; }
    // The temporary file of a save is open: the write is under way.
    bool Writing(const QString &dir) const
    {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid_));
        for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
            if (fd.symLinkTarget().startsWith(dir))
                return true;
        return false;
    }
    // Ends it at once, with no chance to finish anything.
    void Kill() { KillChild(pid_); }

  private:
    char Next(int waitMs)
    {
        pollfd p{out_, POLLIN, 0};
        char said = 0;
        return ::poll(&p, 1, waitMs) > 0 && ::read(out_, &said, 1) == 1 ? said : 0;
    }

    pid_t pid_ = -1;
    int out_ = -1;
};

TEST(SettingsSave, KilledDuringTheSaveLeavesTheOldOrTheNewFileWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("HeatPilot.INI"));
    const QByteArray versions[] = {SettingsText(0), SettingsText(1)};
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(versions[0]), versions[0].size());
    }

    std::mt19937 random(12345);
    int insideWrite = 0, newFiles = 0;
    for (int round = 0; round < 20; ++round) {
        Saver saver(path);
        ASSERT_TRUE(saver.Ready()) << "round " << round;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution(20, 300)(random)));
        insideWrite += saver.Writing(dir.path());
        saver.Kill();

        const QByteArray now = ReadAll(path);
        ASSERT_TRUE(now == versions[0] || now == versions[1])
            << "round " << round << ": " << now.size() << " bytes, neither the old nor the new file";
        newFiles += now == versions[1];
    }
    EXPECT_GT(insideWrite, 0) << "no kill landed inside a write: the file is too small to show anything";
    EXPECT_GT(newFiles, 0) << "no save ever finished";
}

} // namespace
