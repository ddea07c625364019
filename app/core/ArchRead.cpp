/*
 * Fetches a loop's archive ring on a worker thread and turns the outcome into a code and a Russian
 * status text. run() takes the blocks in ascending order; each goes through FetchBlock, whose
 * exchange result ArchReadResultOf reduces to one code, and the first code other than done ends
 * the loop. A stop returns without a report, while a cancel or a failure passes through Complete
 * like a finished read.
 */
#include "ArchRead.h"

#include "Archive.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocale>

QString ArchReadFailureText(int resultCode)
{
    switch (resultCode) {
    case kArchReadSendFailed: return QStringLiteral("Ошибка передачи");
    case kArchReadNoAnswer: return QStringLiteral("Ошибка приема");
    case kArchReadCancelled: return QStringLiteral("Чтение архива отменено");
    case kArchReadDamaged: return ExchangeTexts{}.damaged;
    default: return QStringLiteral("Ошибка чтения блока данных");
    }
}

QString ArchReadDoneText(int loop, int records)
{
    // Russian counts: 1, 21, 101 запись; 2-4, 22-24 записи; 0, 5-20, 25... записей.
    const int lastTwo = records % 100;
    // 111 has lastTwo 11 and keeps the default noun although its last digit is 1; 22 takes the 2-4
    // form, 12 does not.
    const int last = records % 10;
    const char *noun = "записей";
    if (last == 1 && lastTwo != 11)
        noun = "запись";
    else if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
        noun = "записи";
    return QStringLiteral("Архив контура %1 считан: %2 %3")
        .arg(loop + 1)
        .arg(QLocale().toString(records), QString::fromUtf8(noun));
}

ArchiveReader::ArchiveReader(int loop, std::span<std::uint8_t> image, QObject *parent)
    : QThread(parent), loopNum_(loop), image_(image)
{
}

int ArchiveReader::BlockOffset(int block)
{
    // Offsets count from the start of the loop's archive memory, where the settings archive lies
    // before the ring.
    return kSettingsArchiveSize + block * kArchBlockSize;
}

int ArchiveReader::BlockSize(int block)
{
    // The last block takes what remains, so the sizes add up to kArchImageSize and no block writes
    // past the image.
    return block == kArchBlockCount - 1 ? kArchImageSize - block * kArchBlockSize : kArchBlockSize;
}

void ArchiveReader::Stop()
{
    // Only queued calls are delivered between the 10 ms waits; input, timers and repaints stay in
    // the queue until the thread has ended.
    requestInterruption();
    while (!wait(QDeadlineTimer(10)))
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

int ArchReadResultOf(const ExchangeResult &result)
{
    if (result.ok)
        return kArchReadDone;
    switch (result.failedAt) {
    case ExchangeStep::Sent: return kArchReadSendFailed;
    case ExchangeStep::Received: return result.damaged ? kArchReadDamaged : kArchReadNoAnswer;
    default: return kArchReadWrongAnswer;
    }
}

int ArchiveReader::FetchBlock(int block)
{
    // The destination leaves out the settings archive offset, because the image holds the ring
    // alone.
    return ArchReadResultOf(ReadArchBlock(loopNum_, BlockOffset(block), BlockSize(block),
                                          image_.data() + static_cast<std::size_t>(block) * kArchBlockSize));
}

void ArchiveReader::Complete(int resultCode)
{
    result_ = resultCode;
    if (!isInterruptionRequested())
        emit Completed(result_);
}

void ArchiveReader::run()
{
    if (image_.size() < static_cast<std::size_t>(kArchImageSize)) {
        Complete(kArchReadSendFailed); // nowhere to put the blocks: nothing is sent
        return;
    }
    for (int block = 0; block < kArchBlockCount; ++block) {
        if (isInterruptionRequested())
            return;
        if (cancelled_) {
            result_ = kArchReadCancelled;
            break;
        }
        result_ = FetchBlock(block);
        if (result_ != kArchReadDone)
            break;
        // With 510 blocks the divisor is 509, so block 0 gives 0, block 254 gives 49 and block 509
        // gives exactly 100.
        if (!isInterruptionRequested())
            emit Progress(block * 100 / (kArchBlockCount - 1));
    }
    Complete(result_);
}
