/*
 * Converts between the text an engineer types or reads and the numbers and clock values behind it.
 * Typed text is trimmed and parsed strictly, and the result says whether it was a number at all.
 * The date and time formats build on each other: ClockText uses ClockFormat, which joins
 * ShortDateFormat and TimeFormat.
 */
#include "Numbers.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

WholeNumber ParseWhole(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return {};
    bool ok = false;
    qint64 value = trimmed.toLongLong(&ok, 10);
    // The pattern has passed, so only overflow can fail here; holding the extreme of the sign lets
    // a range check refuse the number as too large or too small.
    if (!ok)
        value = trimmed.startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min()
                                                     : std::numeric_limits<qint64>::max();
    return {true, value};
}

bool InRange(const WholeNumber &number, qint64 low, qint64 high)
{
    return number.isNumber && number.value >= low && number.value <= high;
}

double RoundHalfEven(double x)
{
    const double below = std::floor(x);
    // The tolerance catches halves such as 57.49999999999999, which goes to 58 because 57 is odd.
    // Negatives work too: -2.5 has the floor -3, which is odd, and gives -2.
    if (std::abs(x - below - 0.5) < 1e-9)
        return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
    return std::round(x);
}

QLocale NumberLocale()
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

std::optional<double> ParseDecimal(const QString &text)
{
    bool ok = false;
    const double x = NumberLocale().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(x))
        return std::nullopt;
    return x;
}

QString FixedText(int value, int decimals)
{
    if (decimals == 0)
        return QString::number(value);
    return NumberLocale().toString(value / std::pow(10.0, decimals), 'f', decimals);
}

QString TenthsText(int tenths)
{
    return FixedText(tenths, 1);
}

QString ShortDateFormat()
{
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    // A format that already has "yyyy" is left alone, as replacing each "yy" in it would double
    // the year to eight letters.
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return format;
}

QString TimeFormat(QLocale::FormatType type)
{
    QString format = QLocale().timeFormat(type);
    // Removing the zone letter can leave a blank behind, which simplified() drops: "HH:mm:ss t"
    // becomes "HH:mm:ss".
    format.remove(QLatin1Char('t'));
    return format.simplified();
}

QString Lenient(QString format)
{
    // Each pair shrinks to its first letter, so "dd.MM.yyyy" becomes "d.M.yyyy"; the year is not
    // in the list and keeps its four digits.
    for (const char *pair : {"dd", "MM", "HH", "hh", "mm", "ss"})
        format.replace(QLatin1String(pair), QLatin1String(pair, 1));
    return format;
}

QString ClockFormat()
{
    return ShortDateFormat() + QLatin1Char(' ') + TimeFormat(QLocale::LongFormat);
}

QString ClockText(const QDateTime &clock)
{
    return QLocale().toString(clock, ClockFormat());
}

QDateTime WallClock(const QDate &date, const QTime &time)
{
    return QDateTime(date, time, Qt::UTC);
}

QDateTime CurrentClock()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QTime time = now.time();
    // Rebuilding the time from hours, minutes and seconds drops the milliseconds.
    return WallClock(now.date(), QTime(time.hour(), time.minute(), time.second()));
}
