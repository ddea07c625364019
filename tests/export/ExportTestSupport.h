// Small helpers of the export tests: texts, dates as a file holds them and readable cell values in
// messages; wall-clock dates and crafted rings come from the archive tests.
#pragma once

#include "ArchiveImages.h" // Clock, crafted rings
#include "Workbook.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <ostream>

// Found by argument-dependent lookup, so that failed checks of cells show texts and dates.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QDateTime &when, std::ostream *os)
{
    *os << CellValueText(when).toStdString();
}

inline QString Q(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Days since 30 December 1899 with the time of day as the fraction, as a spreadsheet file holds a date.
inline double ExcelSerial(const QDateTime &when)
{
    return QDate(1899, 12, 30).daysTo(when.date()) + when.time().msecsSinceStartOfDay() / 86400000.0;
}
