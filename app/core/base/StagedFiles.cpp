#include "StagedFiles.h"

#include "SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(Q_OS_UNIX)
#include <pthread.h>
#include <unistd.h>
#endif

namespace {

// The temporary files in being, in fixed storage that a signal handler may read: no allocation, no
// locks. A slot's path is complete before the slot is marked in use.
enum SlotState : int { kFree, kFilling, kInUse };
constexpr std::size_t kSlotCount = 8;
constexpr std::size_t kPathBytes = 4096;

struct TemporarySlot {
    std::atomic<int> state{kFree};
    char path[kPathBytes]{};
};
static_assert(std::atomic<int>::is_always_lock_free);

std::array<TemporarySlot, kSlotCount> temporarySlots;

int ClaimSlot(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.size() >= static_cast<qsizetype>(kPathBytes))
        return -1;
    for (std::size_t index = 0; index < kSlotCount; ++index) {
        TemporarySlot &slot = temporarySlots[index];
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kFilling))
            continue;
        std::memcpy(slot.path, bytes.constData(), static_cast<std::size_t>(bytes.size()) + 1);
        slot.state.store(kInUse);
        return static_cast<int>(index);
    }
    return -1;
}

void ReleaseSlot(int index)
{
    if (index >= 0)
        temporarySlots[static_cast<std::size_t>(index)].state.store(kFree);
}

#if defined(Q_OS_UNIX)
// Only async-signal-safe calls: unlink, sigaction, raise.
extern "C" void RemoveStagedAndEnd(int signal)
{
    for (TemporarySlot &slot : temporarySlots)
        if (slot.state.load() == kInUse)
            ::unlink(slot.path);
    struct sigaction original {};
    original.sa_handler = SIG_DFL;
    sigemptyset(&original.sa_mask);
    ::sigaction(signal, &original, nullptr);
    ::raise(signal); // delivered when the handler returns: the program ends as if never caught
}

sigset_t InterruptSignals()
{
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    return interrupts;
}
#endif

bool RenameFile(const QString &from, const QString &to, QString *error)
{
    std::error_code code;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), code);
    if (code)
        *error = QString::fromLocal8Bit(code.message());
    return !code;
}

} // namespace

FileOutcome FileNotWritten(const QString &path, const QString &reason)
{
    return FileOutcome::Failed(
        QStringLiteral("Не удалось записать файл %1: %2").arg(QDir::toNativeSeparators(path), reason));
}

void RemoveStagedFilesOnInterrupt()
{
#if defined(Q_OS_UNIX)
    struct sigaction action {};
    action.sa_handler = RemoveStagedAndEnd;
    action.sa_mask = InterruptSignals(); // one handler run at a time
    for (const int signal : {SIGINT, SIGTERM}) {
        // A signal ignored by whoever started the program (a background job, nohup) stays ignored.
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
#endif
}

InterruptsHeld::InterruptsHeld()
{
#if defined(Q_OS_UNIX)
    const sigset_t interrupts = InterruptSignals();
    ::pthread_sigmask(SIG_BLOCK, &interrupts, &previous_);
#endif
}

InterruptsHeld::~InterruptsHeld()
{
#if defined(Q_OS_UNIX)
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
#endif
}

StagedFiles::~StagedFiles()
{
    Discard();
}

FileOutcome StagedFiles::Add(const QString &finalPath)
{
    const QFileInfo target(finalPath);
    const QString folder = target.absolutePath();
    // Created and recorded in one step, so that no interrupt falls between them.
    const InterruptsHeld held;
    QTemporaryFile temp(folder + QLatin1Char('/') + target.fileName() + QStringLiteral(".XXXXXX.part"));
    temp.setAutoRemove(false);
    errno = 0;
    if (!temp.open())
        return FileOutcome::Failed(QStringLiteral("Не удалось создать файл в папке %1: %2")
                                       .arg(QDir::toNativeSeparators(folder), FileErrorText(temp, errno)));
    temp.close();
    files_.push_back({finalPath, temp.fileName(), ClaimSlot(temp.fileName())});
    return FileOutcome::Done();
}

QString StagedFiles::TemporaryPath(int index) const
{
    return files_.at(static_cast<std::size_t>(index)).temporaryPath;
}

FileOutcome StagedFiles::Commit()
{
    const InterruptsHeld held;
    for (std::size_t renamed = 0; renamed < files_.size(); ++renamed) {
        const Staged &file = files_[renamed];
        QString error;
        if (RenameFile(file.temporaryPath, file.finalPath, &error))
            continue;
        for (std::size_t index = 0; index < renamed; ++index)
            QFile::remove(files_[index].finalPath);
        return FileNotWritten(file.finalPath, error);
    }
    for (const Staged &file : files_) {
        ReleaseSlot(file.slot);
        QFile::setPermissions(file.finalPath,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    files_.clear();
    return FileOutcome::Done();
}

void StagedFiles::Discard()
{
    const InterruptsHeld held;
    for (const Staged &file : files_) {
        QFile::remove(file.temporaryPath);
        ReleaseSlot(file.slot);
    }
    files_.clear();
}
