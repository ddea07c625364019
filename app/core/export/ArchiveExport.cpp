#include "ArchiveExport.h"

#include "Archive.h"
#include "ComData.h"
#include "LoopGrids.h"
#include "LoopState.h"
#include "SettingsArchive.h"

#include <QDir>
#include <algorithm>

namespace {

QString Text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// --- The rows of the settings archive page. ---

// How a record column shows a row.
enum class Shown {
    Date,        // the slot's time, as a date value
    Tenths,      // the field / 10, as a number
    Hundredths,  // the field / 100, as a number
    Whole,       // the field as it is stored, as a whole number
    TypeText,    // "ОТП", "ПВ" or "ГВС"
    ModeText,    // the channel mode of the loop type
    LawText,     // "ПИД" or "3-позиц."
    AverageText, // the averaging of average_on
    YesNoText,   // a 0/1 field
    RelayText,   // relay_mode
};

// A record's row: the date on top (no grid row), then the rows of the loop page's grids.
Shown ShownAs(const GridRow *row)
{
    if (!row)
        return Shown::Date;
    switch (row->kind) {
    case RowKind::TypeList:
    case RowKind::HotWater: return Shown::TypeText;
    case RowKind::ModeList: return Shown::ModeText;
    case RowKind::LawList: return Shown::LawText;
    case RowKind::AverageList: return Shown::AverageText;
    case RowKind::YesNoList: return Shown::YesNoText;
    case RowKind::RelayList: return Shown::RelayText;
    case RowKind::Number: break;
    }
    switch (row->limits.decimals) {
    case 0: return Shown::Whole;
    case 1: return Shown::Tenths;
    default: return Shown::Hundredths;
    }
}

QString SettingsCaption(const GridRow *row)
{
    return row ? ExportCaption(*row) : QStringLiteral("Дата, время");
}

// The list item at index, or an empty cell when there is none.
CellValue Item(const QStringList &items, int index)
{
    if (index < 0 || index >= items.size())
        return {};
    return items[index];
}

CellValue ModeText(LoopKind loopType, const LoopParams &params)
{
    const QStringList items = ModeItems(loopType);
    const int mode = params.mode & 0x0F;
    return mode < items.size() ? items[mode] : Text("Неизв.");
}

// Relay modes 0 to 6; a ventilation loop knows 0 to 2 and shows a higher one as 1.
CellValue RelayText(LoopKind loopType, int relayMode)
{
    if (loopType == kVentilation && relayMode > 2)
        relayMode = 1;
    return Item(RelayModeItems(kHeating), relayMode);
}

CellValue RecordValue(const GridRow *row, int loop, const SettingsExportRecord &record)
{
    const LoopParams &params = record.params;
    const LoopKind loopType = LoopKindOf(loop, params);
    const int value = row ? LoopParamValue(params, row->limits.paramNo) : 0;
    switch (ShownAs(row)) {
    case Shown::Date: return record.time;
    case Shown::Tenths: return value / 10.0;
    case Shown::Hundredths: return value / 100.0;
    case Shown::Whole: return qint64{value};
    case Shown::TypeText: return LoopKindAbbreviation(LoopKindOf(loop, params));
    case Shown::ModeText: return ModeText(loopType, params);
    case Shown::LawText: return ControlLawItems()[(params.mode & 0x10) ? 1 : 0];
    case Shown::AverageText: return Item(AverageItems(), value);
    case Shown::YesNoText: return Item(YesNoItems(), value);
    case Shown::RelayText: return RelayText(loopType, value);
    }
    return {};
}

// Calls write(row, line) for the rows of a record of the kind, from row 9 down: the date, then the rows
// of the parameter grid and of the relay grid.
template <class Write> void ForEachSettingsRow(LoopKind kind, Write write)
{
    int row = kSettingsFirstRow;
    write(row++, static_cast<const GridRow *>(nullptr));
    for (const GridRow &line : GridRows(LoopGrid::Params, kind))
        write(row++, &line);
    for (const GridRow &line : GridRows(LoopGrid::Relay, kind))
        write(row++, &line);
}

// "Регулятор КМ-3040. Номер: ", "Описание: " and "Номер контура: " in rows 2 to 4 of column B.
void WriteIdentity(Worksheet &sheet, int loop, const GeneralData &general)
{
    sheet.SetCell(2, 2, Text("Регулятор КМ-3040. Номер: ") + QString::number(general.serialNumber));
    sheet.SetCell(3, 2, Text("Описание: ") + general.comment);
    sheet.SetCell(4, 2, Text("Номер контура: ") + QString::number(loop + 1));
}

// --- The data archive worksheet. ---

// Rows 2 to 9 of column B, one text each.
void WriteDataHeading(Worksheet &sheet, int loop, const GeneralData &general, const LoopArchive &archive)
{
    const ArchTable &table = archive.table;
    WriteIdentity(sheet, loop, general);
    sheet.SetCell(5, 2, Text("Режим контура: ") + LoopKindName(LoopKindOfArchiveMode(table.mode).value_or(kHeating)));
    sheet.SetCell(6, 2, Text("Целых заполнений архива: ") + QString::number(table.header.fills));
    sheet.SetCell(7, 2, Text("Период записи: ") + QString::number(table.header.period) + Text("с"));
    sheet.SetCell(8, 2,
                  Text("Начало архивирования: ") +
                      (!table.records.empty() ? ArchTimeText(table.archStartTime) : Text("не определено")));
    sheet.SetCell(9, 2, Text("Число записей в архиве: ") + QString::number(table.records.size()));
}

// A temperature in tenths of a degree as a number, a sensor fault as "А", no value with the mark the
// window's table shows.
CellValue ChannelValue(std::int16_t tenths)
{
    if (tenths == kThermoError)
        return Text("А");
    if (tenths == kThermoNoValue)
        return MissingValueText();
    return tenths / 10.0;
}

CellValue ArchiveValue(const ArchRecord &record, const ArchColumn &column, int number)
{
    switch (column.value) {
    case ArchValue::Number: return qint64{number};
    case ArchValue::Time: return record.time;
    case ArchValue::Channel: return ChannelValue(record.channels[static_cast<size_t>(column.index)]);
    case ArchValue::ActuatorTime: return record.actuatorTime / 10.0;
    case ArchValue::StatusBit: return qint64{record.StatusBit(column.index) ? 1 : 0};
    case ArchValue::SensorFlag: return FormatSensorFlag(record.StatusBit(column.index) ? 1 : 0);
    case ArchValue::Flow: return record.flow / 10.0;
    }
    return {};
}

// The value columns in tenths: a whole degree shows "94,0" beside "93,5", not "94".
bool InTenths(ArchValue value)
{
    return value == ArchValue::Channel || value == ArchValue::ActuatorTime || value == ArchValue::Flow;
}

// The number formats of the data archive's columns (the table starts in column B).
void SetDataColumnFormats(Worksheet &sheet, int mode)
{
    const std::vector<ArchColumn> &columns = ArchColumns(mode);
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const int column = 2 + static_cast<int>(k);
        const bool isDate = columns[k].value == ArchValue::Time;
        if (!isDate && !InTenths(columns[k].value))
            continue;
        sheet.SetNumberFormat(CellRange::Columns(column, column),
                              QString::fromLatin1(isDate ? kArchiveDateFormat : kTenthsFormat));
    }
}

constexpr double kDataDateColumnWidth = kRecordColumnWidth; // "31.12.2026 23:50:00" and a margin

// The records that worksheet 1 takes of the table.
int ExportedRecordCount(const ArchTable &table)
{
    return static_cast<int>(std::min<std::size_t>(table.records.size(), kMaxDataArchiveRecords));
}

} // namespace

void WriteSettingsArchivePage(Workbook &book, int loop, const GeneralData &general,
                              std::span<const SettingsExportRecord> records)
{
    Worksheet &sheet = book.ActiveSheet();
    sheet.SetBold(CellRange{2, 2, 5, 3}, true);
    WriteIdentity(sheet, loop, general);
    if (!records.empty())
        WriteSettingsSheet(sheet, loop, records);
    else
        sheet.SetCell(7, 2, Text("Архив настроек пуст"));
}

void WriteSettingsSheet(Worksheet &sheet, int loop, std::span<const SettingsExportRecord> records)
{
    int column = 2;
    std::optional<LoopKind> previousKind;
    for (const SettingsExportRecord &record : records) {
        const LoopKind kind = LoopKindOf(loop, record.params);
        if (kind != previousKind) {
            WriteSettingsCaptions(sheet, kind, column);
            previousKind = kind;
            ++column;
        }
        sheet.SetColumnWidth(column, kRecordColumnWidth);
        sheet.SetAlignment(CellRange::Columns(column, column), HAlign::Left);
        ForEachSettingsRow(kind, [&](int row, const GridRow *line) {
            sheet.SetCell(row, column, RecordValue(line, loop, record));
            if (!line) // with its seconds, as the data archive shows its times
                sheet.SetNumberFormat(CellRange::Cell(row, column), QString::fromLatin1(kArchiveDateFormat));
        });
        ++column;
    }
}

void WriteSettingsCaptions(Worksheet &sheet, LoopKind kind, int column)
{
    sheet.SetColumnWidth(column, kCaptionColumnWidth);
    ForEachSettingsRow(kind, [&](int row, const GridRow *line) { sheet.SetCell(row, column, SettingsCaption(line)); });
}

std::vector<int> SettingsExportSlots(const SettingsArchive &archive)
{
    std::vector<int> order = SettingsRecordOrder(archive);
    bool consecutive = true;
    for (size_t k = 0; k < order.size(); ++k)
        consecutive = consecutive && order[k] == static_cast<int>((order.front() + k) % kSettingsSlots);
    // With a gap between them the slots' places say nothing of their age: their own times do.
    if (!consecutive)
        std::stable_sort(order.begin(), order.end(), [&archive](int a, int b) {
            return archive.slotTime[static_cast<size_t>(a)] > archive.slotTime[static_cast<size_t>(b)];
        });
    return order;
}

std::vector<SettingsExportRecord> SettingsExportRecords(const SettingsArchive &archive)
{
    std::vector<SettingsExportRecord> records;
    for (int slot : SettingsExportSlots(archive))
        records.push_back({archive.slotTime[static_cast<size_t>(slot)], DecodeSettingsRecord(archive, slot)});
    return records;
}

std::vector<CellValue> DataArchiveTitles(int mode)
{
    std::vector<CellValue> titles;
    for (const ArchColumn &column : ArchColumns(mode))
        titles.emplace_back(Text(column.caption));
    // The workbook's titles of the first two columns are longer than the table's.
    titles[0] = Text("№ п/п");
    titles[1] = Text("Дата Время");
    return titles;
}

std::vector<CellValue> DataArchiveRow(const ArchRecord &record, int number, int mode)
{
    std::vector<CellValue> row;
    for (const ArchColumn &column : ArchColumns(mode))
        row.push_back(ArchiveValue(record, column, number));
    return row;
}

void WriteDataArchiveWorkbook(Workbook &book, int loop, const GeneralData &general,
                              const LoopArchive &archive)
{
    const ArchTable &table = archive.table;
    const int columns = static_cast<int>(ArchColumns(table.mode).size());
    const int lastColumn = 2 + columns - 1;
    Worksheet &sheet = book.Sheet(1);

    sheet.SetBold(CellRange{2, 2, 10, 3}, true);
    WriteDataHeading(sheet, loop, general, archive);
    SetDataColumnFormats(sheet, table.mode);
    sheet.SetAlignment(CellRange{kDataTitleRow, 2, kDataTitleRow, lastColumn}, HAlign::Center);
    sheet.SetColumnWidths(2, lastColumn, 10);
    sheet.SetColumnWidth(3, kDataDateColumnWidth);
    sheet.SetRow(kDataTitleRow, 2, DataArchiveTitles(table.mode));

    // One centred row per record, in ring order from the oldest, computed as it is written.
    if (!table.records.empty()) {
        ComputedRows rows;
        rows.firstRow = kDataTitleRow + 1;
        rows.firstColumn = 2;
        rows.count = ExportedRecordCount(table);
        rows.columns = columns;
        rows.style.alignment = HAlign::Center;
        rows.values = [&table](int row) {
            const int number = row - kDataTitleRow;
            return DataArchiveRow(table.records[static_cast<std::size_t>(number - 1)], number, table.mode);
        };
        sheet.SetComputedRows(std::move(rows));
    }

    book.AddSheetAfter(book.ActiveIndex());
    WriteSettingsArchivePage(book, loop, general, SettingsExportRecords(archive.settings));
    book.SetActiveSheet(1);
}

namespace {

// The files of an export under their temporary names: the workbook, then the CSV copy where there is one.
FileOutcome WriteExportFiles(const Workbook &book, const ExportOutcome &outcome,
                             const std::optional<CellRange> &csvRows, StagedFiles &staged)
{
    if (const FileOutcome added = staged.Add(outcome.path); !added)
        return added;
    if (csvRows)
        if (const FileOutcome added = staged.Add(outcome.csvPath); !added)
            return added;
    if (const QString error = WriteXlsxContents(book, staged.TemporaryPath(0)); !error.isEmpty())
        return FileNotWritten(outcome.path, error);
    if (csvRows)
        if (const QString error = WriteCsvContents(book.Sheet(1), *csvRows, staged.TemporaryPath(1));
            !error.isEmpty())
            return FileNotWritten(outcome.csvPath, error);
    return staged.Commit();
}

} // namespace

ExportOutcome PublishWorkbook(const Workbook &book, const QString &folder, const QString &baseName,
                              std::optional<CellRange> csvRows)
{
    ExportOutcome outcome;
    if (const FileOutcome made = MakeExportFolder(folder); !made) {
        outcome.error = made.error;
        return outcome;
    }
    const QString basePath = FreeExportPath(folder, baseName);
    outcome.path = basePath + QStringLiteral(".xlsx");
    if (csvRows)
        outcome.csvPath = basePath + QStringLiteral(".csv");
    StagedFiles staged;
    if (const FileOutcome written = WriteExportFiles(book, outcome, csvRows, staged); !written) {
        outcome.error = written.error;
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

ExportOutcome ExportSettingsArchive(int loop, const ControllerImage &image, const QString &folder,
                                    const QDateTime &now)
{
    Workbook book;
    WriteSettingsArchivePage(book, loop, image.general,
                             SettingsExportRecords(image.archives[static_cast<size_t>(loop)].settings));
    return PublishWorkbook(
        book, folder, ExportBaseName(image.general.serialNumber, loop, ExportKind::SettingsArchive, now));
}

ExportOutcome ExportDataArchive(int loop, const ControllerImage &image, const QString &folder,
                                const QDateTime &now)
{
    return ExportDataArchiveAs(loop, image, folder,
                               ExportBaseName(image.general.serialNumber, loop, ExportKind::DataArchive, now));
}

ExportOutcome ExportDataArchiveAs(int loop, const ControllerImage &image, const QString &folder,
                                  const QString &baseName)
{
    const LoopArchive &archive = image.archives[static_cast<size_t>(loop)];
    Workbook book;
    WriteDataArchiveWorkbook(book, loop, image.general, archive);
    // The same rows as text beside the workbook: titles and records.
    const int lastColumn = 1 + static_cast<int>(ArchColumns(archive.table.mode).size());
    const CellRange rows{kDataTitleRow, 2, kDataTitleRow + ExportedRecordCount(archive.table), lastColumn};
    return PublishWorkbook(book, folder, baseName, rows);
}

QString ExportStartText(ExportKind kind)
{
    return kind == ExportKind::SettingsArchive ? Text("Экспортирую архив настроек в MS Excel...")
                                               : Text("Экспортирую в MS Excel...");
}

QString ExportStatusText(const ExportOutcome &outcome, bool opened)
{
    if (!outcome.ok)
        return Text("Экспорт в MS Excel не выполнен");
    if (opened)
        return Text("Экспорт в MS Excel завершен.");
    return Text("Экспорт в MS Excel завершен. Файл: ") + QDir::toNativeSeparators(outcome.path);
}

QString ExportMessageText(const ExportOutcome &outcome)
{
    if (!outcome.ok)
        return Text("Экспорт в MS Excel не выполнен.\n") + outcome.error;
    return {};
}
