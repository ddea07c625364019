// The data archive read: the 510 blocks of a loop's ring fetched on a worker thread.
#pragma once

#include "ArchData.h"

#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <span>

// How a read ended, as the completion report carries it.
enum ArchReadResult : int {
    kArchReadDone = 0,        // every block arrived
    kArchReadSendFailed = 1,  // a request could not be sent
    kArchReadNoAnswer = 2,    // no valid answer in time
    kArchReadWrongAnswer = 3, // an answer to another command or of another length
    kArchReadCancelled = 4,   // the engineer cancelled it; the blocks before stay in the image
    kArchReadDamaged = 5,     // the answer kept arriving damaged
};

struct ExchangeResult;

// The ArchReadResult of one block's exchange.
int ArchReadResultOf(const ExchangeResult &result);
// What the engineer is told of a read that ended with a failure code.
QString ArchReadFailureText(int resultCode);
// What the engineer is told of a read that ended well: the loop and how many records its table holds.
QString ArchReadDoneText(int loop, int records);

// The worker that fetches the ring, block after block, each under the exchange lock. It touches only
// the line and its image; it reports through two signals, which the window connects with
// Qt::BlockingQueuedConnection so the worker waits until each report is handled (the completion
// handler then reads a finished image). A failed block ends the read; the blocks before it stay in the
// image; a block that fails is asked again twice first (see ExchangeRepeated). Stop() ends a read
// between two blocks: a stopped read reports nothing more.
class ArchiveReader : public QThread {
    Q_OBJECT

  public:
    // `image` is the loop's ring, kArchImageSize bytes; it must outlive the thread.
    ArchiveReader(int loop, std::span<std::uint8_t> image, QObject *parent = nullptr);

    int Loop() const { return loopNum_; }
    // After the thread has finished: how the read ended (kArchReadDone for a stopped read's blocks so far).
    int Result() const { return result_; }
    // What the status bar adds to the read's outcome; read it in the completion handler. Empty here.
    virtual QString OutcomeNote() const { return {}; }

    // Asks the read to end after the block in progress and waits for the thread. Call it on the thread
    // the reports go to: a report that is waiting for its handler is delivered meanwhile, so the two
    // never wait for each other.
    void Stop();
    // Asks the read to end after the block in progress without waiting; it then completes with
    // kArchReadCancelled. Any thread.
    void Cancel() { cancelled_ = true; }

    // The request of block i: its offset in the loop's archive memory and the bytes asked for.
    static int BlockOffset(int block);
    static int BlockSize(int block);

  signals:
    void Progress(int percent);     // 0..100 after each block
    void Completed(int resultCode); // an ArchReadResult, once, when the read ends unless stopped

  protected:
    // Reads the 510 blocks into the image.
    void run() override;
    std::span<std::uint8_t> Image() const { return image_; }
    bool StopOrCancelRequested() const { return isInterruptionRequested() || cancelled_; }
    // Ends the read with an ArchReadResult: reported unless the read was stopped.
    void Complete(int resultCode);

  private:
    int FetchBlock(int block);

    const int loopNum_;
    const std::span<std::uint8_t> image_;
    int result_ = kArchReadDone;
    std::atomic<bool> cancelled_ = false;
};
