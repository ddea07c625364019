/*
 * Builds the Excel workbooks of a loop's settings archive and data archive and writes them to
 * files. ExportSettingsArchive and ExportDataArchive each start a hidden workbook, fill it and
 * hand it to PublishWorkbook, which writes under temporary names and commits at the end. The
 * settings page is driven by row tables: captions and record columns walk the same tables, so a
 * value stays beside its caption. The data sheet takes its titles and its cells from ArchColumns
 * in the same way. Formatting goes through the sheet's current selection and the settings page
 * goes to the active sheet, so the order of those calls matters.
 */
#include "ArchiveExport.h"

#include "Archive.h"
#include "ComData.h"
#include "LoopGrids.h"
#include "LoopState.h"
#include "SettingsArchive.h"

#include <QDir>
#include <algorithm>
#include <cstring>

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

// One line of the settings page. field stays null where the value comes from the record's time,
// loop type or mode bits; otherwise it must be spelled exactly as the key in LoopFields, because
// FieldValue finds it by comparing strings.
struct SettingsRow {
    const char *caption;
    Shown shown;
    const char *field = nullptr; // the LoopParams field the row shows, by its name
};

// Rows 9 to 21 are the same for every loop type.
constexpr SettingsRow kCommonRows[]{
    {"Дата, время", Shown::Date},
    {"Тип регулятора", Shown::TypeText},
    {"Режим канала", Shown::ModeText},
    {"Закон регулирования", Shown::LawText},
    {"Время цикла, сек.", Shown::Tenths, "t_cycle"},
    {"Время воздействия, сек.", Shown::Tenths, "t_action"},
    {"Пропорц.коэффициент", Shown::Tenths, "k_prop"},
    {"Интегр.коэффициент", Shown::Hundredths, "k_integr"},
    {"Дифференц.коэффициент", Shown::Tenths, "k_diff"},
    {"Защитный интервал клапана, сек.", Shown::Tenths, "t_protect"},
    {"Период записи архива (0-выкл.), сек.", Shown::Whole, "t_arc"},
    {"Запись среднего значения", Shown::AverageText, "average_on"},
    {"Перезапись архива", Shown::YesNoText, "overwrite_on"},
};

// The position in the table is the place on the sheet: these 24 rows follow the 13 common ones and
// fill rows 22 to 45. Inserting a row moves the ones below it down.
constexpr SettingsRow kHeatingRows[]{
    {"Коэффициент наклона графика K1", Shown::Tenths, "k_slope1"},
    {"Коэффициент наклона графика K2", Shown::Tenths, "k_slope2"},
    {"Точка излома, °C", Shown::Tenths, "T_point"},
    {"Температура начала отопления, °C", Shown::Tenths, "T_start"},
    {"Зона нечувствительности, °C", Shown::Tenths, "T_quiet"},
    {"Коэффициент коррекции", Shown::Tenths, "k_corr"},
    {"Мин. температура смеш.теплоносителя, °C", Shown::Tenths, "T_min"},
    {"Макс.температура смеш.теплоносителя, °C", Shown::Tenths, "T_max"},
    {"Температура перехода в режим «Лето», °C", Shown::Tenths, "T_summer"},
    {"Гистерезис Тлетн., °C", Shown::Tenths, "T_summer_hist"},
    {"Период межсез. прогона электроприводов, сут.", Shown::Whole, "t_season_running"},
    {"Время межсез. прогона электроприводов, мин.", Shown::Whole, "t_season_pulse"},
    {"Номер назначенного датчика наружного воздуха", Shown::Whole, "N_outsens"},
    {"Режим работы реле", Shown::RelayText, "relay_mode"},
    {"Порог.температура наружного воздуха, °C", Shown::Tenths, "TR_outside"},
    {"Порог.температура смеш.теплоносителя, °C", Shown::Tenths, "TR_mixt"},
    {"Порог.температура обратной воды, °C", Shown::Tenths, "TR_back"},
    {"Порог.разница температур обр.воды и ГО, °C", Shown::Tenths, "TR_d_back"},
    {"Работа по разнице смеш.и обр.воды", Shown::YesNoText, "TR_d_mixt_mode"},
    {"Порог.разница температур смеш.и обр.воды, °C", Shown::Tenths, "TR_d_mixt"},
    {"Защитный интервал работы насоса, мин.", Shown::Whole, "t_pump_protect"},
    {"Реле попеременной работы", Shown::YesNoText, "relay_alternating"},
    {"Время непрерыв.работы насоса, час", Shown::Whole, "t_pump_work"},
    {"Время отсутсв.сигнала датчика давления, сек.", Shown::Whole, "t_psens_fail"},
};

// Sixteen rows, 22 to 37. The order differs from heating (T_start comes after k_corr), and
// t_pump_protect is captioned here as the fan's interval.
constexpr SettingsRow kVentilationRows[]{
    {"Коэффициент наклона графика K1", Shown::Tenths, "k_slope1"},
    {"Зона нечувствительности, °C", Shown::Tenths, "T_quiet"},
    {"Коэффициент коррекции", Shown::Tenths, "k_corr"},
    {"Температура начала отопления, °C", Shown::Tenths, "T_start"},
    {"Мин. температура теплоносителя воздуха, °C", Shown::Tenths, "T_min"},
    {"Макс.температура теплоносителя воздуха, °C", Shown::Tenths, "T_max"},
    {"Критич.температура обр.теплоносителя, °C", Shown::Tenths, "T_back_crit"},
    {"Время прогрева калорифера, мин.", Shown::Whole, "t_warmup"},
    {"Температура перехода в режим «Лето», °C", Shown::Tenths, "T_summer"},
    {"Гистерезис Тлетн., °C", Shown::Tenths, "T_summer_hist"},
    {"Период межсез. прогона электроприводов, сут.", Shown::Whole, "t_season_running"},
    {"Время межсез. прогона электроприводов, мин.", Shown::Whole, "t_season_pulse"},
    {"Номер назначенного датчика наружного воздуха", Shown::Whole, "N_outsens"},
    {"Режим работы реле", Shown::RelayText, "relay_mode"},
    {"Защитный интервал работы вентилятора, мин.", Shown::Whole, "t_pump_protect"},
    {"Время отсутсв.сигнала датчика давления, сек.", Shown::Whole, "t_psens_fail"},
};

// Ten rows, 22 to 31. relay_mode has a different caption here but is shown through the same
// RelayText.
constexpr SettingsRow kHotWaterRows[]{
    {"Зона нечувствительности, °C", Shown::Tenths, "T_quiet"},
    {"Макс.температура обр.теплоносителя, °C", Shown::Tenths, "T_max_back"},
    {"Работа по температуре смеш.теплоносителя", Shown::YesNoText, "T_max_mixt_enable"},
    {"Макс.температура смеш.теплоносителя, °C", Shown::Tenths, "T_max_mixt"},
    {"Номер назначенного датчика наружного воздуха", Shown::Whole, "N_outsens"},
    {"Режим работы", Shown::RelayText, "relay_mode"},
    {"Защитный интервал работы насоса, мин.", Shown::Whole, "t_pump_protect"},
    {"Реле попеременной работы", Shown::YesNoText, "relay_alternating"},
    {"Время непрерыв.работы насоса, час", Shown::Whole, "t_pump_work"},
    {"Время отсутсв.сигнала датчика давления, сек.", Shown::Whole, "t_psens_fail"},
};

// The rows below the common ones for a loop type (1 to 3).
std::span<const SettingsRow> TypeRows(int type)
{
    // Type 1 and any number other than 2 and 3 get the heating rows.
    switch (type) {
    case 2: return kVentilationRows;
    case 3: return kHotWaterRows;
    default: return kHeatingRows;
    }
}

// The stored value of the named field, signed or unsigned as the field is.
int FieldValue(const LoopParams &params, const char *name)
{
    // A linear search by key; the index found is the parameter number LoopParamValue expects, so
    // the table's order matters and not that of the rows here.
    const auto &fields = LoopFields();
    for (int paramNo = 0; paramNo < kLoopParamCount; ++paramNo)
        if (std::strcmp(fields[static_cast<size_t>(paramNo)].key, name) == 0)
            return LoopParamValue(params, paramNo);
    return 0; // not reached: every row names a field of the table
}

// The list item at index, or an empty cell when there is none.
CellValue Item(const QStringList &items, int index)
{
    // A stored number may lie outside its list; the cell then stays empty instead of the list
    // being read past its end.
    if (index < 0 || index >= items.size())
        return {};
    return items[index];
}

// Takes the number from SettingsRecordType, which starts at 1, not a LoopType.
CellValue TypeText(int type)
{
    switch (type) {
    case 2: return Text("ПВ");
    case 3: return Text("ГВС");
    default: return Text("ОТП");
    }
}

CellValue ModeText(LoopType loopType, const LoopParams &params)
{
    const QStringList items = ModeItems(loopType);
    // The low four bits of mode are the channel mode, and bit 0x10 is the control law read in
    // RecordValue. A mode of 0x12 gives item 2 here and law item 1 there. The masked number cannot
    // be negative, so only the upper end is checked.
    const int mode = params.mode & 0x0F;
    return mode < items.size() ? items[mode] : Text("Неизв.");
}

// Relay modes 0 to 6; a ventilation loop knows 0 to 2 and shows a higher one as 1.
CellValue RelayText(LoopType loopType, int relayMode)
{
    if (loopType == kVentilation && relayMode > 2)
        relayMode = 1;
    // Ventilation takes its texts from the heating list as well, after the limit above. A relay
    // mode of 5 thus shows item 1 in a ventilation loop and item 5 in the others.
    return Item(RelayModeItems(kHeating), relayMode);
}

// Turns one table row and one record into a cell. The loop is needed beside the record because the
// loop type is worked out from both.
CellValue RecordValue(const SettingsRow &row, int loop, const SettingsExportRecord &record)
{
    const LoopParams &params = record.params;
    const LoopType loopType = LoopTypeOf(loop, params);
    // Rows without a field get 0 here, and their cases below do not use it.
    const int value = row.field ? FieldValue(params, row.field) : 0;
    switch (row.shown) {
    case Shown::Date: return record.time;
    // Dividing by 10.0 keeps the fraction: a stored 235 becomes 23.5, where whole-number division
    // would give 23.
    case Shown::Tenths: return value / 10.0;
    // A stored 125 becomes 1.25.
    case Shown::Hundredths: return value / 100.0;
    case Shown::Whole: return qint64{value};
    case Shown::TypeText: return TypeText(SettingsRecordType(loop, params));
    case Shown::ModeText: return ModeText(loopType, params);
    case Shown::LawText: return ControlLawItems()[(params.mode & 0x10) ? 1 : 0];
    case Shown::AverageText: return Item(AverageItems(), value);
    case Shown::YesNoText: return Item(YesNoItems(), value);
    case Shown::RelayText: return RelayText(loopType, value);
    }
    return {};
}

// Calls write(row, line) for the rows of a loop type, from row 9 down.
template <class Write> void ForEachSettingsRow(int type, Write write)
{
    // The one place where settings rows get their numbers. Captions and values both come through
    // here, so a change to the tables moves them together.
    int row = kSettingsFirstRow;
    for (const SettingsRow &line : kCommonRows)
        write(row++, line);
    for (const SettingsRow &line : TypeRows(type))
        write(row++, line);
}

void SelectBold(Worksheet &sheet, int firstRow, int firstColumn, int lastRow, int lastColumn)
{
    // For (2, 2, 5, 3) this makes the range B2:C5. The selection is left there, so later calls
    // that act on the selection must select again first.
    sheet.Select(CellName(firstRow, firstColumn) + QLatin1Char(':') + CellName(lastRow, lastColumn));
    sheet.SetSelectionBold(true);
}

// "Регулятор КМ-3040. Номер: ", "Описание: " and "Номер контура: " in rows 2 to 4 of column B.
void WriteIdentity(Worksheet &sheet, int loop, const GeneralData &general)
{
    // The three texts are joined into single cells of column B, so the serial number is text there
    // and not a number.
    sheet.SetCell(2, 2, Text("Регулятор КМ-3040. Номер: ") + QString::number(general.serialNumber));
    sheet.SetCell(3, 2, Text("Описание: ") + general.comment);
    // Loops count from 0 in the code and from 1 on the sheet.
    sheet.SetCell(4, 2, Text("Номер контура: ") + QString::number(loop + 1));
}

// --- The data archive worksheet. ---

QString ArchiveModeText(int mode)
{
    // Uses the same numbers as the settings types: 2 is ventilation, 3 is hot water, and anything
    // else reads as heating.
    switch (mode) {
    case 2: return Text("Приточная вентиляция");
    case 3: return Text("Горячее водоснабжение");
    default: return Text("Отопление");
    }
}

// Rows 2 to 9 of column B, one text each.
void WriteDataHeading(Worksheet &sheet, int loop, const GeneralData &general, const LoopArchive &archive)
{
    const ArchTable &table = archive.table;
    WriteIdentity(sheet, loop, general);
    sheet.SetCell(5, 2, Text("Режим контура: ") + ArchiveModeText(table.mode));
    sheet.SetCell(6, 2, Text("Целых заполнений архива: ") + QString::number(table.header.fills));
    sheet.SetCell(7, 2, Text("Период записи: ") + QString::number(table.header.period) + Text("с"));
    // The start time is used only when the archive holds records; an empty one says it is
    // undefined.
    sheet.SetCell(8, 2,
                  Text("Начало архивирования: ") +
                      (table.archCount != 0 ? ArchTimeText(table.archStartTime) : Text("не определено")));
    sheet.SetCell(9, 2, Text("Число записей в архиве: ") + QString::number(table.archCount));
}

// A temperature in tenths of a degree as a number, a sensor fault as "А", no value as "-".
CellValue ChannelValue(std::int16_t tenths)
{
    // Both markers are tested before the division, or they would be exported as temperatures. An
    // ordinary value of -55 becomes -5.5.
    if (tenths == kThermoError)
        return Text("А");
    if (tenths == kThermoNoValue)
        return Text("-");
    return tenths / 10.0;
}

// What column.index means depends on column.value: a place in channels for Channel, a status bit
// for StatusBit and SensorFlag, and nothing for the other kinds.
CellValue ArchiveValue(const ArchRecord &record, const ArchColumn &column, int number)
{
    switch (column.value) {
    // The number comes from the caller, as the record is not asked for its own.
    case ArchValue::Number: return qint64{number};
    case ArchValue::Time: return record.time;
    case ArchValue::Channel: return ChannelValue(record.channels[static_cast<size_t>(column.index)]);
    case ArchValue::ActuatorTime: return record.actuatorTime / 10.0;
    case ArchValue::StatusBit: return qint64{record.StatusBit(column.index) ? 1 : 0};
    // The same kind of bit as StatusBit, but worded by FormatSensorFlag instead of being written
    // as 0 or 1.
    case ArchValue::SensorFlag: return FormatSensorFlag(record.StatusBit(column.index) ? 1 : 0);
    case ArchValue::Flow: return record.flow / 10.0;
    }
    return {};
}

} // namespace

int SettingsRecordType(int loop, const LoopParams &params)
{
    // Shifts the loop type up by one to the numbering of TypeRows and TypeText. It also leaves 0
    // free for WriteSettingsSheet to mean that no type has been written yet.
    return LoopTypeOf(loop, params) + 1;
}

// The workbook stays hidden while it is filled; PublishWorkbook shows it once its files are in
// place.
Workbook StartExcelWorkbook()
{
    Workbook book;
    book.SetVisible(false);
    return book;
}

void WriteSettingsArchivePage(Workbook &book, int loop, const GeneralData &general,
                              std::span<const SettingsExportRecord> records)
{
    // Writes to whichever sheet is active, so a caller with several sheets must make the right one
    // active first.
    Worksheet &sheet = book.ActiveSheet();
    SelectBold(sheet, 2, 2, 5, 3);
    WriteIdentity(sheet, loop, general);
    // An empty archive still gets the heading, with a note in B7 in place of the table.
    if (!records.empty())
        WriteSettingsSheet(sheet, loop, records);
    else
        sheet.SetCell(7, 2, Text("Архив настроек пуст"));
}

// Lays the records out side by side, one column each, with a caption column before the first
// record and wherever the loop type changes. Records of types 1, 1, 3 give captions in column 2,
// records in 3 and 4, captions in 5 and the last record in 6.
void WriteSettingsSheet(Worksheet &sheet, int loop, std::span<const SettingsExportRecord> records)
{
    int column = 2;
    int previousType = 0;
    for (const SettingsExportRecord &record : records) {
        const int type = SettingsRecordType(loop, record.params);
        // Compared with the previous record only: a type that returns after another one gets its
        // captions again, since the captions to its left belong to other rows.
        if (type != previousType) {
            WriteSettingsCaptions(sheet, type, column);
            previousType = type;
            ++column;
        }
        sheet.SetColumnWidth(column, kRecordColumnWidth);
        // The alignment is set before the cells are written, because the date row below moves the
        // selection to a single cell.
        sheet.Select(CellRange::Columns(column, column));
        sheet.SetSelectionAlignment(HAlign::Left);
        ForEachSettingsRow(type, [&](int row, const SettingsRow &line) {
            sheet.SetCell(row, column, RecordValue(line, loop, record));
            if (line.shown == Shown::Date) { // with its seconds, as the data archive shows its times
                sheet.Select(CellRange::Cell(row, column));
                sheet.SetSelectionNumberFormat(QString::fromLatin1(kArchiveDateFormat));
            }
        });
        // Leaves A1 selected in place of the last date cell.
        sheet.Select(CellRange::Cell(1, 1));
        ++column;
    }
}

void WriteSettingsCaptions(Worksheet &sheet, int type, int column)
{
    sheet.SetColumnWidth(column, kCaptionColumnWidth);
    // Captions go through the same walk as the values, which is what puts each in the row of its
    // value.
    ForEachSettingsRow(
        type, [&](int row, const SettingsRow &line) { sheet.SetCell(row, column, Text(line.caption)); });
}

// Gives the slots in the order the export shows them: the ring's order while the slots follow one
// another, otherwise by time with the newest first.
std::vector<int> SettingsExportSlots(const SettingsArchive &archive)
{
    std::vector<int> order = SettingsRecordOrder(archive);
    bool consecutive = true;
    // Slots may wrap round the ring: for n slots the order n-2, n-1, 0, 1 still counts as
    // consecutive, while n-2, 0, 1 does not. With no slots the loop does not run, so front() is
    // not called on an empty list.
    for (size_t k = 0; k < order.size(); ++k)
        consecutive = consecutive && order[k] == static_cast<int>((order.front() + k) % kSettingsSlots);
    // With a gap between them the slots' places say nothing of their age: their own times do.
    if (!consecutive)
        std::stable_sort(order.begin(), order.end(), [&archive](int a, int b) {
            // Later times go first; the stable sort keeps slots with equal times in the order they
            // had.
            return archive.slotTime[static_cast<size_t>(a)] > archive.slotTime[static_cast<size_t>(b)];
        });
    return order;
}

std::vector<SettingsExportRecord> SettingsExportRecords(const SettingsArchive &archive)
{
    std::vector<SettingsExportRecord> records;
    // The time is taken from slotTime and the parameters from the decoded slot, so both must use
    // the same slot number.
    for (int slot : SettingsExportSlots(archive))
        records.push_back({archive.slotTime[static_cast<size_t>(slot)], DecodeSettingsRecord(archive, slot)});
    return records;
}

// One title for each column of the mode, in the order DataArchiveRow follows. The first two are
// then replaced, so ArchColumns must start with the record number and the time in each mode.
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
    // The mode must be the one the titles were made with, or the cells land under the wrong
    // titles.
    for (const ArchColumn &column : ArchColumns(mode))
        row.push_back(ArchiveValue(record, column, number));
    return row;
}

void WriteDataArchiveWorkbook(Workbook &book, int loop, const GeneralData &general,
                              const LoopArchive &archive)
{
    const ArchTable &table = archive.table;
    const int columns = static_cast<int>(ArchColumns(table.mode).size());
    // The table starts in column B, so ten columns end at column 11.
    const int lastColumn = 2 + columns - 1;
    Worksheet &sheet = book.Sheet(1);

    SelectBold(sheet, 2, 2, 10, 3);
    WriteDataHeading(sheet, loop, general, archive);
    // The whole of column C is formatted, since it holds the record times: the table's second
    // column, one to the right of B.
    sheet.Select(CellRange::Columns(3, 3));
    sheet.SetSelectionNumberFormat(QString::fromLatin1(kArchiveDateFormat));
    sheet.Select(CellName(kDataTitleRow, 2) + QLatin1Char(':') + CellName(kDataTitleRow, lastColumn));
    sheet.SetSelectionAlignment(HAlign::Center);
    // This sets all the title columns to 10, C among them, so the wider C on the next line has to
    // come after it.
    sheet.SetSelectionColumnWidth(10);
    sheet.SetColumnWidth(3, 17);
    sheet.SetRow(kDataTitleRow, 2, DataArchiveTitles(table.mode));

    // One row array per record, in ring order from the oldest.
    int row = kDataTitleRow + 1;
    for (const ArchRecord &record : table.records) {
        sheet.SetAlignment(CellRange{row, 2, row, lastColumn}, HAlign::Center);
        // The record number follows from the row: the first record, just under the titles, is 1.
        sheet.SetRow(row, 2, DataArchiveRow(record, row - kDataTitleRow, table.mode));
        ++row;
    }

    // The settings page writes to the active sheet, so the new sheet must be added before it;
    // otherwise the page would overwrite the data.
    book.AddSheetAfter(book.ActiveIndex());
    WriteSettingsArchivePage(book, loop, general, SettingsExportRecords(archive.settings));
    // Makes the data sheet the active one again, in place of the settings sheet.
    book.Activate(1);
}

namespace {

// The files of an export under their temporary names: the workbook, then the CSV copy where there is one.
FileOutcome WriteExportFiles(const Workbook &book, const ExportOutcome &outcome,
                             const std::optional<CellRange> &csvRows, StagedFiles &staged)
{
    // The order of the Add calls fixes the indexes used below: 0 is the workbook and 1 the CSV
    // copy.
    if (const FileOutcome added = staged.Add(outcome.path); !added)
        return added;
    if (csvRows)
        if (const FileOutcome added = staged.Add(outcome.csvPath); !added)
            return added;
    // The message names the final path, not the temporary one the writer was given.
    if (const QString error = WriteXlsxContents(book, staged.TemporaryPath(0)); !error.isEmpty())
        return FileNotWritten(outcome.path, error);
    if (csvRows)
        if (const QString error = WriteCsvContents(book.Sheet(1), *csvRows, staged.TemporaryPath(1));
            !error.isEmpty())
            return FileNotWritten(outcome.csvPath, error);
    // Reached only when each file has been written in full, so a failed CSV does not leave a
    // workbook published alone.
    return staged.Commit();
}

} // namespace

// Writes the workbook, and with csvRows those rows of sheet 1 as CSV too. On failure ok stays
// false and error holds the reason, but path may already be filled, so callers must test ok and
// not the path.
ExportOutcome PublishWorkbook(Workbook &book, const QString &folder, const QString &baseName,
                              std::optional<CellRange> csvRows)
{
    ExportOutcome outcome;
    if (const FileOutcome made = MakeExportFolder(folder); !made) {
        outcome.error = made.error;
        return outcome;
    }
    // Found once and without an extension, so the workbook and its CSV share one base name.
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
    // Shown only after success; a failed export returns earlier and leaves the workbook hidden.
    book.SetVisible(true);
    return outcome;
}

// The loop counts from 0 and must be a valid index into the image's archives; it is not checked
// here.
ExportOutcome ExportSettingsArchive(int loop, const ControllerImage &image, const QString &folder,
                                    const QDateTime &now)
{
    Workbook book = StartExcelWorkbook();
    WriteSettingsArchivePage(book, loop, image.general,
                             SettingsExportRecords(image.archives[static_cast<size_t>(loop)].settings));
    // No CSV rows are passed, so the settings export makes a workbook only.
    return PublishWorkbook(
        book, folder, ExportBaseName(image.general.serialNumber, loop, ExportKind::SettingsArchive, now));
}

ExportOutcome ExportDataArchive(int loop, const ControllerImage &image, const QString &folder,
                                const QDateTime &now)
{
    const LoopArchive &archive = image.archives[static_cast<size_t>(loop)];
    Workbook book = StartExcelWorkbook();
    WriteDataArchiveWorkbook(book, loop, image.general, archive);
    // The same rows as text beside the workbook: titles and records.
    const int lastColumn = 1 + static_cast<int>(ArchColumns(archive.table.mode).size());
    // From the title row down to the last record: three records give four rows, an empty archive
    // the titles alone. The sheet is filled from table.records, so archCount has to agree with its
    // size. The last column works out the same as in WriteDataArchiveWorkbook.
    const CellRange rows{kDataTitleRow, 2, kDataTitleRow + archive.table.archCount, lastColumn};
    return PublishWorkbook(book, folder,
                           ExportBaseName(image.general.serialNumber, loop, ExportKind::DataArchive, now), rows);
}

QString ExportStartText(ExportKind kind)
{
    return kind == ExportKind::SettingsArchive ? Text("Экспортирую архив настроек в MS Excel...")
                                               : Text("Экспортирую в MS Excel...");
}

// The file's path is added only when the workbook was not opened, as the user then has to find it.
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
    // Success gives an empty text: there is nothing to report beyond the status line.
    return {};
}
