#include "ArchiveReader.h"

#include "Archive.h"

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
    return end.failure.failedAt == ExchangeStep::Tested ? BlockReadFailedText() : end.failure.text;
}

QString ArchReadDoneText(int loop, int records)
{
    // Russian counts: 1, 21, 101 запись; 2-4, 22-24 записи; 0, 5-20, 25... записей.
    const int lastTwo = records % 100;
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
    return block == kArchBlockCount - 1 ? kArchImageSize - block * kArchBlockSize : kArchBlockSize;
}

void ArchiveReader::Stop()
{
    requestInterruption();
    while (!wait(QDeadlineTimer(10)))
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

bool ArchiveReader::FetchBlock(int block)
{
    ExchangeResult result = ReadArchBlock(line_, loopNum_, BlockOffset(block), BlockSize(block),
                                          image_.data() + static_cast<std::size_t>(block) * kArchBlockSize);
    if (result.ok)
        return true;
    end_ = {ArchiveReadEnd::How::Failed, std::move(result)};
    return false;
}

void ArchiveReader::Complete(const ArchiveReadEnd &end)
{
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
        unsent.text = SendFailedText();
        Complete({ArchiveReadEnd::How::Failed, unsent});
        return;
    }
    for (int block = 0; block < kArchBlockCount; ++block) {
        if (isInterruptionRequested())
            return;
        if (cancelled_) {
            end_.how = ArchiveReadEnd::How::Cancelled;
            break;
        }
        if (!FetchBlock(block))
            break;
        if (!isInterruptionRequested())
            emit Progress(block * 100 / (kArchBlockCount - 1));
    }
    Complete(end_);
}
