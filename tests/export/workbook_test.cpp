// The in-memory workbook, its .xlsx file read back, the export folder and file names, and the CSV copy.
#include "ArchiveExport.h"
#include "ExportFiles.h"
#include "ExportTestSupport.h"
#include "IniFile.h"
#include "LocaleScope.h"
#include "Workbook.h"
#include "XlsxFile.h"
#include "XlsxReader.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// The file's text after its byte-order mark, which must be there.
QString CsvText(const QString &path)
{
    QFile file(path);
    // A failure comes back as a text instead of stopping the test, so the caller's comparison
    // fails and prints the reason.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(unreadable)");
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return QStringLiteral("(no byte-order mark)");
    // The mark is three bytes long; without skipping them the first field would start with an
    // invisible character and no expected text would match.
    return QString::fromUtf8(bytes.mid(3));
}

// Hidden files are included so that a leftover temporary file with a leading dot would show up.
// QDir sorts by name, which the expected lists rely on: "book.csv" comes before "book.xlsx".
QStringList Files(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

TEST(CellNames, ColumnLettersAndRowNumber)
{
    // Column letters count in base 26 without a zero, so the cases sit where a letter is added: 26
    // is Z, 27 is AA, 702 is ZZ, 703 is AAA. XFD is 24 * 676 + 6 * 26 + 4 = 16384, the last column
    // of an .xlsx sheet. Row 0 or column 0 gives an empty name.
    const struct {
        int row, column;
        const char *name;
    } cases[]{{2, 2, "B2"},    {5, 3, "C5"},     {10, 3, "C10"},     {12, 18, "R12"}, {3637, 17, "Q3637"},
              {1, 1, "A1"},    {1, 26, "Z1"},    {1, 27, "AA1"},     {7, 52, "AZ7"},  {1, 53, "BA1"},
              {1, 702, "ZZ1"}, {1, 703, "AAA1"}, {9, 16384, "XFD9"}, {0, 2, ""},      {2, 0, ""}};
    for (const auto &c : cases)
        EXPECT_EQ(CellName(c.row, c.column), QLatin1String(c.name)) << c.row << "," << c.column;
}

TEST(CellNames, RangeTextsNameTheirCells)
{
    // The four numbers are first row, first column, last row, last column, so the letters of the
    // text come second in each pair.
    EXPECT_EQ(CellRange::Parse(QStringLiteral("B2:C5")), (CellRange{2, 2, 5, 3}));
    EXPECT_EQ(CellRange::Parse(QStringLiteral("B12:R12")), (CellRange{12, 2, 12, 18}));
    EXPECT_EQ(CellRange::Parse(QStringLiteral("A1")), CellRange::Cell(1, 1));
    EXPECT_EQ(CellRange::Parse(QStringLiteral("c:c")), CellRange::Columns(3, 3));
    // Corners given in the wrong order are swapped into place, so a parsed range has its first
    // cell at the top left.
    EXPECT_EQ(CellRange::Parse(QStringLiteral("C5:B2")), (CellRange{2, 2, 5, 3}));
    // Among these are the limits of the .xlsx format: row 1048577 is one past the last row, and
    // XFE is one past the last column, XFD.
    for (const char *bad : {"", "B", "2", "B0", "B2:", "B1048577", "XFE1", "B2:C5:D6", "Б2", "B2;C5"})
        EXPECT_FALSE(CellRange::Parse(QLatin1String(bad)).has_value()) << bad;
}

TEST(Workbook, CellsHoldTheirValueTypes)
{
    Worksheet sheet(QStringLiteral("Лист1"));
    sheet.SetCell(2, 2, QStringLiteral("text"));
    sheet.SetCell(3, 2, qint64{-7});
    sheet.SetCell(4, 2, -12.5);
    sheet.SetCell(5, 2, Clock(2026, 12, 16, 10, 15, 30));
    sheet.SetCell(6, 2, QStringLiteral("gone"));
    sheet.SetCell(6, 2, QString()); // an empty text empties the cell
    EXPECT_EQ(sheet.Cell(2, 2), CellValue(QStringLiteral("text")));
    EXPECT_EQ(sheet.Cell(3, 2), CellValue(qint64{-7}));
    EXPECT_EQ(sheet.Cell(4, 2), CellValue(-12.5));
    EXPECT_EQ(sheet.Cell(5, 2), CellValue(Clock(2026, 12, 16, 10, 15, 30)));
    EXPECT_EQ(sheet.Cell(6, 2), CellValue());
    EXPECT_EQ(sheet.Cell(99, 99), CellValue());
    // Row 6 still counts although its text was emptied, and reading the cell at 99, 99 added
    // nothing.
    EXPECT_EQ(sheet.LastRow(), 6);
    EXPECT_EQ(sheet.LastColumn(), 2);

    // A row array: element k in column B + k, each with its own type.
    sheet.SetRow(13, 2, {qint64{1}, Clock(2012, 3, 15, 10, 20, 30), Q("А"), 21.0});
    EXPECT_EQ(sheet.Cell(13, 2), CellValue(qint64{1}));
    EXPECT_EQ(sheet.Cell(13, 3), CellValue(Clock(2012, 3, 15, 10, 20, 30)));
    EXPECT_EQ(sheet.Cell(13, 4), CellValue(Q("А")));
    EXPECT_EQ(sheet.Cell(13, 5), CellValue(21.0));
    EXPECT_EQ(sheet.LastColumn(), 5);
}

TEST(Workbook, FormatsGoToTheRangeAndColumnsPassThemOn)
{
    Worksheet sheet(QStringLiteral("Лист1"));
    sheet.SetCell(3, 3, QStringLiteral("in C3"));
    sheet.SetBold(*CellRange::Parse(QStringLiteral("B2:C3")), true);
    const CellRange columnC = *CellRange::Parse(QStringLiteral("C:C"));
    sheet.SetNumberFormat(columnC, QStringLiteral("dd.mm.yy h:mm:ss"));
    sheet.SetAlignment(columnC, HAlign::Left);
    sheet.SetAlignment(CellRange{13, 2, 13, 4}, HAlign::Center);

    // A style has three optional parts: bold, number format, alignment. An empty part means that
    // nothing was set, so B2 has bold and nothing from column C.
    EXPECT_EQ(sheet.Style(2, 2), (CellStyle{true, std::nullopt, std::nullopt}));
    // C3 keeps its bold and takes the column's format and alignment.
    EXPECT_EQ(sheet.Style(3, 3), (CellStyle{true, QStringLiteral("dd.mm.yy h:mm:ss"), HAlign::Left}));
    // A cell written later in column C shows the column's formats.
    sheet.SetCell(500, 3, Clock(2026, 1, 1, 0, 0, 0));
    EXPECT_EQ(sheet.Style(500, 3),
              (CellStyle{std::nullopt, QStringLiteral("dd.mm.yy h:mm:ss"), HAlign::Left}));
    // A range's own alignment wins over the column's; the rest of the row is untouched.
    EXPECT_EQ(sheet.Style(13, 3),
              (CellStyle{std::nullopt, QStringLiteral("dd.mm.yy h:mm:ss"), HAlign::Center}));
    // The range B13:D13 includes both ends: B is centred and E, one column further, has no style.
    // B4 lies just below the bold block and has none either.
    EXPECT_EQ(sheet.Style(13, 2).alignment, HAlign::Center);
    EXPECT_EQ(sheet.Style(13, 5), CellStyle{});
    EXPECT_EQ(sheet.Style(4, 2), CellStyle{});

    // A text that names no cells is no range.
    EXPECT_FALSE(CellRange::Parse(QStringLiteral("B")));
    EXPECT_EQ(columnC, CellRange::Columns(3, 3));
}

TEST(Workbook, ColumnWidthsOneByOneAndOverARange)
{
    Worksheet sheet(QStringLiteral("Лист1"));
    EXPECT_FALSE(sheet.ColumnWidth(2).has_value());
    // First column, last column, width; both ends are included, so column 18 has the width and 19
    // has none. The single width for column 3 comes afterwards and replaces the 10 set here.
    sheet.SetColumnWidths(2, 18, 10); // B..R
    sheet.SetColumnWidth(3, 17);
    EXPECT_EQ(sheet.ColumnWidth(1), std::nullopt);
    EXPECT_EQ(sheet.ColumnWidth(2), 10.0);
    EXPECT_EQ(sheet.ColumnWidth(3), 17.0);
    EXPECT_EQ(sheet.ColumnWidth(18), 10.0);
    EXPECT_EQ(sheet.ColumnWidth(19), std::nullopt);
}

TEST(Workbook, StartsWithOneSheetAndAddsSheetsAfterOthers)
{
    Workbook book;
    ASSERT_EQ(book.SheetCount(), 1);
    EXPECT_EQ(book.Sheet(1).Name(), Q("Лист1"));
    // The sheets are told apart by this text, as their numbers change when a sheet is inserted.
    book.ActiveSheet().SetCell(1, 1, QStringLiteral("first"));

    // The return value is the number of the new sheet, counted from 1, and the new sheet becomes
    // the active one. The next SetCell through ActiveSheet() therefore goes to the second sheet.
    EXPECT_EQ(book.AddSheetAfter(book.ActiveIndex()), 2);
    EXPECT_EQ(book.ActiveIndex(), 2);
    EXPECT_EQ(book.Sheet(2).Name(), Q("Лист2"));
    book.ActiveSheet().SetCell(1, 1, QStringLiteral("second"));
    book.SetActiveSheet(1);
    EXPECT_EQ(book.ActiveSheet().Cell(1, 1), CellValue(QStringLiteral("first")));
    book.SetActiveSheet(3); // no such sheet: the active one stays
    EXPECT_EQ(book.ActiveIndex(), 1);

    // A sheet added after the first goes between the first and the second.
    EXPECT_EQ(book.AddSheetAfter(1), 2);
    EXPECT_EQ(book.Sheet(3).Cell(1, 1), CellValue(QStringLiteral("second")));
}

// Rows 3 to 5 computed from a table of three columns from B, centred; column C has a date format.
std::vector<std::vector<CellValue>> ComputedTable()
{
    // Covers the kinds of value a cell can hold, including an empty one in D4, which must still be
    // centred, and a text in a column that otherwise holds numbers.
    return {{qint64{1}, Clock(2012, 3, 15, 10, 20, 30), -12.5},
            {qint64{2}, Clock(2012, 3, 15, 10, 25, 30), CellValue()},
            {qint64{3}, Clock(2012, 3, 15, 10, 30, 30), Q("А")}};
}

// Writes what lies above the table, the same for both ways of filling it. The date format is set
// on the whole column, so the rows from 3 down get it without setting it themselves.
void StartSheet(Worksheet &sheet)
{
    sheet.SetNumberFormat(CellRange::Columns(3, 3), QStringLiteral("dd.mm.yyyy hh:mm:ss"));
    sheet.SetColumnWidth(3, 20);
    sheet.SetCell(1, 2, Q("Заголовок"));
    sheet.SetRow(2, 2, {Q("№"), Q("Дата"), Q("Тсеть")});
}

// The same rows held cell by cell, as the export filled them before.
void HoldTable(Worksheet &sheet, const std::vector<std::vector<CellValue>> &table)
{
    for (size_t k = 0; k < table.size(); ++k) {
        const int row = 3 + static_cast<int>(k);
        // The whole of B to D is centred, even where the table has no value. ComputeTable states
        // the same through rows.style, and both must agree for the comparisons to hold.
        sheet.SetAlignment(CellRange{row, 2, row, 4}, HAlign::Center);
        sheet.SetRow(row, 2, table[k]);
    }
}

// Gives the sheet a function for the rows instead of their cells. First row 3, first column 2 and
// three columns must match the positions that HoldTable uses.
void ComputeTable(Worksheet &sheet, const std::vector<std::vector<CellValue>> &table)
{
    ComputedRows rows;
    rows.firstRow = 3;
    rows.firstColumn = 2;
    rows.count = static_cast<int>(table.size());
    rows.columns = 3;
    rows.style.alignment = HAlign::Center;
    // The function receives the sheet's row number, so row 3 is entry 0. The table is captured by
    // value because the sheet calls the function after ComputeTable has returned.
    rows.values = [table](int row) { return table[static_cast<size_t>(row - 3)]; };
    sheet.SetComputedRows(std::move(rows));
}

TEST(Workbook, ComputedRowsReadAsTheCellsTheyStandFor)
{
    const auto table = ComputedTable();
    Worksheet held(QStringLiteral("held"));
    Worksheet computed(QStringLiteral("computed"));
    StartSheet(held);
    StartSheet(computed);
    HoldTable(held, table);
    ComputeTable(computed, table);

    EXPECT_EQ(computed.LastRow(), held.LastRow());
    EXPECT_EQ(computed.LastColumn(), held.LastColumn());
    // The bounds go one past the table on every side, to row 6 and columns 1 and 5, so that a
    // computed block which is too large or shifted is noticed as well.
    for (int row = 1; row <= 6; ++row) {
        EXPECT_EQ(computed.RowLength(row), held.RowLength(row)) << row;
        EXPECT_EQ(computed.RowValues(row, 1, 5), held.RowValues(row, 1, 5)) << row;
        for (int column = 1; column <= 5; ++column) {
            EXPECT_EQ(computed.Cell(row, column), held.Cell(row, column))
                << CellName(row, column).toStdString();
            EXPECT_EQ(computed.Style(row, column), held.Style(row, column))
                << CellName(row, column).toStdString();
        }
    }

    // The computed rows and those below hold nothing of their own; the rows above still do, and a
    // column's format still reaches the computed cells.
    computed.SetCell(4, 2, Q("lost"));
    // Row 7 lies below the block. Had this cell been kept, LastRow() would be 7 instead of the 5
    // expected further down.
    computed.SetCell(7, 2, Q("lost"));
    computed.SetAlignment(CellRange{4, 2, 4, 4}, HAlign::Left);
    computed.SetCell(1, 3, Q("kept"));
    computed.SetBold(CellRange::Columns(4, 4), true);
    EXPECT_EQ(computed.Cell(4, 2), CellValue(qint64{2}));
    EXPECT_EQ(computed.LastRow(), 5);
    // The centring from rows.style stays; the Left set on B4:D4 above had no effect.
    EXPECT_EQ(computed.Style(4, 2).alignment, HAlign::Center);
    EXPECT_EQ(computed.Cell(1, 3), CellValue(Q("kept")));
    EXPECT_EQ(computed.Style(5, 4).bold, true);

    // Rows that would pass the worksheet's end are not taken.
    Worksheet tooLong(QStringLiteral("long"));
    ComputedRows rows;
    // Two rows starting at the last possible row would end one past it, and the block is refused
    // as a whole. With a count of 1 it ends exactly at the limit and is taken.
    rows.firstRow = kMaxRows;
    rows.count = 2;
    rows.columns = 1;
    rows.values = [](int) { return std::vector<CellValue>{qint64{1}}; };
    tooLong.SetComputedRows(rows);
    EXPECT_FALSE(tooLong.HasComputedRows());
    rows.count = 1;
    tooLong.SetComputedRows(rows);
    EXPECT_EQ(tooLong.LastRow(), kMaxRows);
}

// GoogleTest makes a new fixture object for each test, so each starts with an empty folder of its
// own, which QTemporaryDir removes with its contents at the end. A test that mounts something
// inside the folder has to unmount it before that.
class ExportFilesTest : public ::testing::Test {
  protected:
    QTemporaryDir dir_;
    QString Path(const QString &name) const { return dir_.filePath(name); }
};

TEST_F(ExportFilesTest, WrittenWorkbookReadsBackCellByCell)
{
    Workbook book;
    Worksheet &first = book.ActiveSheet();
    // The block takes in C3, which never gets a value; the file must still contain that cell for
    // its format.
    first.SetBold(CellRange{2, 2, 3, 3}, true);
    first.SetCell(2, 2, Q("Регулятор КМ-3040. Номер: 40000"));
    // A comment from the controller may hold anything: markup characters and control codes.
    first.SetCell(3, 2, Q("Описание: <a & b> \"=1+1\"") + QChar(0x01) + QChar(0x1F));
    first.SetNumberFormat(CellRange::Columns(3, 3), QStringLiteral("dd.mm.yy h:mm:ss"));
    first.SetColumnWidth(3, 17);
    first.SetRow(13, 2, {qint64{1}, Clock(2012, 3, 15, 10, 20, 30), -12.5, Q("А"), Q("-")});
    first.SetAlignment(CellRange{13, 2, 13, 6}, HAlign::Center);
    // The new sheet becomes active, so the next ActiveSheet() call returns the second sheet.
    book.AddSheetAfter(1);
    Worksheet &second = book.ActiveSheet();
    second.SetColumnWidth(2, 45);
    second.SetCell(9, 3, Clock(2026, 12, 16, 10, 15, 30)); // a date without a format of its own
    second.SetCell(19, 3, qint64{60});
    // The active sheet is stored in the file. The workbook counts sheets from 1 and the file
    // counts tabs from 0, so this must read back as activeTab 0.
    book.SetActiveSheet(1);

    const QString path = Path(QStringLiteral("book.xlsx"));
    const FileOutcome written = WriteXlsxFile(book, path);
    ASSERT_TRUE(written) << written.error.toStdString();
    EXPECT_EQ(Files(dir_.path()), QStringList{QStringLiteral("book.xlsx")}); // no temporary file is left

    const XlsxContent content = ReadXlsx(path);
    ASSERT_TRUE(content.ok) << content.error.toStdString();
    ASSERT_EQ(content.sheets.size(), 2u);
    EXPECT_EQ(content.activeTab, 0);
    const XlsxSheet &sheet1 = content.sheets[0];
    EXPECT_EQ(sheet1.name, Q("Лист1"));
    EXPECT_EQ(sheet1.cells.at(QStringLiteral("B2")).value, Q("Регулятор КМ-3040. Номер: 40000"));
    EXPECT_TRUE(content.Format(sheet1.cells.at(QStringLiteral("B2"))).bold);
    EXPECT_EQ(sheet1.cells.at(QStringLiteral("B3")).type, QStringLiteral("s")); // a text, never a formula
    // The comparison stops before the two control codes, which XML 1.0 cannot hold, and leaves
    // open what is written for them. What matters is that the markup characters and quotes read
    // back as typed.
    EXPECT_TRUE(sheet1.cells.at(QStringLiteral("B3")).value.startsWith(Q("Описание: <a & b> \"=1+1\"")))
        << sheet1.cells.at(QStringLiteral("B3")).value.toStdString();
    EXPECT_EQ(sheet1.cells.count(QStringLiteral("C3")), 1u); // formatted though empty
    EXPECT_TRUE(content.Format(sheet1.cells.at(QStringLiteral("C3"))).bold);
    EXPECT_EQ(content.Format(sheet1.cells.at(QStringLiteral("C3"))).numFmtCode,
              QStringLiteral("dd.mm.yy h:mm:ss"));

    const XlsxCell &number = sheet1.cells.at(QStringLiteral("B13"));
    EXPECT_EQ(number.type, QStringLiteral("n"));
    EXPECT_EQ(number.value, QStringLiteral("1"));
    EXPECT_EQ(content.Format(number).horizontal, QStringLiteral("center"));
    const XlsxCell &date = sheet1.cells.at(QStringLiteral("C13"));
    EXPECT_EQ(date.type, QStringLiteral("n"));
    // Dates are stored as a number of days, with the time as the fraction. One second is about
    // 1.2e-5 of a day, so a tolerance of 1e-9, under a tenth of a millisecond, still catches a
    // time that is off by a second.
    EXPECT_NEAR(date.value.toDouble(), ExcelSerial(Clock(2012, 3, 15, 10, 20, 30)), 1e-9);
    EXPECT_EQ(content.Format(date).numFmtCode, QStringLiteral("dd.mm.yy h:mm:ss"));
    // This cell joins two sources: the number format comes from column C and the centring from the
    // range in row 13.
    EXPECT_EQ(content.Format(date).horizontal, QStringLiteral("center"));
    EXPECT_EQ(sheet1.cells.at(QStringLiteral("D13")).value.toDouble(), -12.5);
    EXPECT_EQ(sheet1.cells.at(QStringLiteral("E13")).type, QStringLiteral("s"));
    EXPECT_EQ(sheet1.cells.at(QStringLiteral("E13")).value, Q("А"));
    EXPECT_EQ(sheet1.cells.at(QStringLiteral("F13")).value, Q("-"));
    EXPECT_EQ(sheet1.Width(3), 17.0);
    // Column B was given no width on the first sheet, so the file must not state one.
    EXPECT_FALSE(sheet1.Width(2).has_value());

    const XlsxSheet &sheet2 = content.sheets[1];
    EXPECT_EQ(sheet2.name, Q("Лист2"));
    EXPECT_EQ(sheet2.Width(2), 45.0);
    const XlsxCell &plainDate = sheet2.cells.at(QStringLiteral("C9"));
    EXPECT_NEAR(plainDate.value.toDouble(), ExcelSerial(Clock(2026, 12, 16, 10, 15, 30)), 1e-9);
    EXPECT_EQ(content.Format(plainDate).numFmtId, 22); // the reader's own date and time
    EXPECT_EQ(sheet2.cells.at(QStringLiteral("C19")).value, QStringLiteral("60"));
}

TEST_F(ExportFilesTest, AWorkbookThatCannotBeWrittenLeavesNoFileAndSaysWhy)
{
    // A folder that does not exist (its parent is a file): no file is made.
    QFile blocker(Path(QStringLiteral("plain-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const FileOutcome noFolder = WriteXlsxFile(Workbook(), Path(QStringLiteral("plain-file/book.xlsx")));
    EXPECT_FALSE(noFolder);
    EXPECT_TRUE(noFolder.error.contains(Q("Не удалось создать файл"))) << noFolder.error.toStdString();

    // The library refuses the workbook halfway: neither the file nor its temporary copy stays, and an
    // older file of the same name is kept.
    const QString path = Path(QStringLiteral("book.xlsx"));
    QFile older(path);
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("older");
    older.close();
    Workbook book;
    // Square brackets are not allowed in a sheet name, which makes the library refuse a workbook
    // that is otherwise valid.
    book.ActiveSheet().SetName(QStringLiteral("bad[name]"));
    const FileOutcome refused = WriteXlsxFile(book, path);
    EXPECT_FALSE(refused);
    EXPECT_TRUE(refused.error.contains(QStringLiteral("bad[name]"))) << refused.error.toStdString();
    // Both names belong to files the test made itself; a temporary copy left behind would be a
    // third entry.
    EXPECT_EQ(Files(dir_.path()), (QStringList{QStringLiteral("book.xlsx"), QStringLiteral("plain-file")}));
    // The name alone could also belong to a new file, so the content is read to show that the old
    // one was not replaced.
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    EXPECT_EQ(older.readAll(), QByteArray("older"));
}

// A full disk is told by the system's reason, in the user's language, not by the zip library's code.
TEST_F(ExportFilesTest, AFullDiskGivesTheSystemsReason)
{
    const QString mountPoint = Path(QStringLiteral("small-disk"));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    const QByteArray target = QFile::encodeName(mountPoint);
    // Mounting needs root, so a refusal skips the test instead of failing it. The small size limit
    // produces a real "no space" error from the system.
    if (::mount("tmpfs", target.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << std::strerror(errno)
                     << "); the test needs root";
    Workbook book;
    for (int row = 1; row <= 3000; ++row) // far more than fits: the data do not compress away
        for (int column = 1; column <= 8; ++column)
            book.ActiveSheet().SetCell(row, column, QString::number(row * 7919.0 * column / 13.0, 'f', 9));
    const FileOutcome full = WriteXlsxFile(book, mountPoint + QStringLiteral("/book.xlsx"));
    // The files are listed while the small disk is still mounted. After unmounting, the path shows
    // the empty folder underneath, and the check for leftovers would pass whatever had happened.
    const QStringList left = Files(mountPoint);
    ::umount(target.constData());
    // The checks come after the unmount, so a failing one cannot leave the disk mounted in the
    // temporary folder.
    EXPECT_FALSE(full);
    // strerror answers in the language and encoding of the current C locale, so the expected text
    // is converted from the local 8-bit encoding and follows the system that runs the test.
    EXPECT_TRUE(full.error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        << full.error.toStdString();
    EXPECT_FALSE(full.error.contains(QStringLiteral("ZIP_ERRNO"))) << full.error.toStdString();
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

// The workbook fits on the disk but its CSV copy does not: neither file is left, and the reason names
// the CSV file. A long text repeated in every cell is stored once in the workbook but in every CSV line.
TEST_F(ExportFilesTest, AWorkbookWhoseCsvCopyFailsIsNotLeftEither)
{
    const QString mountPoint = Path(QStringLiteral("small-disk"));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    const QByteArray target = QFile::encodeName(mountPoint);
    if (::mount("tmpfs", target.constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << std::strerror(errno)
                     << "); the test needs root";
    Workbook book;
    // The CSV needs 400 characters in each of 4000 cells, 1.6 million bytes before separators,
    // against a disk of 1 MiB. The shared text takes its 400 characters once in the workbook, so
    // that file fits.
    const QString longText(400, QLatin1Char('x'));
    for (int row = 1; row <= 1000; ++row)
        for (int column = 1; column <= 4; ++column)
            book.ActiveSheet().SetCell(row, column, longText);
    // The range covers exactly the cells filled above, and it sets how much goes into the CSV
    // copy.
    const ExportOutcome outcome =
        PublishWorkbook(book, mountPoint, QStringLiteral("book"), CellRange{1, 1, 1000, 4});
    // Listed before the unmount, since afterwards the path shows the empty folder below the mount
    // and the check for leftovers would mean nothing.
    const QStringList left = Files(mountPoint);
    ::umount(target.constData());
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.error.contains(QStringLiteral("book.csv"))) << outcome.error.toStdString();
    EXPECT_TRUE(outcome.error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        << outcome.error.toStdString();
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

TEST_F(ExportFilesTest, TheSuiteExportsIntoATemporaryHomeNeverTheUsers)
{
    // Window tests that export without an "ExportFolder" key write into the documents folder: under the
    // test run that is the run's own temporary home.
    IniFile ini(Path(QStringLiteral("HeatPilot.INI")));
    const QString folder = ExportFolder(ini);
    // ini was never given any content, so ExportFolder takes its default in the documents folder,
    // and that must lie below the temporary directory.
    EXPECT_TRUE(folder.startsWith(QDir::tempPath() + QLatin1Char('/'))) << folder.toStdString();
    EXPECT_TRUE(QDir::homePath().startsWith(QDir::tempPath() + QLatin1Char('/')))
        << QDir::homePath().toStdString();
}

TEST_F(ExportFilesTest, ExportFolderFromTheSettingsOrInTheDocuments)
{
    IniFile ini(Path(QStringLiteral("HeatPilot.INI")));
    // Without the key the folder is "HeatPilot" inside the documents folder.
    EXPECT_EQ(ExportFolder(ini), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                                     QStringLiteral("/HeatPilot"));
    ini.Parse("[General]\r\nExportFolder=/srv/exports/\r\n");
    // The closing slash is dropped, so that joining a file name does not give a double slash.
    EXPECT_EQ(ExportFolder(ini), QStringLiteral("/srv/exports"));
    ini.Parse("[general]\r\nexportfolder = exports\r\n");
    // Section and key are found in lower case and with spaces around the equals sign. A relative
    // folder is taken from the folder of the settings file, not from the working directory.
    EXPECT_EQ(ExportFolder(ini), Path(QStringLiteral("exports")));

    // Made when missing, with its parents; a path under a file cannot be made.
    const QString nested = Path(QStringLiteral("a/b"));
    EXPECT_TRUE(MakeExportFolder(nested));
    EXPECT_TRUE(QFileInfo(nested).isDir());
    EXPECT_TRUE(MakeExportFolder(nested)); // already there
    // The folder "a" exists because the nested folder was made just before; without that step this
    // file could not be created.
    QFile blocker(Path(QStringLiteral("a/file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const FileOutcome blocked = MakeExportFolder(Path(QStringLiteral("a/file/c")));
    EXPECT_FALSE(blocked);
    // The message names the folder that was asked for, written with the system's own separators.
    EXPECT_TRUE(blocked.error.contains(QDir::toNativeSeparators(Path(QStringLiteral("a/file/c")))));
}

TEST_F(ExportFilesTest, FileNamesSayControllerLoopKindAndTime)
{
    const QDateTime when = Clock(2026, 12, 16, 10, 15, 30);
    // The loop index counts from 0 and the name from 1, so loop 0 becomes "loop1". The time has no
    // colons, which Windows does not allow in file names: 10:15:30 is "101530".
    EXPECT_EQ(ExportBaseName(40000, 0, ExportKind::DataArchive, when),
              QStringLiteral("KM3040-40000-loop1-archive-2026-12-16_101530"));
    EXPECT_EQ(ExportBaseName(7, 2, ExportKind::SettingsArchive, when),
              QStringLiteral("KM3040-7-loop3-settings-2026-12-16_101530"));

    const QString base = QStringLiteral("KM3040-7-loop3-settings-2026-12-16_101530");
    EXPECT_EQ(FreeExportPath(dir_.path(), base), Path(base));
    // An existing CSV alone is enough to make the base name taken, because the workbook and its
    // copy share it. The result has no extension; the next free name ends in "-2".
    QFile taken(Path(base + QStringLiteral(".csv")));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    EXPECT_EQ(FreeExportPath(dir_.path(), base), Path(base + QStringLiteral("-2")));
}

TEST_F(ExportFilesTest, CsvFollowsTheLocaleSeparators)
{
    Worksheet sheet(QStringLiteral("Лист1"));
    sheet.SetRow(12, 2, {Q("№ п/п"), Q("Дата Время"), Q("Тсеть")});
    sheet.SetRow(13, 2, {qint64{1}, Clock(2012, 3, 15, 10, 20, 30), -12.5, Q("А"), Q("-"), 30.0});
    // A separator inside a text forces quotes around the field, and quotes within it are doubled:
    // a;b "c" becomes "a;b ""c""".
    sheet.SetRow(14, 2, {qint64{2}, Clock(2012, 3, 15, 0, 0, 0), QStringLiteral("a;b \"c\"")});
    sheet.SetCell(20, 2, QStringLiteral("outside the range"));
    // Rows 12 to 14 and columns B to G, so each line has six fields. Shorter rows are filled with
    // empty ones, hence the heading's three trailing semicolons; the text in row 20 stays out.
    const CellRange rows{12, 2, 14, 7};

    const QString russian = Path(QStringLiteral("ru.csv"));
    ASSERT_TRUE(WriteCsvFile(sheet, rows, russian));
    // This part runs under the locale already in force, which has to be Russian: semicolons
    // between fields, a decimal comma, day before month. The value 30.0 is written without
    // decimals.
    EXPECT_EQ(CsvText(russian).toStdString(), std::string("№ п/п;Дата Время;Тсеть;;;\r\n"
                                                          "1;15.03.2012 10:20:30;-12,5;А;-;30\r\n"
                                                          "2;15.03.2012 00:00:00;\"a;b \"\"c\"\"\";;;\r\n"));

    // In force until the end of the test, so the Russian file has to be written before this line.
    // The comma now separates the fields and the point marks decimals, so -12.5 needs no quotes.
    LocaleScope english(English());
    const QString englishPath = Path(QStringLiteral("en.csv"));
    ASSERT_TRUE(WriteCsvFile(sheet, CellRange{13, 2, 13, 7}, englishPath));
    EXPECT_EQ(CsvText(englishPath).toStdString(), "1,3/15/2012 10:20:30 AM,-12.5,А,-,30\r\n");

    // The writer does not create missing folders; it reports a failure with a reason.
    const FileOutcome blocked = WriteCsvFile(sheet, rows, Path(QStringLiteral("missing/folder/x.csv")));
    EXPECT_FALSE(blocked);
    EXPECT_FALSE(blocked.error.isEmpty());
}

// Computed rows give the file and the CSV copy of the same rows held cell by cell: values, formats and
// widths; only the texts stand in their cells instead of the shared strings.
TEST_F(ExportFilesTest, ComputedRowsWriteTheSameFilesAsHeldOnes)
{
    const auto table = ComputedTable();
    Workbook heldBook;
    Workbook computedBook;
    StartSheet(heldBook.ActiveSheet());
    StartSheet(computedBook.ActiveSheet());
    HoldTable(heldBook.ActiveSheet(), table);
    ComputeTable(computedBook.ActiveSheet(), table);
    // The folders "held" and "computed" do not exist yet and are made by the call. The range B2:D5
    // covers the heading row and the three table rows, but not the title in row 1.
    const ExportOutcome held = PublishWorkbook(heldBook, Path(QStringLiteral("held")), QStringLiteral("book"),
                                               CellRange{2, 2, 5, 4});
    const ExportOutcome computed = PublishWorkbook(computedBook, Path(QStringLiteral("computed")),
                                                   QStringLiteral("book"), CellRange{2, 2, 5, 4});
    ASSERT_TRUE(held.ok) << held.error.toStdString();
    ASSERT_TRUE(computed.ok) << computed.error.toStdString();
    EXPECT_EQ(Files(Path(QStringLiteral("computed"))),
              (QStringList{QStringLiteral("book.csv"), QStringLiteral("book.xlsx")})); // no row files left

    const XlsxContent heldContent = ReadXlsx(held.path);
    const XlsxContent computedContent = ReadXlsx(computed.path);
    ASSERT_TRUE(computedContent.ok) << computedContent.error.toStdString();
    const XlsxSheet &heldSheet = heldContent.sheets.at(0);
    const XlsxSheet &computedSheet = computedContent.sheets.at(0);
    // Equal numbers of cells, together with the loop finding each held name in the computed sheet,
    // mean that both sheets have the same cells.
    ASSERT_EQ(computedSheet.cells.size(), heldSheet.cells.size());
    for (const auto &[name, cell] : heldSheet.cells) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_EQ(computedSheet.cells.count(name), 1u);
        const XlsxCell &other = computedSheet.cells.at(name);
        EXPECT_EQ(other.value, cell.value);
        // A text is a shared string, "s", when held and an "inlineStr" when computed. Numbers and
        // dates must keep the same type in both files.
        EXPECT_EQ(other.type, cell.type == QStringLiteral("s") ? QStringLiteral("inlineStr") : cell.type);
        // Formats are compared by what they say after lookup in each file's own content, so the
        // two files may number their styles differently.
        const XlsxFormat &format = computedContent.Format(other);
        const XlsxFormat &heldFormat = heldContent.Format(cell);
        EXPECT_EQ(format.numFmtId, heldFormat.numFmtId);
        EXPECT_EQ(format.numFmtCode, heldFormat.numFmtCode);
        EXPECT_EQ(format.bold, heldFormat.bold);
        EXPECT_EQ(format.horizontal, heldFormat.horizontal);
    }
    EXPECT_EQ(computedContent.Format(computedSheet.cells.at(QStringLiteral("D4"))).horizontal,
              QStringLiteral("center")); // the empty cell keeps its format
    EXPECT_EQ(computedSheet.Width(3), 20.0);
    EXPECT_EQ(CsvText(computed.csvPath), CsvText(held.csvPath));
    // Guards against both copies being equal but cut short: the last line must be the table's
    // third row, with its text in the third field.
    EXPECT_TRUE(CsvText(computed.csvPath).endsWith(Q("3;15.03.2012 10:30:30;А\r\n")))
        << CsvText(computed.csvPath).toStdString();
}

} // namespace
