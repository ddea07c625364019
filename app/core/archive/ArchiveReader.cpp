/*
 * Fetches a loop's archive ring block by block into a caller's buffer and words the outcome for
 * the user. RingBlockFetch does the fetching: it remembers which blocks arrived and keeps the
 * first stop or failure as its end state. ArchiveReader runs one full fetch on its own thread,
 * turning block counts into progress signals and the end state into a completion signal. Stopping
 * the thread silences both signals, while cancelling it still lets the completion through.
 */
#include "ArchiveReader.h"

#include "Archive.h"
#include "ExchangeWording.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocale>

QString ArchiveReadCancelledText()
{
    return QStringLiteral("Чтение архива отменено");
}

QString BlockReadFailedText()
{
    return QStringLiteral("Ошибка чтения блока данных");
}

QString ArchiveReadFailureText(const ArchiveReadEnd &end)
{
    switch (end.how) {
    case ArchiveReadEnd::How::Done: return {};
    case ArchiveReadEnd::How::Cancelled: return ArchiveReadCancelledText();
    case ArchiveReadEnd::How::Failed: break;
    }
    return end.failure.failedAt == ExchangeStep::Tested ? BlockReadFailedText() : ExchangeText(end.failure);
}

QString ArchReadDoneText(int loop, int records)
{
    // Russian counts: 1, 21, 101 запись; 2-4, 22-24 записи; 0, 5-20, 25... записей.
    const int lastTwo = records % 100;
    const int last = records % 10;
    const char *noun = "записей";
    // The last two digits decide the teens: 21 takes the singular, but 111 leaves 11 and keeps the
    // form set above, as 112 does.
    if (last == 1 && lastTwo != 11)
        noun = "запись";
    else if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
        noun = "записи";
    return QStringLiteral("Архив контура %1 считан: %2 %3")
        .arg(loop + 1)
        .arg(QLocale().toString(records), QString::fromUtf8(noun));
}

RingBlockFetch::RingBlockFetch(SerialLine &line, int loop, std::span<std::uint8_t> image,
                               const RingReadControl &control)
    : line_(line), loop_(loop), image_(image), control_(control), fetched_(kArchBlockCount, false)
{
}

bool RingBlockFetch::Fetch(int first, int last)
{
    for (int block = first; block <= last; ++block)
        if (!FetchBlock(block))
            return false;
    return true;
}

bool RingBlockFetch::FetchAll()
{
    return Fetch(0, kArchBlockCount - 1);
}

bool RingBlockFetch::FetchBlock(int block)
{
    // The first stop or failure is final: later calls send nothing, even for blocks already in the
    // image.
    if (Failed())
        return false;
    if (fetched_[static_cast<std::size_t>(block)])
        return true;
    if (control_.stopRequested && control_.stopRequested()) {
        end_.how = ArchiveReadEnd::How::Cancelled;
        return false;
    }
    // Counted before the exchange, so a block that fails is included.
    ++count_;
    // The request offset includes the settings archive that precedes the ring; the image holds the
    // ring alone, so its offset does not.
    ExchangeResult result =
        ReadArchBlock(line_, loop_, ArchiveReader::BlockOffset(block), ArchiveReader::BlockSize(block),
                      image_.data() + static_cast<std::size_t>(block) * kArchBlockSize);
    if (!result.ok) {
        end_ = {ArchiveReadEnd::How::Failed, std::move(result)};
        return false;
    }
    fetched_[static_cast<std::size_t>(block)] = true;
    if (control_.blockFetched)
        control_.blockFetched(count_);
    return true;
}

ArchiveReader::ArchiveReader(SerialLine &line, int loop, std::span<std::uint8_t> image, QObject *parent)
    : QThread(parent), line_(line), loopNum_(loop), image_(image)
{
}

int ArchiveReader::BlockOffset(int block)
{
    return kSettingsArchiveSize + block * kArchBlockSize;
}

int ArchiveReader::BlockSize(int block)
{
    // The last block takes only what remains of the image, so the copy cannot run past its end.
    return block == kArchBlockCount - 1 ? kArchImageSize - block * kArchBlockSize : kArchBlockSize;
}

void ArchiveReader::Stop()
{
    requestInterruption();
    // The worker may be blocked in a signal until this thread handles it; waiting in 10 ms slices
    // and delivering queued calls between them prevents a deadlock.
    while (!wait(QDeadlineTimer(10)))
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

void ArchiveReader::Complete(const ArchiveReadEnd &end)
{
    // Stored before the signal, so a completion handler can already read Result().
    end_ = end;
    if (!isInterruptionRequested())
        emit Completed(end_);
}

void ArchiveReader::run()
{
    if (image_.size() < static_cast<std::size_t>(kArchImageSize)) {
        // Nowhere to put the blocks: nothing is sent.
        ExchangeResult unsent;
        unsent.failedAt = ExchangeStep::Sent;
        unsent.code = ExchangeFault::NotSent;
        unsent.command = CMD_ARCH_BLOCK_RD;
        Complete({ArchiveReadEnd::How::Failed, unsent});
        return;
    }
    const RingReadControl control{[this] { return StopOrCancelRequested(); },
                                  [this](int blocks) {
                                      // Block 1 of 510 gives 0, block 256 gives 255 * 100 / 509 =
                                      // 50, and block 510 gives 100.
                                      if (!isInterruptionRequested())
                                          emit Progress((blocks - 1) * 100 / (kArchBlockCount - 1));
                                  }};
    RingBlockFetch ring(line_, loopNum_, image_, control);
    ring.FetchAll();
    ArchiveReadEnd end = ring.End();
    if (end.how == ArchiveReadEnd::How::Cancelled && isInterruptionRequested())
        end = {}; // stopped, not cancelled: nothing is reported
    Complete(end);
}
