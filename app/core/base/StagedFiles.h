// Files that appear together under their final names or not at all: each is written under a temporary
// name in its own folder, and all are renamed at the end. A program that removes staged files on an
// interrupt leaves no temporary file behind when Ctrl+C or SIGTERM ends it either.
#pragma once

#include <QString>
#include <vector>

#if defined(Q_OS_UNIX)
#include <csignal>
#endif

struct FileOutcome {
    bool ok = false;
    QString error; // why the file could not be written; empty on success

    explicit operator bool() const { return ok; }
    static FileOutcome Done() { return {true, {}}; }
    static FileOutcome Failed(QString why) { return {false, std::move(why)}; }
};

// "Не удалось записать файл PATH: REASON".
FileOutcome FileNotWritten(const QString &path, const QString &reason);

// From now on SIGINT and SIGTERM remove the temporary files staged at that moment and then end the
// program as they would have without a handler. For the command-line program: the window ends itself
// in order and lets a running export finish.
void RemoveStagedFilesOnInterrupt();

// SIGINT and SIGTERM held back on this thread while the object lives; one that came is delivered at its
// end. Keeps a temporary file from being created without its record, and a set from being half renamed.
class InterruptsHeld {
  public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld &) = delete;
    InterruptsHeld &operator=(const InterruptsHeld &) = delete;

  private:
#if defined(Q_OS_UNIX)
    sigset_t previous_{};
#endif
};

class StagedFiles {
  public:
    StagedFiles() = default;
    // Removes the temporary files that were not put in place.
    ~StagedFiles();
    StagedFiles(const StagedFiles &) = delete;
    StagedFiles &operator=(const StagedFiles &) = delete;

    // Creates the temporary file of finalPath in its folder ("NAME.XXXXXX.part"); fails when the folder
    // takes no new file. Its index is the number of files added before it.
    FileOutcome Add(const QString &finalPath);
    QString TemporaryPath(int index) const;

    // Renames every temporary file to its final name, an existing file there replaced. Where a rename
    // fails, the files already renamed are removed again: the set is whole or absent.
    FileOutcome Commit();

  private:
    struct Staged {
        QString finalPath;
        QString temporaryPath;
        int slot = -1; // where the interrupt handler finds it; -1 when no slot was free
    };
    void Discard();

    std::vector<Staged> files_;
};
