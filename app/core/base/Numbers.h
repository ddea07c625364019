// Numbers and dates as the engineer types and reads them: the user's locale, rounding, whole-number
// parsing and the result type of every rule for typed values. Shared by all pages.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

// --- Rules for typed values: the value, or the text to show. ---
template <class T> struct Checked {
    std::optional<T> value;
    QString error;

    explicit operator bool() const { return value.has_value(); }
    static Checked Ok(T v) { return {v, {}}; }
    static Checked Error(QString text) { return {std::nullopt, std::move(text)}; }
};

// --- Whole numbers. ---
struct WholeNumber {
    bool isNumber = false;
    qint64 value = 0; // a number beyond 64 bits is held as the extreme of its sign
};

// A whole decimal number: an optional sign and digits, blanks around it allowed.
WholeNumber ParseWhole(const QString &text);
bool InRange(const WholeNumber &number, qint64 low, qint64 high);

// A whole number from 0 to high, or the error text.
template <class T> Checked<T> CheckWhole(const QString &text, qint64 high, const QString &error)
{
    const WholeNumber number = ParseWhole(text);
    if (!InRange(number, 0, high))
        return Checked<T>::Error(error);
    return Checked<T>::Ok(static_cast<T>(number.value));
}

// The low 15 bits as a signed number, bit 14 the sign (the controller packs a flag into bit 15 of
// some words).
inline int SignedFifteenBits(int value)
{
    value &= 0x7FFF;
    return (value & 0x4000) ? value - 0x8000 : value;
}

// Nearest whole number, an exact half to the even neighbour (2.5 -> 2, 3.5 -> 4). A value that is a
// half but for the binary representation of a typed decimal counts as a half.
double RoundHalfEven(double x);
// The user's locale without group separators, as numbers are shown and typed in the grids.
QLocale NumberLocale();
// A decimal number typed in the user's locale; nothing for an empty text, a lone separator or rubbish.
std::optional<double> ParseDecimal(const QString &text);
// A stored fixed-point value shown with its decimals: value / 10^decimals, so FixedText(-50, 1) is
// "-5,0" and FixedText(300, 2) "3,00" in a Russian locale; 0 decimals give the plain whole number.
QString FixedText(int value, int decimals);
// Tenths as a number with one decimal: -200 -> "-20,0" in a Russian locale.
QString TenthsText(int tenths);

// --- Dates and times: the controller's clock has no time zone; the image keeps wall-clock values. ---

// The locale's short date with a four-digit year (no guessing of the century).
QString ShortDateFormat();
// The locale's time format without a time zone.
QString TimeFormat(QLocale::FormatType type);
// The same format accepting one or two digits wherever it shows two.
QString Lenient(QString format);
// The locale's short date and long time without a time zone, with a four-digit year.
QString ClockFormat();
QString ClockText(const QDateTime &clock);
// A wall-clock value of the kind the image keeps (UTC, to stay clear of time-zone rules).
QDateTime WallClock(const QDate &date, const QTime &time);
// The computer's current date and time as a wall-clock value.
QDateTime CurrentClock();
