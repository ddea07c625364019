/*
 * Settles where an export goes and what it is called, and writes worksheet rows as CSV text. The
 * folder has to exist before a file is staged in it, and a free path is only looked up, not
 * reserved. CSV contents go to a temporary name held by StagedFiles; the commit comes last, after
 * the contents were written and closed without an error.
 */
#include "ExportFiles.h"

#include "IniFile.h"
#include "Numbers.h"
#include "SettingsKeys.h"
#include "SettingsPath.h"
#include "SystemError.h"
#include "Workbook.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>

QString ExportFolder(const IniFile &ini)
{
    if (const QString configured = ConfiguredFolder(ini, kExportFolderKey); !configured.isEmpty())
        return configured;
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                           QStringLiteral("/HeatPilot"));
}

FileOutcome MakeExportFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return FileOutcome::Done();
    // A plain file of that name exists without being a folder and counts as a failure; mkpath also
    // makes missing parent folders.
    if (info.exists() || !QDir().mkpath(folder))
        return FileOutcome::Failed(
            QStringLiteral("Не удалось создать папку для экспорта %1").arg(QDir::toNativeSeparators(folder)));
    return FileOutcome::Done();
}

QString ExportBaseName(std::uint16_t serial, int loop, ExportKind kind, const QDateTime &when)
{
    const QString kindName =
        kind == ExportKind::DataArchive ? QStringLiteral("archive") : QStringLiteral("settings");
    // Serial 512, loop index 0 and the data archive give
    // "KM3040-512-loop1-archive-2026-12-31_235000". The time has no colons, which Windows file
    // names do not allow.
    return QStringLiteral("KM3040-%1-loop%2-%3-%4")
        .arg(serial)
        .arg(loop + 1)
        .arg(kindName, when.toString(QStringLiteral("yyyy-MM-dd_HHmmss")));
}

QString FreeExportPath(const QString &folder, const QString &baseName)
{
    const QDir dir(folder);
    QString path = dir.filePath(baseName);
    // Both extensions must be free, so that a workbook and its CSV copy share one base name: a
    // lone "x.csv" already moves the export to "x-2".
    for (int n = 2; QFileInfo::exists(path + QStringLiteral(".xlsx")) ||
                    QFileInfo::exists(path + QStringLiteral(".csv"));
         ++n)
        path = dir.filePath(baseName + QStringLiteral("-%1").arg(n));
    return path;
}

QChar CsvSeparator(const QLocale &locale)
{
    // With a decimal comma the semicolon separates, so a number written as 93,5 needs no quotes.
    return locale.decimalPoint() == QStringLiteral(",") ? QLatin1Char(';') : QLatin1Char(',');
}

namespace {

QString CsvField(const CellValue &value, QChar separator)
{
    struct Visitor {
        QString operator()(std::monostate) const { return {}; }
        QString operator()(qint64 v) const { return QString::number(v); }
        QString operator()(double v) const
        {
            // The fewest digits that still give the same double, without an exponent: 94.0 becomes
            // "94".
            return NumberLocale().toString(v, 'f', QLocale::FloatingPointShortest);
        }
        QString operator()(const QString &v) const { return v; }
        QString operator()(const QDateTime &v) const { return ClockText(v); }
    };
    QString text = std::visit(Visitor{}, value);
    // Blanks at either end are quoted too, since some readers trim bare fields. Inner quotes are
    // doubled: a"b becomes "a""b".
    const bool quote = text.contains(separator) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
                       text != text.trimmed();
    if (quote)
        text = QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return text;
}

} // namespace

namespace {

// Writes bytes whole, unbuffered and on until the system refuses: a full disk then gives the system's
// reason, where a short write alone leaves "Unknown error". False with errno set when refused.
bool WriteWhole(QFile &out, const QByteArray &bytes)
{
    // A write may take only part of the bytes, so the loop goes on from the first one not taken.
    // Empty input succeeds at once.
    for (qint64 written = 0; written < bytes.size();) {
        errno = 0;
        const qint64 chunk = out.write(bytes.constData() + written, bytes.size() - written);
        if (chunk <= 0)
            return false;
        written += chunk;
    }
    return true;
}

// The text goes out in pieces of about this size, so that a year of rows is never held whole.
constexpr qsizetype kCsvChunkBytes = 256 * 1024;

} // namespace

QString WriteCsvContents(const Worksheet &sheet, const CellRange &range, const QString &file)
{
    const QChar separator = CsvSeparator(QLocale());
    // A range reaching below the sheet's last row would otherwise add blank lines.
    const int lastRow = std::min(range.lastRow, sheet.LastRow());
    QFile out(file);
    errno = 0;
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return FileErrorText(out, errno);
    // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding of Cyrillic text.
    QByteArray chunk("\xEF\xBB\xBF");
    QString line;
    for (int row = range.firstRow; row <= lastRow; ++row) {
        line.clear();
        const std::vector<CellValue> values = sheet.RowValues(row, range.firstColumn, range.lastColumn);
        for (size_t k = 0; k < values.size(); ++k) {
            if (k > 0)
                line += separator;
            line += CsvField(values[k], separator);
        }
        line += QStringLiteral("\r\n");
        chunk += line.toUtf8();
        // Checked after whole rows, so a piece can exceed the size by part of a row.
        if (chunk.size() >= kCsvChunkBytes) {
            if (!WriteWhole(out, chunk))
                return FileErrorText(out, errno);
            chunk.clear();
        }
    }
    if (!WriteWhole(out, chunk))
        return FileErrorText(out, errno);
    // Closing can fail as well, so success is decided only after it.
    errno = 0;
    out.close();
    return out.error() == QFileDevice::NoError ? QString() : FileErrorText(out, errno);
}

FileOutcome WriteCsvFile(const Worksheet &sheet, const CellRange &range, const QString &path)
{
    StagedFiles staged;
    if (const FileOutcome added = staged.Add(path); !added)
        return added;
    if (const QString error = WriteCsvContents(sheet, range, staged.TemporaryPath(0)); !error.isEmpty())
        return FileNotWritten(path, error);
    return staged.Commit();
}
