// A year of a loop's records at a 300 s period (105 120 records, 17 columns) exported as history does:
// time and peak memory of the data archive workbook written as .xlsx, of the whole export with its CSV
// copy, and - the floor - of libxlsxwriter in constant-memory mode writing the same cells straight from
// the records. Each run is a child process of its own, so that its peak resident memory is its alone
// (the records are built before the child starts and count in every run alike).
#include "Archive.h"
#include "ArchiveExport.h"
#include "CNumbers.h"
#include "ComData.h"
#include "LoopState.h"
#include "Numbers.h"
#include "XlsxFile.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

namespace {

// 31536000 seconds in 365 days, divided by 300, give 105120 records.
constexpr int kYearRecords = 365 * 24 * 3600 / 300;

// One record every 300 s from 1 January 2026, every kind of value: temperatures, both markers, relays,
// alarms and flows.
ControllerImage YearArchive()
{
    ControllerImage image;
    image.general.serialNumber = 40000;
    image.general.comment = QStringLiteral("Котельная");
    ArchTable &table = image.archives[0].table;
    table.mode = 1;
    table.header.period = 300;
    const QDateTime start = WallClock(QDate(2026, 1, 1), QTime(0, 0));
    table.records.reserve(kYearRecords);
    for (int k = 0; k < kYearRecords; ++k) {
        ArchRecord record;
        // A year holds more records than the ring has slots, so the slot numbers start over and do
        // not identify a record; its time does.
        record.slot = k % kArchSlots;
        record.time = start.addSecs(300LL * k);
        record.timeValid = true;
        // Temperatures are in tenths and stay within 200 to 899, that is 20.0 to 89.9: k = 100 and
        // c = 1 give 200 + 713 % 700 = 213, or 21.3.
        for (int c = 0; c < kArchChannels; ++c)
            record.channels[static_cast<size_t>(c)] = static_cast<std::int16_t>(200 + (k * 7 + c * 13) % 700);
        // The markers go in after the channel loop, which would overwrite them. They use different
        // channels, so record 0, which meets both conditions, carries both.
        if (k % 97 == 0)
            record.channels[1] = kThermoError;
        if (k % 89 == 0)
            record.channels[2] = kThermoNoValue;
        record.actuatorTime = static_cast<std::int16_t>(k % 1200);
        record.flow = static_cast<std::uint16_t>(k % 2048);
        // The cast keeps the low eight bits, so any 256 records in a row go through every
        // combination of status bits.
        record.status = static_cast<std::uint8_t>(k);
        table.records.push_back(record);
    }
    // The cast is to 16 bits, which cannot hold 105120, so the count is the ring's maximum and the
    // length of records tells the true number.
    table.archCount = static_cast<std::uint16_t>(kArchMaxRecords);
    table.archStartTime = table.records.front().time;
    return image;
}

// The numbers mean something only when ok is true; each failure in RunInChild leaves it false.
struct ChildRun {
    bool ok = false;
    double seconds = 0;
    double peakMegabytes = 0;
};

// Runs work in a child process: its wall time (measured in the child) and its peak resident memory.
ChildRun RunInChild(const std::function<bool()> &work)
{
    // The pipe carries a single double from the child, its seconds or -1 when the work failed.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {};
    // The child starts with the parent's memory shared copy-on-write, so it finds the records
    // already built and whatever it allocates disappears with it.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        // The clock starts after the fork, so creating the process is not part of the time.
        const auto start = std::chrono::steady_clock::now();
        const bool ok = work();
        const double seconds =
            ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1;
        // The child leaves through _exit: returning would take it back into the benchmark loop
        // with a copy of the parent's temporary folder object, and a normal exit would run the
        // inherited exit handlers.
        const bool sent = ::write(pipeEnds[1], &seconds, sizeof seconds) == sizeof seconds;
        ::_exit(sent && ok ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    ChildRun run;
    double seconds = -1;
    // The parent has closed its own write end by now, so a child that dies without writing ends
    // this read with 0 bytes instead of blocking it forever.
    const bool received = child > 0 && ::read(pipeEnds[0], &seconds, sizeof seconds) == sizeof seconds;
    ::close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    // The wait comes before the test of received, so the child is reaped even when it sent
    // nothing.
    if (child > 0 && ::wait4(child, &status, 0, &usage) == child && received && WIFEXITED(status) &&
        WEXITSTATUS(status) == 0) {
        run.ok = true;
        run.seconds = seconds;
        // Linux gives ru_maxrss in kilobytes: 204800 becomes 200 MB.
        run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }
    return run;
}

// Runs the work once per iteration, each time in a new child and a new folder. The default locale
// is set before the fork so that the children inherit it.
void Measure(benchmark::State &state, const std::function<bool(const QString &folder)> &work)
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QTemporaryDir dir;
    double peak = 0;
    int run = 0;
    for (auto _ : state) {
        const QString folder = dir.filePath(QString::number(run++));
        if (!QDir().mkpath(folder)) {
            state.SkipWithError("no folder for the files");
            break;
        }
        const ChildRun child = RunInChild([&] { return work(folder); });
        if (!child.ok) {
            state.SkipWithError("the export failed");
            break;
        }
        state.SetIterationTime(child.seconds);
        // The counter shows the highest peak of the runs, not their mean.
        peak = std::max(peak, child.peakMegabytes);
        // The files go before the next run, outside the reported time, which is the child's own.
        QDir(folder).removeRecursively();
    }
    state.counters["peak_MB"] = peak;
}

// Builds the records at the first call and keeps them. That call has to come before Measure forks,
// or every child would build them again within its measured time.
const ControllerImage &Year()
{
    static const ControllerImage image = YearArchive();
    return image;
}

// --- The floor: the library alone, the cells made straight from the records. ---

lxw_datetime LibraryDateTime(const QDateTime &value)
{
    // Date and clock time are taken as they stand, without a zone conversion, and milliseconds are
    // dropped.
    const QDate date = value.date();
    const QTime time = value.time();
    return {date.year(), date.month(),  date.day(),
            time.hour(), time.minute(), static_cast<double>(time.second())};
}

bool LibraryAlone(const QString &folder)
{
    const CNumbersOnThisThread cNumbers;
    // The options keep only a pointer into these bytes, so they must outlive the workbook.
    const QByteArray tmpdir = folder.toLocal8Bit();
    lxw_workbook_options options{};
    // In this mode the library holds one row in memory and sends finished rows to a temporary
    // file, so rows have to be written from top to bottom.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char *>(tmpdir.constData());
    lxw_workbook *book =
        workbook_new_opt((folder + QStringLiteral("/alone.xlsx")).toLocal8Bit().constData(), &options);
    lxw_worksheet *sheet = workbook_add_worksheet(book, "Лист1");
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format *centred = workbook_add_format(book);
    format_set_align(centred, LXW_ALIGN_CENTER);
    lxw_format *date = workbook_add_format(book);
    format_set_align(date, LXW_ALIGN_CENTER);
    format_set_num_format(date, kArchiveDateFormat);
    lxw_format *tenths = workbook_add_format(book);
    format_set_align(tenths, LXW_ALIGN_CENTER);
    format_set_num_format(tenths, kTenthsFormat);

    const ArchTable &table = Year().archives[0].table;
    const std::vector<ArchColumn> &columns = ArchColumns(table.mode);
    // The library counts from zero: these are rows 2 to 9 of column B.
    for (lxw_row_t row = 1; row <= 8; ++row)
        worksheet_write_string(sheet, row, 1, "Число записей в архиве: 105120", bold);
    const std::vector<CellValue> titles = DataArchiveTitles(table.mode);
    // std::get throws if a title is not text.
    for (size_t k = 0; k < titles.size(); ++k)
        worksheet_write_string(sheet, kDataTitleRow - 1, static_cast<lxw_col_t>(1 + k),
                               std::get<QString>(titles[k]).toUtf8().constData(), centred);
    // The repeated texts are converted to UTF-8 once, ahead of the loop over the records.
    const QByteArray fault = QStringLiteral("А").toUtf8();
    const QByteArray missing = MissingValueText().toUtf8();
    const QByteArray flags[2] = {FormatSensorFlag(0).toUtf8(), FormatSensorFlag(1).toUtf8()};
    // Counted from zero, this is the row right below the titles, which went to kDataTitleRow - 1.
    lxw_row_t row = kDataTitleRow;
    for (const ArchRecord &record : table.records) {
        for (size_t k = 0; k < columns.size(); ++k) {
            const auto column = static_cast<lxw_col_t>(1 + k);
            const ArchColumn &shown = columns[k];
            switch (shown.value) {
            case ArchValue::Number:
                // The first record gets 1 and the last 105120.
                worksheet_write_number(sheet, row, column, row - kDataTitleRow + 1, centred);
                break;
            case ArchValue::Time: {
                lxw_datetime when = LibraryDateTime(record.time);
                worksheet_write_datetime(sheet, row, column, &when, date);
                break;
            }
            case ArchValue::Channel: {
                const std::int16_t tenthsValue = record.channels[static_cast<size_t>(shown.index)];
                // Markers are told apart before the division, or they would appear as
                // temperatures.
                if (tenthsValue == kThermoError)
                    worksheet_write_string(sheet, row, column, fault.constData(), tenths);
                else if (tenthsValue == kThermoNoValue)
                    worksheet_write_string(sheet, row, column, missing.constData(), tenths);
                else
                    worksheet_write_number(sheet, row, column, tenthsValue / 10.0, tenths);
                break;
            }
            case ArchValue::ActuatorTime:
                worksheet_write_number(sheet, row, column, record.actuatorTime / 10.0, tenths);
                break;
            case ArchValue::StatusBit:
                worksheet_write_number(sheet, row, column, record.StatusBit(shown.index), centred);
                break;
            case ArchValue::SensorFlag:
                worksheet_write_string(sheet, row, column,
                                       flags[record.StatusBit(shown.index) ? 1 : 0].constData(), centred);
                break;
            case ArchValue::Flow:
                worksheet_write_number(sheet, row, column, record.flow / 10.0, tenths);
                break;
            }
        }
        ++row;
    }
    // Closing puts the .xlsx together and frees the workbook with its sheet and formats, so none
    // of them can be used afterwards.
    return workbook_close(book) == LXW_NO_ERROR;
}

void LibxlsxwriterAlone(benchmark::State &state)
{
    // Called for its effect alone: the records exist before the first fork.
    Year();
    Measure(state, LibraryAlone);
}
BENCHMARK(LibxlsxwriterAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// --- The export. ---

// The data archive workbook (with its settings page) filled and written as .xlsx.
void YearWorkbookXlsx(benchmark::State &state)
{
    Year();
    Measure(state, [](const QString &folder) {
        Workbook book;
        WriteDataArchiveWorkbook(book, 0, Year().general, Year().archives[0]);
        // The workbook is destroyed before the child reads its clock again, so freeing it counts.
        return static_cast<bool>(WriteXlsxFile(book, folder + QStringLiteral("/year.xlsx")));
    });
}
BENCHMARK(YearWorkbookXlsx)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// What history does once it has the records: the workbook and its CSV copy.
void YearExportWithCsv(benchmark::State &state)
{
    Year();
    Measure(state, [](const QString &folder) {
        // The fixed name does not collide between runs, as each has its own folder.
        return ExportDataArchiveAs(0, Year(), folder, QStringLiteral("year")).ok;
    });
}
BENCHMARK(YearExportWithCsv)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
