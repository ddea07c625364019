// The data archive read: the 510 blocks of a loop's ring fetched on a worker thread.
#pragma once

#include "LoopArchive.h"
#include "Wake.h"

#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class SerialLine;

// How a read ended, as the completion report carries it.
struct ArchiveReadEnd {
    enum class How {
        Done,      // every block arrived
        Cancelled, // the engineer cancelled it; the blocks before stay in the image
        Failed,    // a block failed (after its repeats); the blocks before stay in the image
    };
    How how = How::Done;
    ExchangeResult failure; // for Failed: the failed block's exchange, as it came back
};

// What the engineer is told of a read that did not end well: the failed block's exchange text
// ("Ошибка передачи", "Ошибка приема", "Ответ искажён"), or BlockReadFailedText for an answer that
// failed its test.
QString ArchiveReadFailureText(const ArchiveReadEnd &end);
QString ArchiveReadCancelledText();
// A block's answer that failed its test: another command's, or another length.
QString BlockReadFailedText();
// What the engineer is told of a read that ended well: the loop and how many records its table holds.
QString ArchReadDoneText(int loop, int records);

// What a ring read is told while it runs: whether to stop (asked before each block) and, after each
// block, how many it has fetched. Either may be empty.
struct RingReadControl {
    std::function<bool()> stopRequested;
    std::function<void(int blocks)> blockFetched;
};

// The one loop that fetches blocks of a loop's ring into an image, for the window's read and the harvest
// alike: each block asked for once, in the order asked, each under the line's exchange lock (with the
// repeats of ReadArchBlock). Before each block still to fetch the control is asked whether to stop; a
// stop ends the fetching as Cancelled, a failed block as Failed; the blocks before stay in the image.
class RingBlockFetch {
  public:
    // `image` is the loop's ring, kArchImageSize bytes; it, the line and the control outlive the fetch.
    RingBlockFetch(SerialLine &line, int loop, std::span<std::uint8_t> image, const RingReadControl &control);

    // Blocks first..last in order, but those fetched already. False once the fetching has ended: by
    // this call or an earlier one.
    bool Fetch(int first, int last);
    bool FetchAll();
    // Blocks asked for so far (each block counts once).
    int Count() const { return count_; }
    // How the fetching ended: Done while no block failed and no stop came.
    const ArchiveReadEnd &End() const { return end_; }
    bool Failed() const { return end_.how != ArchiveReadEnd::How::Done; }

  private:
    bool FetchBlock(int block);

    SerialLine &line_;
    const int loop_;
    const std::span<std::uint8_t> image_;
    const RingReadControl &control_;
    std::vector<bool> fetched_;
    int count_ = 0;
    ArchiveReadEnd end_;
};

// The worker that fetches the ring over the line it is given, block after block, each under the
// line's exchange lock. It touches only the line and its image; it reports through two signals, which
// the window connects with Qt::BlockingQueuedConnection so the worker waits until each report is
// handled (the completion handler then reads a finished image). A failed block ends the read; the
// blocks before it stay in the image; a block that fails is asked again twice first (see
// ExchangeRepeated). Stop() ends a read between two blocks: a stopped read reports nothing more.
class ArchiveReader : public QThread {
    Q_OBJECT

  public:
    // `image` is the loop's ring, kArchImageSize bytes; it and the line must outlive the thread.
    ArchiveReader(SerialLine &line, int loop, std::span<std::uint8_t> image, QObject *parent = nullptr);

    int Loop() const { return loopNum_; }
    // After the thread has finished: how the read ended (Done for a stopped read's blocks so far).
    const ArchiveReadEnd &Result() const { return end_; }
    // What the status bar adds to the read's outcome; read it in the completion handler. Empty here.
    virtual QString OutcomeNote() const { return {}; }

    // Asks the read to end after the block in progress and waits for the thread. Call it on the thread
    // the reports go to: a report that is waiting for its handler is delivered meanwhile, so the two
    // never wait for each other.
    void Stop();
    // Asks the read to end after the block in progress without waiting; it then completes as
    // Cancelled. Any thread.
    void Cancel() { cancelled_ = true; }

    // The request of block i: its offset in the loop's archive memory and the bytes asked for.
    static int BlockOffset(int block);
    static int BlockSize(int block);

  signals:
    void Progress(int percent);     // 0..100 after each block
    void Completed(const ArchiveReadEnd &end); // once, when the read ends unless stopped

  protected:
    // Reads the 510 blocks into the image.
    void run() override;
    std::span<std::uint8_t> Image() const { return image_; }
    SerialLine &Line() const { return line_; }
    bool StopOrCancelRequested() const { return isInterruptionRequested() || cancelled_; }
    // Ends the read: reported unless the read was stopped.
    void Complete(const ArchiveReadEnd &end);

  private:
    SerialLine &line_;
    const int loopNum_;
    const std::span<std::uint8_t> image_;
    ArchiveReadEnd end_;
    std::atomic<bool> cancelled_ = false;
};
