// The data archive workbook cell by cell (heading block, titles by mode, rows in ring order, markers,
// the settings archive on worksheet 2), the order of settings records, and whole exports written to
// files and read back.
#include "Archive.h"
#include "ArchiveExport.h"
#include "CLibraryLocale.h"
#include "ComData.h"
#include "ExportTestSupport.h"
#include "OpenpyxlWorkbook.h"
#include "XlsxReader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The time of reading and of exporting in these tests. It is fixed because it ends up in file
// names (2026-12-16_101530) and in the cells of records whose own date is invalid.
const QDateTime kNow = Clock(2026, 12, 16, 10, 15, 30);

// A loop's archive whose table is built from the ring as the read would build it.
LoopArchive Archive(int loop, const ArchHeader &header, ArchImage image)
{
    // The image is moved in before the table is built, and the table is built from archive.image:
    // the parameter has been emptied by then.
    LoopArchive archive;
    archive.header = header;
    archive.image = std::move(image);
    archive.table = BuildArchiveTable(loop, header, archive.image, kNow);
    return archive;
}

// With fills 0 the records run from startIndex up to the free slot: start 5 with slot 8 free gives
// slots 5, 6 and 7. With fills above 0 the ring has wrapped, and the oldest record is the one
// after the free slot.
ArchHeader Header(std::uint8_t loopMode, std::uint8_t fills, std::uint16_t startIndex,
                  std::int16_t period = 300)
{
    ArchHeader header;
    header.running = 1;
    header.loopMode = loopMode;
    header.period = period;
    header.fills = fills;
    header.startIndex = startIndex;
    return header;
}

// Sets channel k (0..8) of a slot from its low byte and ninth bit.
void SetChannel(ArchImage &image, int slot, int k, std::uint8_t low, bool ninth)
{
    // A channel is a signed nine-bit number in half degrees. Channels 0 to 7 have their low bytes
    // in bytes 4 to 11 and their ninth bits together in byte 12; channel 8 uses byte 13 and the
    // top bit of byte 15. The masks keep the neighbouring bits, so channels can be set in any
    // order.
    std::uint8_t *record = SlotBytes(image, slot);
    if (k < 8) {
        record[4 + k] = low;
        record[12] = static_cast<std::uint8_t>((record[12] & ~(1 << k)) | (ninth ? 1 << k : 0));
    } else {
        record[13] = low;
        record[15] = static_cast<std::uint8_t>((record[15] & 0x7F) | (ninth ? 0x80 : 0));
    }
}

// 40000 does not fit a signed 16-bit number; a serial number read as signed would appear as -25536
// in the headings and file names.
GeneralData Identity()
{
    GeneralData general;
    general.serialNumber = 40000;
    general.comment = Q("Котельная №2");
    return general;
}

// The loop is counted from 0 here and in the exports, while the heading prints it from 1: loop 0
// appears as "Номер контура: 1".
Workbook DataWorkbook(int loop, const LoopArchive &archive)
{
    Workbook book;
    WriteDataArchiveWorkbook(book, loop, Identity(), archive);
    return book;
}

// Reads from column B, since column A stays empty: 17 columns are B to R.
std::vector<CellValue> RowOf(const Worksheet &sheet, int row, int columns)
{
    std::vector<CellValue> values;
    for (int column = 2; column < 2 + columns; ++column)
        values.push_back(sheet.Cell(row, column));
    return values;
}

// Texts of cells; "" for an empty cell.
std::vector<CellValue> Texts(std::initializer_list<const char *> texts)
{
    // An empty text becomes an empty CellValue and not a cell holding "", so it matches only a
    // cell that was left unwritten.
    std::vector<CellValue> values;
    for (const char *text : texts)
        values.push_back(*text ? CellValue(Q(text)) : CellValue());
    return values;
}

TEST(DataArchiveExport, EmptyArchiveHasHeadingTitlesAndTheSettingsPage)
{
    // fills 0 and the free slot at startIndex: no records.
    const LoopArchive archive = Archive(0, Header(1, 0, 10), RingWithFreeSlots({10}));
    // Checked first, because the expectations below describe a sheet without records and would
    // mislead if the crafted ring held some.
    ASSERT_EQ(archive.table.archCount, 0);
    const Workbook book = DataWorkbook(0, archive);
    ASSERT_EQ(book.SheetCount(), 2);
    // Sheets are numbered from 1 in a Workbook, so this is the data sheet; the tab index read back
    // from a file counts from 0.
    EXPECT_EQ(book.ActiveIndex(), 1);
    const Worksheet &sheet = book.Sheet(1);
    // The heading fills rows 2 to 9 of column B, the titles stand in row 12 and records start in
    // row 13. Without records the start of archiving has no date and is written as not defined.
    const std::vector<CellValue> heading{Q("Регулятор КМ-3040. Номер: 40000"),
                                         Q("Описание: Котельная №2"),
                                         Q("Номер контура: 1"),
                                         Q("Режим контура: Отопление"),
                                         Q("Целых заполнений архива: 0"),
                                         Q("Период записи: 300с"),
                                         Q("Начало архивирования: не определено"),
                                         Q("Число записей в архиве: 0")};
    for (int row = 2; row <= 9; ++row)
        EXPECT_EQ(sheet.Cell(row, 2), heading[static_cast<size_t>(row - 2)]) << row;
    EXPECT_EQ(RowOf(sheet, 12, 17),
              Texts({"№ п/п", "Дата Время", "Тсеть", "Тсм.", "Тобр.", "Туст.", "Тсм.т.", "Тобр.т.", "Тнар.",
                     "Твн.1", "Твн.2", "tвозд.", "Реле", "Попер.", "Сух.ход", "Давл.", "Расход"}));
    // The title row is the last one: an empty archive must not leave a blank or numbered record
    // row behind.
    EXPECT_EQ(sheet.LastRow(), 12);

    const Worksheet &settings = book.Sheet(2);
    EXPECT_EQ(settings.Cell(2, 2), CellValue(Q("Регулятор КМ-3040. Номер: 40000")));
    EXPECT_EQ(settings.Cell(4, 2), CellValue(Q("Номер контура: 1")));
    EXPECT_EQ(settings.Cell(7, 2), CellValue(Q("Архив настроек пуст")));
}

TEST(DataArchiveExport, FormatsOfHeadingTitlesAndRows)
{
    // Start 5 and free slot 8 give three records in rows 13 to 15. The period -1 checks that a
    // negative number from the controller is printed as it is.
    ArchHeader header = Header(1, 0, 5, -1);
    ArchImage image = RingWithFreeSlots({8});
    // Slot 5 is the oldest record, so its time must appear as the start of archiving in the
    // heading.
    SetRecordTime(image, 5, Packed(2012, 3, 15, 10, 20, 30));
    const LoopArchive archive = Archive(0, header, image);
    const Workbook book = DataWorkbook(0, archive);
    const Worksheet &sheet = book.Sheet(1);
    EXPECT_EQ(sheet.Cell(7, 2), CellValue(Q("Период записи: -1с")));
    EXPECT_EQ(sheet.Cell(8, 2), CellValue(Q("Начало архивирования: 15.03.2012 10:20:30")));
    EXPECT_EQ(sheet.Cell(9, 2), CellValue(Q("Число записей в архиве: 3")));

    // Scans a margin around the heading block B2:C10 as well, so bold that spills into the titles
    // or records is noticed. A style that says nothing about bold counts as not bold.
    for (int row = 1; row <= 16; ++row)
        for (int column = 1; column <= 4; ++column) {
            const bool bold = row >= 2 && row <= 10 && column >= 2 && column <= 3;
            EXPECT_EQ(sheet.Style(row, column).bold.value_or(false), bold) << row << "," << column;
        }
    // The date column with four-digit years, one decimal in every column kept in tenths and none
    // elsewhere, widths 10 (20 for the dates) over the table's columns, centred rows.
    EXPECT_EQ(sheet.ColumnStyle(3).numberFormat, QStringLiteral("dd.mm.yyyy hh:mm:ss"));
    EXPECT_EQ(sheet.Style(14, 3).numberFormat, QStringLiteral("dd.mm.yyyy hh:mm:ss"));
    for (int column : {4, 12, 13, 18}) // Тсеть, Твн.2, tвозд., Расход
        EXPECT_EQ(sheet.Style(14, column).numberFormat, QStringLiteral("0.0")) << column;
    // The number, the relay state and the pressure state are not kept in tenths; a format here
    // would show a relay state 1 as 1.0.
    for (int column : {2, 14, 17}) // №, Реле, Давл.
        EXPECT_FALSE(sheet.Style(14, column).numberFormat.has_value()) << column;
    // Columns A and S border the table B to R and must keep their default width.
    EXPECT_FALSE(sheet.ColumnWidth(1).has_value());
    EXPECT_EQ(sheet.ColumnWidth(2), 10.0);
    EXPECT_EQ(sheet.ColumnWidth(3), 20.0);
    EXPECT_EQ(sheet.ColumnWidth(18), 10.0);
    EXPECT_FALSE(sheet.ColumnWidth(19).has_value());
    for (int row : {12, 13, 15})
        for (int column : {2, 3, 18})
            EXPECT_EQ(sheet.Style(row, column).alignment, HAlign::Center) << row << "," << column;
    // Row 16 is the first below the three records and column 19 the first right of the table.
    // Centring stops at both, and the heading in row 9 is not centred either.
    EXPECT_FALSE(sheet.Style(16, 2).alignment.has_value());
    EXPECT_FALSE(sheet.Style(13, 19).alignment.has_value());
    EXPECT_FALSE(sheet.Style(9, 2).alignment.has_value());
}

TEST(DataArchiveExport, VentilationModeForTheSecondLoopWithoutAHeaderMode)
{
    // Neither 0 nor 7 names a mode, so the mode follows from the loop's position: the second loop
    // is taken as ventilation.
    for (std::uint8_t loopMode : {0, 7}) {
        const LoopArchive archive = Archive(1, Header(loopMode, 0, 0), RingWithFreeSlots({2}));
        const Workbook book = DataWorkbook(1, archive);
        const Worksheet &sheet = book.Sheet(1);
        EXPECT_EQ(sheet.Cell(5, 2), CellValue(Q("Режим контура: Приточная вентиляция")));
        // Ventilation has no dry-run column, which leaves 16 titles. The 17th expected text is
        // empty to prove that column R holds nothing.
        EXPECT_EQ(RowOf(sheet, 12, 17),
                  Texts({"№ п/п", "Дата Время", "Тсеть", "Твозд.", "Тобр.", "Туст.", "Твозд.т.", "Тобр.т.",
                         "Тнар.", "Твн.1", "Твн.2", "tвозд.", "Реле", "Жалюзи", "Давл.", "Расход", ""}));
        // Widths and centring must end with the shorter table too, and not at column R as for
        // heating.
        EXPECT_EQ(sheet.LastColumn(), 17); // B to Q
        EXPECT_EQ(sheet.ColumnWidth(17), 10.0);
        EXPECT_FALSE(sheet.ColumnWidth(18).has_value());
        EXPECT_EQ(sheet.Style(13, 17).alignment, HAlign::Center);
        EXPECT_FALSE(sheet.Style(13, 18).alignment.has_value());
    }
}

TEST(DataArchiveExport, FullRingFromSlot3000InRingOrder)
{
    // The ring has wrapped; the free slot 2999 precedes the oldest record.
    const LoopArchive archive = Archive(0, Header(1, 2, 100), RingWithFreeSlots({2999}));
    // Slots 0 to 3625 make 3626 places, of which one is free. The header's startIndex 100 must not
    // matter once the ring has been filled.
    ASSERT_EQ(archive.table.archCount, 3625);
    ASSERT_EQ(archive.table.archFirst, 3000);
    const Workbook book = DataWorkbook(0, archive);
    const Worksheet &sheet = book.Sheet(1);
    EXPECT_EQ(sheet.Cell(9, 2), CellValue(Q("Число записей в архиве: 3625")));
    EXPECT_EQ(sheet.Cell(6, 2), CellValue(Q("Целых заполнений архива: 2")));
    // Rows on both sides of the wrap: slot 3625 is record 626 and stands in row 638, and slot 0
    // follows in row 639. The last record is slot 2998, just before the free one.
    const struct {
        int row, slot;
    } rows[]{{13, 3000}, {638, 3625}, {639, 0}, {3637, 2998}};
    for (const auto &r : rows) {
        EXPECT_EQ(sheet.Cell(r.row, 2), CellValue(qint64{r.row - 12})) << r.row;
        EXPECT_EQ(sheet.Cell(r.row, 3), CellValue(SlotTime(r.slot))) << r.row;
        // The crafted ring stores slot % 200 half degrees in channel 0. Slot 3625 gives 25 half
        // degrees, that is 12.5.
        EXPECT_EQ(sheet.Cell(r.row, 4), CellValue((r.slot % 200) * 5 / 10.0)) << r.row;
    }
    EXPECT_EQ(sheet.LastRow(), 3637);
}

TEST(DataArchiveExport, MarkersStatusBitsAndScaledValues)
{
    // Slot 1 is free and recording starts at slot 0, so the sheet has exactly one record, in row
    // 13.
    ArchImage image = RingWithFreeSlots({1});
    SetChannel(image, 0, 0, 0x00, true);                    // sensor fault
    SetChannel(image, 0, 1, 0x01, true);                    // no value
    // 0xE7 with the ninth bit is 0x1E7 = 487, and 487 - 512 = -25. The two lowest numbers of this
    // range, 0x100 and 0x101, are the markers for a fault and for no value, so neither may show up
    // as a temperature.
    SetChannel(image, 0, 2, 0xE7, true);                    // -25 half degrees
    SetChannel(image, 0, 3, 0xFF, false);                   // 127.5
    SetChannel(image, 0, 8, 0x00, true);                    // sensor fault in the ninth channel
    SetRecordTime(image, 0, Packed(2026, 2, 30, 10, 0, 0)); // no date: the time of the read stands in
    std::uint8_t *record = SlotBytes(image, 0);
    // The low byte 0x2C and bit 0 of byte 15 make 0x12C = 300, shown as 30.0. The bit is added
    // with OR because the top bit of the same byte already holds the ninth bit of channel 8.
    record[14] = 0x2C; // actuator time 300 tenths
    record[15] = static_cast<std::uint8_t>(record[15] | 0x01);
    // 0xE8 with the value 3 in the low bits of byte 17 makes 0x3E8 = 1000, shown as 100.0. The
    // bits 0x08 and 0x20 of that byte are status bits and must not leak into the flow.
    record[16] = 0xE8; // flow 1000 tenths with bits 0..2 of byte 17
    record[17] = 0x03 | 0x08 | 0x20;
    const LoopArchive archive = Archive(0, Header(1, 0, 0), image);
    const Workbook book = DataWorkbook(0, archive);
    const std::vector<CellValue> row = RowOf(book.Sheet(1), 13, 17);
    // The types count as well as the values: the record number and the relay state are whole
    // numbers, measurements are doubles, and markers are texts. Channels left at zero show 0.0 and
    // not an empty cell.
    const std::vector<CellValue> expected{qint64{1}, kNow,      Q("А"), Q("--"), -12.5,  127.5,
                                          0.0,       0.0,       0.0,    0.0,     Q("А"), 30.0,
                                          qint64{1}, qint64{0}, Q("А"), Q("1"),  100.0};
    EXPECT_EQ(row, expected);
}

TEST(DataArchiveExport, HotWaterTakesChannelsFiveToEightBackwards)
{
    ArchImage image = RingWithFreeSlots({1});
    // Each channel gets a different value, so two swapped columns cannot go unnoticed. The
    // largest, 90 half degrees, fits the low byte and needs no ninth bit.
    for (int k = 0; k <= 8; ++k)
        SetChannel(image, 0, k, static_cast<std::uint8_t>(10 * (k + 1)),
                   false); // channel k = 5 * (k + 1) degrees
    const LoopArchive archive = Archive(2, Header(3, 0, 0), image);
    const Workbook book = DataWorkbook(2, archive);
    const Worksheet &sheet = book.Sheet(1);
    EXPECT_EQ(sheet.Cell(5, 2), CellValue(Q("Режим контура: Горячее водоснабжение")));
    EXPECT_EQ(RowOf(sheet, 12, 17), Texts({"№ п/п", "Дата Время", "Тсеть", "Тгвс", "Тобр.", "Туст.",
                                           "Тканала т.", "Текущая ∆", "Тсм.", "Тсм.max", "Тобр.т.", "tвозд.",
                                           "Реле", "Попер.", "Сух.ход", "Давл.", "Расход"}));
    const std::vector<CellValue> channels = RowOf(sheet, 13, 11);
    const std::vector<CellValue> expected{qint64{1}, SlotTime(0), 5.0,  10.0, 15.0, 20.0,
                                          25.0,      45.0,        40.0, 35.0, 30.0};
    EXPECT_EQ(channels, expected); // I channel 8, J channel 7, K channel 6, L channel 5
}

// --- The settings archive: which slots, in which order. ---

SettingsArchive SettingsSlots(std::initializer_list<std::pair<int, QDateTime>> used, int newest, int loop = 0)
{
    // Builds only the slots listed. The parameters go in after the first four bytes of a slot,
    // which stay as they are, and the times are set in slotTime alone. The newest slot is passed
    // in and not worked out from the times, so a case can make the two disagree.
    SettingsArchive archive;
    for (const auto &[slot, time] : used) {
        LoopParams params;
        params.t_arc = static_cast<std::int16_t>(100 + slot); // tells the slot in the page
        params.mode = slot == 1 ? 0x40 : 0x00;                // slot 1 ventilation
        const auto bytes = PackMemoryOrder(params);
        std::copy(bytes.begin(), bytes.end(), archive.image.begin() + slot * kSettingsSlotSize + 4);
        archive.slotTime[static_cast<size_t>(slot)] = time;
        // The kind comes from both the loop and the packed mode, which lets one archive mix
        // heating and ventilation records.
        archive.slotType[static_cast<size_t>(slot)] =
            SettingsSlotTypeOf(LoopKindOf(loop, params));
        ++archive.recordCount;
    }
    archive.newestSlot = static_cast<std::uint8_t>(newest);
    return archive;
}

TEST(SettingsExportOrder, NewestFirstThenUpwardOrByTheSlotsOwnTimes)
{
    const QDateTime t = kNow;
    // Slots count as consecutive when they can be walked upward from the newest without a gap,
    // with slot 0 following slot 3: used slots 3, 0 and 1 give {3, 0, 1}. With 0, 1 and 3 used and
    // 0 the newest, slot 2 is a gap, so the times decide; slots 0 and 3 are equal there, and 0
    // goes first as the newest.
    const struct {
        SettingsArchive archive;
        std::vector<int> order;
    } cases[]{
        {SettingsSlots({}, 0), {}},
        // Consecutive from the newest: the controller's own order, whatever the other times say.
        {SettingsSlots({{0, t}, {1, t.addDays(-3)}, {2, t.addDays(-2)}, {3, t.addDays(-1)}}, 0),
         {0, 1, 2, 3}},
        {SettingsSlots({{2, t}, {3, t.addDays(-1)}}, 2), {2, 3}},
        {SettingsSlots({{0, t.addDays(-1)}, {1, t.addDays(-2)}, {3, t}}, 3), {3, 0, 1}},
        // Not consecutive: by the slots' own times, newest first (equal times: from the newest upward).
        {SettingsSlots({{0, t.addDays(-1)}, {2, t}}, 2), {2, 0}},
        {SettingsSlots({{1, t}, {3, t.addDays(-1)}}, 1), {1, 3}},
        {SettingsSlots({{0, t}, {1, t.addDays(-5)}, {3, t}}, 0), {0, 3, 1}},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(SettingsExportSlots(cases[i].archive), cases[i].order) << "case " << i;
}

TEST(DataArchiveExport, SecondWorksheetCarriesTheLoopsSettingsRecords)
{
    // The second loop, so that the heading of the data sheet and the kinds of the settings records
    // are tested with a loop other than 0.
    LoopArchive archive = Archive(1, Header(2, 0, 0), RingWithFreeSlots({3}));
    // Slots 0 and 2 heating around slot 1 ventilation, newest first from slot 0.
    archive.settings = SettingsSlots({{0, kNow}, {1, kNow.addDays(-1)}, {2, kNow.addDays(-2)}}, 0, 1);
    const Workbook book = DataWorkbook(1, archive);
    const Worksheet &settings = book.Sheet(2);
    // Each record takes a pair of columns, labels then values: slot 0 in B and C, slot 1 in D and
    // E, slot 2 in F and G. Row 19 holds t_arc, which is 100 plus the slot and so proves the
    // order.
    EXPECT_EQ(settings.Cell(9, 2), CellValue(Q("Дата, время")));
    EXPECT_EQ(settings.Cell(9, 3), CellValue(kNow));
    EXPECT_EQ(settings.Cell(19, 3), CellValue(qint64{100}));
    // Labels are repeated for each record because the same row can mean different things: row 28
    // has one label for ventilation in column D and another for heating in column F.
    EXPECT_EQ(settings.Cell(28, 4), CellValue(Q("Критич.температура обр.теплоносителя, °C")));
    EXPECT_EQ(settings.Cell(10, 5), CellValue(Q("ПВ")));
    EXPECT_EQ(settings.Cell(19, 5), CellValue(qint64{101}));
    EXPECT_EQ(settings.Cell(28, 6), CellValue(Q("Мин. температура смеш.теплоносителя, °C")));
    EXPECT_EQ(settings.Cell(19, 7), CellValue(qint64{102}));
    EXPECT_EQ(book.Sheet(1).Cell(4, 2), CellValue(Q("Номер контура: 2")));
}

// --- Whole exports into files. ---

class ExportToFiles : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Five records, slots 0 to 4, with a sensor fault in the first channel of slot 1, and one
        // settings record in slot 0. In the data sheet slot n stands in row 13 + n, so the fault
        // is in D14.
        image_.general = Identity();
        ArchImage ring = RingWithFreeSlots({5});
        SetChannel(ring, 1, 0, 0x00, true);
        image_.archives[0] = Archive(0, Header(1, 0, 0), ring);
        image_.archives[0].settings = SettingsSlots({{0, kNow}}, 0);
    }
    // Hidden files are listed too, so a temporary file left behind by an export would break the
    // exact comparisons.
    QStringList Files() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden); }

    ControllerImage image_;
    QTemporaryDir dir_;
};

TEST_F(ExportToFiles, DataArchiveWorkbookAndCsvReadBack)
{
    // This folder does not exist yet; the export has to make it.
    const QString folder = dir_.filePath(QStringLiteral("exports"));
    const ExportOutcome outcome = ExportDataArchive(0, image_, folder, kNow);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.path, folder + QStringLiteral("/KM3040-40000-loop1-archive-2026-12-16_101530.xlsx"));
    EXPECT_EQ(outcome.csvPath, folder + QStringLiteral("/KM3040-40000-loop1-archive-2026-12-16_101530.csv"));

    const XlsxContent content = ReadXlsx(outcome.path);
    ASSERT_TRUE(content.ok) << content.error.toStdString();
    ASSERT_EQ(content.sheets.size(), 2u);
    EXPECT_EQ(content.activeTab, 0);
    const XlsxSheet &data = content.sheets[0];
    EXPECT_EQ(data.cells.at(QStringLiteral("B9")).value, Q("Число записей в архиве: 5"));
    EXPECT_TRUE(content.Format(data.cells.at(QStringLiteral("B9"))).bold);
    EXPECT_EQ(data.cells.at(QStringLiteral("I12")).value, Q("Тобр.т."));
    const XlsxCell &date = data.cells.at(QStringLiteral("C14"));
    EXPECT_EQ(date.type, QStringLiteral("n"));
    // A date is stored as a number of days with the time as a fraction. The tolerance of 1e-9 day
    // is below a tenth of a millisecond, so a shifted second would fail.
    EXPECT_NEAR(date.value.toDouble(), ExcelSerial(SlotTime(1)), 1e-9);
    EXPECT_EQ(content.Format(date).numFmtCode, QStringLiteral("dd.mm.yyyy hh:mm:ss"));
    EXPECT_EQ(content.Format(date).horizontal, QStringLiteral("center"));
    EXPECT_EQ(content.Format(data.cells.at(QStringLiteral("D15"))).numFmtCode, QStringLiteral("0.0"));
    EXPECT_EQ(data.cells.at(QStringLiteral("D14")).value, Q("А"));
    EXPECT_EQ(data.cells.at(QStringLiteral("D15")).type, QStringLiteral("n"));
    // Row 15 is slot 2, whose two half degrees make 1.0; it must be a numeric cell, unlike the
    // marker text in the row above.
    EXPECT_EQ(data.cells.at(QStringLiteral("D15")).value.toDouble(), 1.0);
    EXPECT_EQ(data.cells.at(QStringLiteral("B17")).value, QStringLiteral("5"));
    EXPECT_EQ(data.cells.count(QStringLiteral("B18")), 0u);
    EXPECT_EQ(data.Width(3), 20.0);
    EXPECT_EQ(data.Width(18), 10.0);
    const XlsxSheet &settings = content.sheets[1];
    EXPECT_EQ(settings.cells.at(QStringLiteral("B9")).value, Q("Дата, время"));
    EXPECT_EQ(settings.cells.at(QStringLiteral("C19")).value, QStringLiteral("100"));
    // The settings records' dates as the data sheet's, in a column wide enough for them.
    EXPECT_EQ(content.Format(settings.cells.at(QStringLiteral("C9"))).numFmtCode,
              content.Format(date).numFmtCode);
    EXPECT_EQ(settings.Width(2), 45.0);
    EXPECT_EQ(settings.Width(3), data.Width(3));

    QFile csv(outcome.csvPath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // Skips the three bytes before the titles, the length of a UTF-8 byte order mark, so that the
    // first line can be compared from its first letter.
    const QString text = QString::fromUtf8(csv.readAll().mid(3));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 7); // titles, five records, and the end of the last line
    EXPECT_TRUE(lines[0].startsWith(Q("№ п/п;Дата Время;Тсеть;"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[2].startsWith(Q("2;10.01.2026 08:01:00;А;"))) << lines[2].toStdString();
    // Sixteen separators make 17 fields, as many as the columns of the heating sheet.
    EXPECT_EQ(lines[2].count(QLatin1Char(';')), 16);

    // The flag picks the short status text; without it the path of the workbook is added. Success
    // needs no message, so that text is empty.
    EXPECT_EQ(ExportStatusText(outcome, true), Q("Экспорт в MS Excel завершен."));
    EXPECT_EQ(ExportStatusText(outcome, false), Q("Экспорт в MS Excel завершен. Файл: ") + outcome.path);
    EXPECT_EQ(ExportMessageText(outcome), QString());

    // A second export in the same second takes a name of its own.
    const ExportOutcome again = ExportDataArchive(0, image_, folder, kNow);
    ASSERT_TRUE(again.ok);
    EXPECT_TRUE(again.path.endsWith(QStringLiteral("_101530-2.xlsx"))) << again.path.toStdString();
}

TEST_F(ExportToFiles, SettingsArchiveWorkbook)
{
    const ExportOutcome outcome = ExportSettingsArchive(0, image_, dir_.path(), kNow);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_TRUE(outcome.csvPath.isEmpty());
    // The whole folder is compared: the settings export writes one workbook, no CSV and no
    // leftovers.
    EXPECT_EQ(Files(), QStringList{QStringLiteral("KM3040-40000-loop1-settings-2026-12-16_101530.xlsx")});
    const XlsxContent content = ReadXlsx(outcome.path);
    ASSERT_TRUE(content.ok) << content.error.toStdString();
    ASSERT_EQ(content.sheets.size(), 1u);
    EXPECT_EQ(content.sheets[0].cells.at(QStringLiteral("B4")).value, Q("Номер контура: 1"));
    EXPECT_EQ(content.sheets[0].cells.at(QStringLiteral("C10")).value, Q("ОТП"));
}

// Both workbooks as another program reads them, whatever the C library's locale: dates are dates,
// temperatures keep their tenths (a decimal comma in the file would make openpyxl refuse it).
TEST_F(ExportToFiles, WorkbooksReadBackInOpenpyxlInEveryLocale)
{
    for (const char *locale : kFileTestLocales) {
        SCOPED_TRACE(locale);
        const CLibraryLocaleScope scope(locale);
        // Each locale gets its own folder. The export time is the same on every pass, and a shared
        // folder would give the later files numbered names.
        const QString folder = dir_.filePath(QString::fromLatin1(locale));
        const ExportOutcome data = ExportDataArchive(0, image_, folder, kNow);
        ASSERT_TRUE(data.ok) << data.error.toStdString();
        const OpenpyxlBook dataBook = ReadWithOpenpyxl(data.path);
        ASSERT_TRUE(dataBook.ok) << dataBook.error.toStdString();
        ASSERT_EQ(dataBook.sheets.size(), 2u);
        const OpenpyxlSheet &records = dataBook.sheets[0];
        EXPECT_EQ(records.At(QStringLiteral("B9")).value.toString(), Q("Число записей в архиве: 5"));
        EXPECT_EQ(records.At(QStringLiteral("B17")).value.toDouble(), 5.0); // the fifth and last record
        // A cell that the sheet does not hold comes back with an empty kind, which shows that
        // nothing follows the fifth record.
        EXPECT_TRUE(records.At(QStringLiteral("B18")).kind.isEmpty());
        EXPECT_TRUE(records.At(QStringLiteral("C16")).IsDate(SlotTime(3)));
        const OpenpyxlCell temperature = records.At(QStringLiteral("D16")); // 3 half degrees
        EXPECT_EQ(temperature.kind, QStringLiteral("number"));
        EXPECT_EQ(temperature.value.toDouble(), 1.5);
        EXPECT_TRUE(dataBook.sheets[1].At(QStringLiteral("C9")).IsDate(kNow));

        const ExportOutcome settings = ExportSettingsArchive(0, image_, folder, kNow.addSecs(1));
        ASSERT_TRUE(settings.ok) << settings.error.toStdString();
        const OpenpyxlBook settingsBook = ReadWithOpenpyxl(settings.path);
        ASSERT_TRUE(settingsBook.ok) << settingsBook.error.toStdString();
        const OpenpyxlSheet &settingsSheet = settingsBook.sheets.at(0);
        // The date is that of the settings record, kNow, and not the time of this export, which is
        // one second later.
        EXPECT_TRUE(settingsSheet.At(QStringLiteral("C9")).IsDate(kNow));
        EXPECT_EQ(settingsSheet.At(QStringLiteral("C19")).kind, QStringLiteral("number"));
    }
}

TEST_F(ExportToFiles, AFolderThatCannotBeMadeIsAFailureWithItsReason)
{
    // A plain file stands where a parent folder is needed, so the folder cannot be made whatever
    // rights the test runs with.
    QFile blocker(dir_.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = dir_.filePath(QStringLiteral("not-a-folder/exports"));
    for (const ExportOutcome &outcome :
         {ExportDataArchive(0, image_, folder, kNow), ExportSettingsArchive(0, image_, folder, kNow)}) {
        EXPECT_FALSE(outcome.ok);
        // The reason must name the folder in the form that the platform uses, so the user can find
        // it.
        EXPECT_TRUE(outcome.error.contains(QDir::toNativeSeparators(folder))) << outcome.error.toStdString();
        EXPECT_TRUE(outcome.csvPath.isEmpty());
    }
    // Neither attempt may leave anything behind; the only file is the one that blocks the way.
    EXPECT_EQ(Files(), QStringList{QStringLiteral("not-a-folder")});

    const ExportOutcome failed = ExportDataArchive(0, image_, folder, kNow);
    EXPECT_EQ(ExportStatusText(failed, false), Q("Экспорт в MS Excel не выполнен"));
    EXPECT_EQ(ExportMessageText(failed), Q("Экспорт в MS Excel не выполнен.\n") + failed.error);

    // Only a workbook written is reported done.
    Workbook book;
    // The same workbook is refused for the impossible folder and accepted for the existing one, so
    // the result depends on the writing and not on the contents.
    EXPECT_FALSE(PublishWorkbook(book, folder, QStringLiteral("x")).ok);
    EXPECT_TRUE(PublishWorkbook(book, dir_.path(), QStringLiteral("x")).ok);
}

TEST(ExportTexts, StartAndDone)
{
    EXPECT_EQ(ExportStartText(ExportKind::SettingsArchive), Q("Экспортирую архив настроек в MS Excel..."));
    EXPECT_EQ(ExportStartText(ExportKind::DataArchive), Q("Экспортирую в MS Excel..."));
    // The texts are made from the outcome alone: the path names no real file, and the empty
    // csvPath does not turn success into a message.
    ExportOutcome outcome;
    outcome.ok = true;
    outcome.path = QStringLiteral("/x/a.xlsx");
    EXPECT_EQ(ExportStatusText(outcome, true), Q("Экспорт в MS Excel завершен."));
    EXPECT_TRUE(ExportMessageText(outcome).isEmpty());
}

} // namespace
