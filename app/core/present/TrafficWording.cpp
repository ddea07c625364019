/*
 * Turns exchanges and dropped frames into worded rows of the traffic log. For an exchange the
 * recorder builds one entry per dropped frame and one for the exchange itself, and adds them to
 * the log it inherits from. Entries keep the frame bytes raw beside the finished command and
 * outcome; the hex, time and address text is made when the columns are asked for. A saved line
 * starts from the same column list as the view, so a change of columns reaches both.
 */
#include "TrafficWording.h"

#include "ExchangeWording.h"
#include "Numbers.h"
#include "SystemError.h"

#include <QLocale>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>

namespace {

// The length byte is kept as the frame gives it, while the data copied stops at the buffer's end.
// Command 0x19 with the single data byte 01 becomes 19 01 01.
QByteArray FrameFields(std::uint8_t command, std::uint8_t length, const std::uint8_t *data)
{
    QByteArray bytes;
    bytes.reserve(2 + length);
    bytes.append(static_cast<char>(command));
    bytes.append(static_cast<char>(length));
    bytes.append(reinterpret_cast<const char *>(data), std::min<int>(length, WAKE_BUFFER_SIZE));
    return bytes;
}

QString CommandName(std::uint8_t code)
{
    // A dropped frame may carry a code outside the catalogue; it is then shown as a decimal
    // number, unlike the hex of the frame columns.
    if (FindCommand(code))
        return QString::fromLatin1(WakeCommandName(code));
    return QString::number(code);
}

} // namespace

TrafficEntry MakeTrafficEntry(const ExchangeReport &report, const QDateTime &time)
{
    TrafficEntry entry;
    entry.time = time;
    entry.address = report.address;
    entry.command = CommandName(report.command);
    if (report.repeat > 0)
        entry.command += TrafficRepeatText(report.repeat);
    entry.request = FrameFields(report.command, report.request.length, report.request.data);
    // A damaged answer is logged too, as far as it was decoded; when none came the bytes stay
    // empty.
    if (report.answer)
        entry.answer = FrameFields(report.answer->command, report.answer->length, report.answer->data);
    entry.ok = report.result.ok;
    // Some operations have no text of their own for a success (the archive blocks).
    const QString text = ExchangeText(report.result);
    // The default word is for successes only: a failure without a text keeps its empty outcome.
    entry.outcome = text.isEmpty() && entry.ok ? QStringLiteral("Выполнено") : text;
    return entry;
}

TrafficEntry MakeDiscardedEntry(const DroppedFrame &dropped, const QDateTime &time)
{
    const WakeAnswer &frame = dropped.frame;
    TrafficEntry entry;
    entry.time = time;
    entry.command = CommandName(frame.command);
    entry.answer = FrameFields(frame.command, frame.length, frame.data);
    switch (dropped.reason) {
    case DropReason::Echo: entry.outcome = QStringLiteral("Эхо"); break;
    case DropReason::LateAnswer:
        entry.outcome = QStringLiteral("Отброшено: ответ пришел через %1 мс").arg(dropped.lateMs);
        break;
    case DropReason::Stale: entry.outcome = QStringLiteral("Отброшено"); break;
    }
    entry.discarded = true;
    return entry;
}

QString TrafficRepeatText(int repeat)
{
    return QStringLiteral(", повтор %1").arg(repeat);
}

QString HexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString TrafficTimeText(const QDateTime &time)
{
    // Milliseconds follow the seconds after the locale's decimal separator.
    QString format = TimeFormat(QLocale::LongFormat);
    // HH:mm:ss gets the fraction at its end, h:mm:ss AP gets it before the AP, and a format
    // without seconds has it appended.
    const qsizetype seconds = format.lastIndexOf(QLatin1Char('s'));
    const QString fraction = QLocale().decimalPoint() + QStringLiteral("zzz");
    if (seconds >= 0)
        format.insert(seconds + 1, fraction);
    else
        format += fraction;
    return QLocale().toString(time.time(), format);
}

QString TrafficAddressText(const TrafficEntry &entry)
{
    return entry.address == 0 ? QString() : QString::number(entry.address);
}

std::vector<QString> TrafficFields(const TrafficEntry &entry)
{
    return {TrafficTimeText(entry.time), TrafficAddressText(entry), entry.command,
            HexText(entry.request),      HexText(entry.answer),     entry.outcome};
}

QString TrafficLine(const TrafficEntry &entry)
{
    std::vector<QString> fields = TrafficFields(entry);
    // Relies on the time being the first column of TrafficFields.
    fields.front() =
        QLocale().toString(entry.time.date(), ShortDateFormat()) + QLatin1Char(' ') + fields.front();
    return QStringList(fields.begin(), fields.end()).join(QLatin1Char('\t'));
}

QString TrafficText(const std::vector<TrafficEntry> &entries)
{
    QString text;
    for (const TrafficEntry &entry : entries)
        text += TrafficLine(entry) + QLatin1Char('\n');
    return text;
}

void TrafficRecorder::ExchangeMade(const ExchangeReport &report)
{
    // One time serves the whole batch, and the dropped frames go first because they came in before
    // the answer. The report only refers to its frames, so the entries copy what they need during
    // this call.
    const QDateTime now = QDateTime::currentDateTime();
    if (report.discarded)
        for (const DroppedFrame &frame : *report.discarded)
            Add(MakeDiscardedEntry(frame, now));
    Add(MakeTrafficEntry(report, now));
}

bool SaveTrafficLog(const TrafficLog &log, const QString &path, QString &error)
{
    // QSaveFile writes to a temporary file and replaces the target at commit, so a failure at any
    // step leaves an earlier log at this path as it was.
    QSaveFile file(path);
    // Cleared so that an error left by some earlier call is not reported as the cause here.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly) || file.write(TrafficText(log.Entries()).toUtf8()) < 0 ||
        !file.commit()) {
        error = FileErrorText(file, errno);
        return false;
    }
    return true;
}
