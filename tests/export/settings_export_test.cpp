// The settings archive page, cell by cell: identity block, caption and record columns by loop type,
// the kinds of values, and the empty archive.
#include "ArchiveExport.h"
#include "ComData.h"
#include "ExportTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Checks the settings archive page by building it in memory and reading its cells back, with no
// file written. Each test takes LoopParams from HeatingParams or VentilationParams, changes the
// fields it is about, and passes them with dates through SettingsPage to WriteSettingsArchivePage.
// The ExpectIdentity, ExpectCaptionColumn and ExpectRecordColumn helpers then compare the sheet
// with constant lists in which position k stands for row kSettingsFirstRow + k. The raw numbers in
// HeatingParams and the expected values in kHeatingColumn and the two tails belong together, so a
// change to one needs the matching change in the others.
GeneralData Identity()
{
    GeneralData general;
    general.serialNumber = 40000;
    general.comment = Q("Котельная №2");
    return general;
}

// Every field a different value; 8-bit fields above 127 to see them unsigned.
LoopParams HeatingParams()
{
    // The raw fields are integers and the page shows many of them scaled, most often in tenths:
    // t_cycle 150 becomes 15.0, T_max 950 becomes 95.0. Others pass through as whole numbers, such
    // as t_arc 60 and t_pump_work 24, and are expected as qint64, so the tests tell the two kinds
    // apart.
    LoopParams p;
    p.mode = 0x12; // heating, channel mode 2, PID
    p.t_cycle = 150;
    p.t_action = 45;
    // Expected as 25.5. Read as a signed byte, 255 would be -1 and the page would show -0.1.
    p.k_prop = 255;
    // Hundredths, unlike the coefficients on either side: 305 is expected as 3.05, while k_prop
    // 255 gives 25.5 and k_diff 7 gives 0.7.
    p.k_integr = 305;
    p.k_diff = 7;
    p.t_protect = 200;
    p.t_arc = 60;
    p.average_on = 2;
    p.overwrite_on = 1;
    p.k_slope1 = 12;
    p.k_slope2 = 250;
    // A negative temperature has to keep its sign through the scaling: -50 becomes -5.0.
    // TR_outside, -100 to -10.0, checks the same further down the column.
    p.T_point = -50;
    p.T_start = 180;
    p.T_quiet = 5;
    p.k_corr = 11;
    p.T_min = 300;
    p.T_max = 950;
    p.T_summer = 170;
    p.T_summer_hist = 20;
    p.t_season_running = 14;
    p.t_season_pulse = 3;
    p.N_outsens = 2;
    // An index into a list of texts that depends on the loop type. For heating and hot water 5
    // gives "По t обратн."; the ventilation list has no such entry and the page falls back to
    // "Откл.".
    p.relay_mode = 5;
    p.TR_outside = -100;
    p.TR_mixt = 400;
    p.TR_back = 350;
    p.TR_d_back = 50;
    // The one yes/no field of the heating column that is off, so that column holds both
    // "Нет(Выкл.)" and "Да(Вкл.)", the latter from overwrite_on and relay_alternating.
    p.TR_d_mixt_mode = 0;
    p.TR_d_mixt = 80;
    p.t_pump_protect = 10;
    p.relay_alternating = 1;
    p.t_pump_work = 24;
    p.t_psens_fail = 30;
    // This field and t_warmup have no row in the heating column. They show up in the ventilation
    // tail, as 12.3 and 9.
    p.T_back_crit = 123;
    p.t_warmup = 9;
    // The next three fields have rows in the hot-water tail alone: 65.0, 70.0 and "Да(Вкл.)".
    p.T_max_back = 650;
    p.T_max_mixt = 700;
    p.T_max_mixt_enable = 1;
    return p;
}

LoopParams VentilationParams()
{
    // Starting from the heating values and changing nothing but the mode means that a difference
    // between the two pages comes from the mode. It also lets ValuesWith reuse the first rows of
    // kHeatingColumn.
    LoopParams p = HeatingParams();
    p.mode = 0x41; // ventilation, channel mode 1, three-position
    return p;
}

// The date of the first record in each test. Older records are dated back from it in whole days,
// and it is also the first entry of kHeatingColumn, so a test with another date must replace that
// entry.
const QDateTime kNewest = Clock(2026, 12, 16, 10, 15, 30);

// The record column of a heating record, rows 9 to 45.
const std::vector<CellValue> kHeatingColumn{kNewest,
                                            Q("ОТП"),
                                            Q("Отоп.по графику"),
                                            Q("ПИД"),
                                            15.0,
                                            4.5,
                                            25.5,
                                            3.05,
                                            0.7,
                                            20.0,
                                            qint64{60},
                                            Q("часового"),
                                            Q("Да(Вкл.)"),
                                            1.2,
                                            25.0,
                                            -5.0,
                                            18.0,
                                            0.5,
                                            1.1,
                                            30.0,
                                            95.0,
                                            17.0,
                                            2.0,
                                            qint64{14},
                                            qint64{3},
                                            qint64{2},
                                            Q("По t обратн."),
                                            -10.0,
                                            40.0,
                                            35.0,
                                            5.0,
                                            Q("Нет(Выкл.)"),
                                            8.0,
                                            qint64{10},
                                            Q("Да(Вкл.)"),
                                            qint64{24},
                                            qint64{30}};

// Entry k captions value k of kHeatingColumn, so the two lists must keep the same length and
// order: 37 entries for rows 9 to 45. The first 13 are common to the three loop types and are
// reused by CaptionsWith.
const std::vector<const char *> kHeatingCaptions{"Дата, время",
                                                 "Тип регулятора",
                                                 "Режим канала",
                                                 "Закон регулирования",
                                                 "Время цикла, сек.",
                                                 "Время воздействия, сек.",
                                                 "Пропорц.коэффициент",
                                                 "Интегр.коэффициент",
                                                 "Дифференц.коэффициент",
                                                 "Защитный интервал клапана, сек.",
                                                 "Период записи архива (0-выкл.), сек.",
                                                 "Запись среднего значения",
                                                 "Перезапись архива",
                                                 "Коэффициент наклона графика K1",
                                                 "Коэффициент наклона графика K2",
                                                 "Точка излома, °C",
                                                 "Температура начала отопления, °C",
                                                 "Зона нечувствительности, °C",
                                                 "Коэффициент коррекции",
                                                 "Мин. температура смеш.теплоносителя, °C",
                                                 "Макс.температура смеш.теплоносителя, °C",
                                                 "Температура перехода в режим «Лето», °C",
                                                 "Гистерезис Тлетн., °C",
                                                 "Период межсез. прогона электроприводов, сут.",
                                                 "Время межсез. прогона электроприводов, мин.",
                                                 "Номер назначенного датчика наружного воздуха",
                                                 "Режим работы реле",
                                                 "Порог.температура наружного воздуха, °C",
                                                 "Порог.температура смеш.теплоносителя, °C",
                                                 "Порог.температура обратной воды, °C",
                                                 "Порог.разница температур обр.воды и ГО, °C",
                                                 "Работа по разнице смеш.и обр.воды",
                                                 "Порог.разница температур смеш.и обр.воды, °C",
                                                 "Защитный интервал работы насоса, мин.",
                                                 "Реле попеременной работы",
                                                 "Время непрерыв.работы насоса, час",
                                                 "Время отсутсв.сигнала датчика давления, сек."};

// Rows 22 to 37 of a ventilation record: captions and values.
const std::vector<std::pair<const char *, CellValue>> kVentilationTail{
    {"Коэффициент наклона графика K1", 1.2},
    {"Зона нечувствительности, °C", 0.5},
    {"Коэффициент коррекции", 1.1},
    {"Температура начала отопления, °C", 18.0},
    {"Мин. температура теплоносителя воздуха, °C", 30.0},
    {"Макс.температура теплоносителя воздуха, °C", 95.0},
    {"Критич.температура обр.теплоносителя, °C", 12.3},
    {"Время прогрева калорифера, мин.", qint64{9}},
    {"Температура перехода в режим «Лето», °C", 17.0},
    {"Гистерезис Тлетн., °C", 2.0},
    {"Период межсез. прогона электроприводов, сут.", qint64{14}},
    {"Время межсез. прогона электроприводов, мин.", qint64{3}},
    {"Номер назначенного датчика наружного воздуха", qint64{2}},
    {"Режим работы реле", Q("Откл.")}, // relay mode 5 is no mode of a ventilation loop
    {"Защитный интервал работы вентилятора, мин.", qint64{10}},
    {"Время отсутсв.сигнала датчика давления, сек.", qint64{30}},
};

// Rows 22 to 31 of a hot-water record.
const std::vector<std::pair<const char *, CellValue>> kHotWaterTail{
    {"Зона нечувствительности, °C", 0.5},
    {"Макс.температура обр.теплоносителя, °C", 65.0},
    {"Работа по температуре смеш.теплоносителя", Q("Да(Вкл.)")},
    {"Макс.температура смеш.теплоносителя, °C", 70.0},
    {"Номер назначенного датчика наружного воздуха", qint64{2}},
    {"Режим работы", Q("По t обратн.")},
    {"Защитный интервал работы насоса, мин.", qint64{10}},
    {"Реле попеременной работы", Q("Да(Вкл.)")},
    {"Время непрерыв.работы насоса, час", qint64{24}},
    {"Время отсутсв.сигнала датчика давления, сек.", qint64{30}},
};

// Builds a new workbook and fills its active sheet. Callers keep the returned book in a variable
// for as long as they use the sheet taken from it. The loop is counted from 0, and the record type
// follows from the loop as well as from the mode.
Workbook SettingsPage(int loop, const std::vector<SettingsExportRecord> &records)
{
    Workbook book;
    WriteSettingsArchivePage(book, loop, Identity(), records);
    return book;
}

// Checks the block above the records, which is the same with and without records. The loop index
// starts at 0 but the page numbers loops from 1, so loop 2 must read "Номер контура: 3".
void ExpectIdentity(const Worksheet &sheet, int loop)
{
    EXPECT_EQ(sheet.Cell(2, 2), CellValue(Q("Регулятор КМ-3040. Номер: 40000")));
    EXPECT_EQ(sheet.Cell(3, 2), CellValue(Q("Описание: Котельная №2")));
    EXPECT_EQ(sheet.Cell(4, 2), CellValue(Q("Номер контура: ") + QString::number(loop + 1)));
    // The bold area is B2:C5, larger than the three texts in B2 to B4: it takes in column C and
    // row 5 too.
    for (int row = 2; row <= 5; ++row)
        for (int column = 2; column <= 3; ++column)
            EXPECT_EQ(sheet.Style(row, column).bold, true) << row << "," << column;
    // The nearest cells below and to the right of the area. They must have no bold setting at all,
    // which is more than having it set to false.
    EXPECT_FALSE(sheet.Style(6, 2).bold.has_value());
    EXPECT_FALSE(sheet.Style(2, 4).bold.has_value());
}

// Compares one caption column from row kSettingsFirstRow down. The texts alone would not notice a
// surplus row, so the cell after the last caption must be empty: 37 captions end in row 45 and row
// 46 is checked.
void ExpectCaptionColumn(const Worksheet &sheet, int column, const std::vector<const char *> &captions)
{
    EXPECT_EQ(sheet.ColumnWidth(column), 45.0) << column;
    for (size_t k = 0; k < captions.size(); ++k)
        EXPECT_EQ(sheet.Cell(kSettingsFirstRow + static_cast<int>(k), column), CellValue(Q(captions[k])))
            << "row " << kSettingsFirstRow + k;
    EXPECT_EQ(sheet.Cell(kSettingsFirstRow + static_cast<int>(captions.size()), column), CellValue());
}

// Compares one record column, its date format and its alignment, then the cell below the last
// value, which must be empty. A value matches only if its kind matches too: whole numbers are
// expected as qint64, scaled ones as double.
void ExpectRecordColumn(const Worksheet &sheet, int column, const std::vector<CellValue> &values)
{
    // Room for the date as its format shows it ("31.12.2026 23:50:00") and a margin: a spreadsheet
    // shows "###" in a narrower column.
    const qsizetype dateLength = QString::fromLatin1(kArchiveDateFormat).size();
    // A column without a width counts as 0 here, so it fails the comparison instead of reading an
    // empty optional.
    EXPECT_GT(sheet.ColumnWidth(column).value_or(0), static_cast<double>(dateLength)) << column;
    EXPECT_EQ(sheet.Style(kSettingsFirstRow, column).numberFormat, QString::fromLatin1(kArchiveDateFormat));
    EXPECT_EQ(sheet.ColumnStyle(column).alignment, HAlign::Left) << column;
    for (size_t k = 0; k < values.size(); ++k)
        EXPECT_EQ(sheet.Cell(kSettingsFirstRow + static_cast<int>(k), column), values[k])
            << CellName(kSettingsFirstRow + static_cast<int>(k), column).toStdString();
    EXPECT_EQ(sheet.Cell(kSettingsFirstRow + static_cast<int>(values.size()), column), CellValue());
}

// The common rows 9 to 21 (captions or values) with a type's own rows behind them.
std::vector<const char *> CaptionsWith(const std::vector<std::pair<const char *, CellValue>> &tail)
{
    // The 13 common entries fill rows 9 to 21, so a tail starts in row 22: the 16 ventilation rows
    // end in row 37, the 10 hot-water rows in row 31. A new common row changes this number, the
    // one in ValuesWith and the fixed row numbers in the tests.
    std::vector<const char *> captions(kHeatingCaptions.begin(), kHeatingCaptions.begin() + 13);
    for (const auto &row : tail)
        captions.push_back(row.first);
    return captions;
}

// The first four entries are still the heating record's date, loop type, channel mode and control
// law. A caller whose record differs there must overwrite entries 0 to 3 before comparing.
std::vector<CellValue> ValuesWith(const std::vector<std::pair<const char *, CellValue>> &tail)
{
    std::vector<CellValue> values(kHeatingColumn.begin(), kHeatingColumn.begin() + 13);
    for (const auto &row : tail)
        values.push_back(row.second);
    return values;
}

TEST(SettingsExport, EmptyArchiveGivesIdentityAndTheEmptyLine)
{
    const Workbook book = SettingsPage(0, {});
    const Worksheet &sheet = book.ActiveSheet();
    ExpectIdentity(sheet, 0);
    EXPECT_EQ(sheet.Cell(7, 2), CellValue(Q("Архив настроек пуст")));
    EXPECT_EQ(sheet.LastRow(), 7);
    EXPECT_EQ(sheet.LastColumn(), 3); // B and the bold C, nothing beyond
    // Without records there is no caption or record column, so no column may have been given a
    // width.
    for (int column = 1; column <= 8; ++column)
        EXPECT_FALSE(sheet.ColumnWidth(column).has_value()) << column;
}

TEST(SettingsExport, FourHeatingRecordsShareOneCaptionColumn)
{
    std::vector<SettingsExportRecord> records;
    for (int k = 0; k < 4; ++k) {
        LoopParams params = HeatingParams();
        // The archive period tells the four records apart. It is the eleventh value of the column,
        // hence row 19, and is shown unscaled as 60 to 63.
        params.t_arc = static_cast<std::int16_t>(60 + k);
        records.push_back({kNewest.addDays(-k), params});
    }
    const Workbook book = SettingsPage(0, records);
    const Worksheet &sheet = book.ActiveSheet();
    ExpectIdentity(sheet, 0);
    ExpectCaptionColumn(sheet, 2, kHeatingCaptions);
    ExpectRecordColumn(sheet, 3, kHeatingColumn);
    // The first record was compared in full above; for the others the date and the period are
    // enough to show that each stands in its own column, in the order given. Captions in B and
    // four records in C to F make column 6 the last.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(sheet.Cell(9, 3 + k), CellValue(kNewest.addDays(-k)));
        EXPECT_EQ(sheet.Cell(19, 3 + k), CellValue(qint64{60 + k}));
    }
    EXPECT_EQ(sheet.LastColumn(), 6);
    EXPECT_EQ(sheet.Cell(7, 2), CellValue());
}

// Three records give six columns: captions in B, D and F, records in C, E and G. The third record
// is heating like the first, yet gets captions again, because the comparison is with the record
// just before it.
TEST(SettingsExport, ACaptionColumnWheneverTheLoopTypeChanges)
{
    const std::vector<SettingsExportRecord> records{{kNewest, HeatingParams()},
                                                    {kNewest.addDays(-1), VentilationParams()},
                                                    {kNewest.addDays(-2), HeatingParams()}};
    const Workbook book = SettingsPage(1, records);
    const Worksheet &sheet = book.ActiveSheet();
    ExpectIdentity(sheet, 1);
    ExpectCaptionColumn(sheet, 2, kHeatingCaptions);
    ExpectRecordColumn(sheet, 3, kHeatingColumn);
    ExpectCaptionColumn(sheet, 4, CaptionsWith(kVentilationTail));
    std::vector<CellValue> ventilation = ValuesWith(kVentilationTail);
    ventilation[0] = kNewest.addDays(-1);
    ventilation[1] = Q("ПВ");
    ventilation[2] = Q("ПВ по графику");
    ventilation[3] = Q("3-позиц.");
    ExpectRecordColumn(sheet, 5, ventilation);
    ExpectCaptionColumn(sheet, 6, kHeatingCaptions);
    EXPECT_EQ(sheet.Cell(9, 7), CellValue(kNewest.addDays(-2)));
    // Row 35 holds the relay mode for heating and for ventilation. With relay_mode 5 a ventilation
    // column would read "Откл.", so this text shows that column G was written as heating.
    EXPECT_EQ(sheet.Cell(35, 7), CellValue(Q("По t обратн.")));
    EXPECT_EQ(sheet.LastColumn(), 7);
}

TEST(SettingsExport, TheThirdLoopIsHotWaterWhateverItsModeSays)
{
    LoopParams params = VentilationParams();
    // For the first two loops bit 6 marks ventilation, as in 0x41. In loop 2 it must not, and the
    // low bits select from the hot-water modes: 3 is "ГВС по ГО".
    params.mode = 0x53; // bit 6 set, PID, channel mode 3
    const Workbook book = SettingsPage(2, {{kNewest, params}});
    const Worksheet &sheet = book.ActiveSheet();
    ExpectIdentity(sheet, 2);
    ExpectCaptionColumn(sheet, 2, CaptionsWith(kHotWaterTail));
    // Entries 0 and 3 stay as they are: the record has the date kNewest, and bit 4 of 0x53 means
    // PID just as in the heating mode 0x12.
    std::vector<CellValue> hotWater = ValuesWith(kHotWaterTail);
    hotWater[1] = Q("ГВС");
    hotWater[2] = Q("ГВС по ГО");
    ExpectRecordColumn(sheet, 3, hotWater);
}

TEST(SettingsExport, TextsOutsideTheirListsAndUnknownModes)
{
    // Codes inside and outside the lists for each loop type. An unknown channel mode gives
    // "Неизв.", while unknown averaging and yes/no codes leave the cell empty. An unknown relay
    // mode depends on the type: 7 leaves a heating cell empty, 200 gives "Откл." for ventilation.
    // Mode 2 is valid for heating but unknown for ventilation, as 0x42 shows.
    const struct {
        int loop;
        std::uint8_t mode, average, relay, yesNo;
        const char *modeText;
        CellValue averageText, relayText, yesNoText;
    } cases[]{
        {0, 0x04, 7, 7, 2, "Неизв.", CellValue(), CellValue(), CellValue()},
        {0, 0x00, 0, 6, 0, "Выкл.", Q("нет"), Q("По t разн.обрат."), Q("Нет(Выкл.)")},
        {1, 0x42, 3, 200, 1, "Неизв.", Q("суточного"), Q("Откл."), Q("Да(Вкл.)")},
        {1, 0x40, 1, 2, 1, "Выкл.", Q("минутного"), Q("По нед.графику"), Q("Да(Вкл.)")},
        {2, 0x0F, 0, 0, 0, "Неизв.", Q("нет"), Q("Пост.вкл."), Q("Нет(Выкл.)")},
        {2, 0x02, 0, 4, 0, "ГВС по значению", Q("нет"), Q("По t смешан."), Q("Нет(Выкл.)")},
    };
    for (const auto &c : cases) {
        LoopParams params = HeatingParams();
        params.mode = c.mode;
        params.average_on = c.average;
        params.relay_mode = c.relay;
        params.overwrite_on = c.yesNo;
        const Workbook book = SettingsPage(c.loop, {{kNewest, params}});
        const Worksheet &sheet = book.ActiveSheet();
        // The relay text is the sixth row of the hot-water tail, 22 + 5 = 27. In heating and
        // ventilation columns it is in row 35.
        const int relayRow = c.loop == 2 ? 27 : 35;
        EXPECT_EQ(sheet.Cell(11, 3), CellValue(Q(c.modeText))) << c.loop << " mode " << int(c.mode);
        EXPECT_EQ(sheet.Cell(20, 3), c.averageText) << int(c.average);
        EXPECT_EQ(sheet.Cell(21, 3), c.yesNoText) << int(c.yesNo);
        EXPECT_EQ(sheet.Cell(relayRow, 3), c.relayText) << c.loop << " relay " << int(c.relay);
    }
}

} // namespace
