// The data archive export of a full ring (3625 records): filling the in-memory workbook, writing it as
// .xlsx, the whole export with its CSV copy, and - for comparison, in the same run - openpyxl writing
// the same cells and formats (bench/openpyxl_export.py; skipped when python3-openpyxl is missing).
#include "Archive.h"
#include "ArchiveExport.h"
#include "ComData.h"
#include "XlsxFile.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// A wrapped ring, one record a minute, every kind of value: temperatures, both markers, relays, alarms
// and flows.
ControllerImage FullArchive()
{
    ControllerImage image;
    image.general.serialNumber = 40000;
    image.general.comment = QStringLiteral("Котельная");
    LoopArchive &archive = image.archives[0];
    archive.header = {1, 1, 60, 3, 0, 1800};
    // A packed time counts seconds in mixed radix: years since 2000 times 13 plus the month, times
    // 32 plus the day, times 24 plus the hour, times 3600. Here 26 * 13 + 1 = 339, 339 * 32 + 10 =
    // 10858, 10858 * 24 + 8 = 260600, and the result 938160000 still fits a 32-bit int.
    const PackedTime start = ((((26 * 13 + 1) * 32 + 10) * 24 + 8) * 3600); // 10 Jan 2026 08:00
    for (int slot = 0; slot < kArchSlots; ++slot) {
        std::uint8_t *record = archive.image.data() + slot * kArchRecordSize;
        const PackedTime time = start + static_cast<PackedTime>(slot % 60) + (slot / 60) * 60;
        // The time fills the first four bytes of the record, highest byte first: slot 0 holds
        // 938160000 as 37 EB 2F 80 in hex.
        for (int i = 0; i < 4; ++i)
            record[i] = static_cast<std::uint8_t>(time >> (24 - 8 * i));
        // The cast keeps the low eight bits, so the data bytes wrap: slot 40 with k = 0 gives 280,
        // stored as 24.
        for (int k = 0; k < 14; ++k)
            record[4 + k] = static_cast<std::uint8_t>(slot * 7 + k * 13);
    }
    // The mark replaces the first byte of slot 2400, which the loop above filled with the top byte
    // of its time, so it has to be set after the loop and before the table is built from the
    // image.
    archive.image[2400 * kArchRecordSize] = kArchFreeMark;
    archive.table = BuildArchiveTable(0, archive.header, archive.image);
    for (int slot = 0; slot < kSettingsSlots; ++slot) {
        archive.settings.slotType[static_cast<size_t>(slot)] = 1;
        // The slot number gives the day of January, so the dates are valid only while
        // kSettingsSlots is at most 31.
        archive.settings.slotTime[static_cast<size_t>(slot)] =
            QDateTime(QDate(2026, 1, 1 + slot), QTime(), Qt::UTC);
    }
    archive.settings.recordCount = kSettingsSlots;
    return image;
}

Workbook FilledWorkbook(const ControllerImage &image)
{
    Workbook book;
    WriteDataArchiveWorkbook(book, 0, image.general, image.archives[0]);
    return book;
}

// Sets the default locale of the whole process and checks that the table came out full. An error
// raised here, before the timed loop, makes the library run no iterations, so no time is reported
// for a smaller archive.
void Setup(benchmark::State &state, const ControllerImage &image)
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    if (image.archives[0].table.archCount != kArchMaxRecords)
        state.SkipWithError("the ring did not give 3625 records");
}

void FillDataArchiveWorkbook(benchmark::State &state)
{
    const ControllerImage image = FullArchive();
    Setup(state, image);
    for (auto _ : state) {
        // The workbook is made and destroyed within the iteration, so freeing its cells counts in
        // the time too.
        Workbook book = FilledWorkbook(image);
        benchmark::DoNotOptimize(book.Sheet(1).LastRow());
    }
}
BENCHMARK(FillDataArchiveWorkbook)->Unit(benchmark::kMillisecond);

// What the engineer waits for: the workbook filled and written as .xlsx.
void WriteDataArchiveXlsx(benchmark::State &state)
{
    const ControllerImage image = FullArchive();
    Setup(state, image);
    QTemporaryDir dir;
    for (auto _ : state) {
        const Workbook book = FilledWorkbook(image);
        // The path is the same in each iteration, so later ones write over the file of the one
        // before.
        if (!WriteXlsxFile(book, dir.filePath(QStringLiteral("archive.xlsx"))))
            state.SkipWithError("the workbook could not be written");
    }
}
BENCHMARK(WriteDataArchiveXlsx)->Unit(benchmark::kMillisecond);

// The whole export: folder, workbook and the CSV copy.
void ExportDataArchiveWithCsv(benchmark::State &state)
{
    const ControllerImage image = FullArchive();
    Setup(state, image);
    QTemporaryDir dir;
    const QDateTime start = QDateTime(QDate(2026, 12, 16), QTime(10, 0), Qt::UTC);
    int run = 0;
    for (auto _ : state) {
        // Each run passes a moment one second later than the last, 10:00:00 and then 10:00:01, so
        // no two exports share a time.
        if (!ExportDataArchive(0, image, dir.path(), start.addSecs(run++)).ok)
            state.SkipWithError("the export failed");
    }
}
BENCHMARK(ExportDataArchiveWithCsv)->Unit(benchmark::kMillisecond);

// --- openpyxl writing the same cells and formats. ---

QJsonValue JsonValue(const CellValue &value, QString &kind)
{
    // Each overload sets the caller's kind through the reference and returns the value. JSON has
    // no date type and an empty cell becomes null, so the kind is what tells a date from plain
    // text.
    struct Visitor {
        QString &kind;
        QJsonValue operator()(std::monostate) const { return (kind = QStringLiteral("empty"), QJsonValue()); }
        QJsonValue operator()(qint64 v) const { return (kind = QStringLiteral("number"), QJsonValue(v)); }
        QJsonValue operator()(double v) const { return (kind = QStringLiteral("number"), QJsonValue(v)); }
        QJsonValue operator()(const QString &v) const
        {
            return (kind = QStringLiteral("text"), QJsonValue(v));
        }
        QJsonValue operator()(const QDateTime &v) const
        {
            kind = QStringLiteral("date");
            return v.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        }
    };
    return std::visit(Visitor{kind}, value);
}

// The workbook's cells with their formats, as openpyxl_export.py reads them.
QByteArray WorkbookJson(const Workbook &book)
{
    QJsonArray sheets;
    for (int index = 1; index <= book.SheetCount(); ++index) {
        const Worksheet &sheet = book.Sheet(index);
        QJsonObject widths;
        // Only columns with a width of their own are listed, under the column number as text,
        // since JSON object keys are strings.
        for (int column = 1; column <= sheet.LastFormattedColumn(); ++column)
            if (const auto width = sheet.ColumnWidth(column))
                widths.insert(QString::number(column), *width);
        QJsonArray cells;
        for (int row = 1; row <= sheet.LastRow(); ++row)
            for (int column = 1; column <= sheet.LastColumn(); ++column) {
                const CellValue value = sheet.Cell(row, column);
                const CellStyle style = sheet.Style(row, column);
                // An empty cell that carries a style is kept, because its format has to be written
                // as well.
                if (std::holds_alternative<std::monostate>(value) && !style.IsSet())
                    continue;
                QString kind;
                const QJsonValue json = JsonValue(value, kind);
                // The seven entries have no names, so their order is the format the script depends
                // on. The alignment goes out as the number of its HAlign value, and renumbering
                // that enum changes the file.
                cells.append(QJsonArray{row, column, kind, json, style.bold.value_or(false),
                                        style.numberFormat.value_or(QString()),
                                        static_cast<int>(style.alignment.value_or(HAlign::General))});
            }
        sheets.append(QJsonObject{{QStringLiteral("name"), sheet.Name()},
                                  {QStringLiteral("widths"), widths},
                                  {QStringLiteral("cells"), cells}});
    }
    return QJsonDocument(sheets).toJson(QJsonDocument::Compact);
}

void OpenpyxlSameCells(benchmark::State &state)
{
    const ControllerImage image = FullArchive();
    Setup(state, image);
    QTemporaryDir dir;
    QFile cells(dir.filePath(QStringLiteral("cells.json")));
    if (!cells.open(QIODevice::WriteOnly) || cells.write(WorkbookJson(FilledWorkbook(image))) < 0)
        state.SkipWithError("the cells could not be written for openpyxl");
    // Closing flushes what QFile still buffers; without it the Python process could read a
    // truncated file.
    cells.close();
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral(HEATPILOT_BENCH_PYTHON),
                     {QStringLiteral(HEATPILOT_OPENPYXL_SCRIPT), cells.fileName(),
                      dir.filePath(QStringLiteral("openpyxl.xlsx"))});
        bool ok = false;
        const double seconds = python.waitForFinished(600000) && python.exitCode() == 0
                                   ? python.readAllStandardOutput().trimmed().toDouble(&ok)
                                   : 0;
        if (!ok) {
            state.SkipWithError("openpyxl did not run (Debian package python3-openpyxl)");
            break;
        }
        // The reported time is the one the script measured, not the life of the process as seen
        // from here.
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(OpenpyxlSameCells)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
