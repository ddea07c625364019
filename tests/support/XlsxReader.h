// Reads back what a written .xlsx file holds: worksheets in order, their cells (value, type, format),
// column widths, and the workbook's formats. An .xlsx file is a zip of XML parts; unzip hands each
// part over and QXmlStreamReader reads it.
#pragma once

#include <QProcess>
#include <QString>
#include <QXmlStreamReader>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

struct XlsxCell {
    QString type;  // "s" shared string, "n" number (also dates), "str", "inlineStr"...
    QString value; // the text, or the number as written
    int style = 0; // index into the cell formats
};

struct XlsxFormat {
    int numFmtId = 0;
    QString numFmtCode; // for custom formats (id 164 and above)
    bool bold = false;
    QString horizontal; // "", "left", "center", "right"
};

// One width for a run of columns, min to max inclusive, counted from 1.
struct XlsxColumn {
    int min = 0;
    int max = 0;
    double width = 0;
    int style = 0;
};

struct XlsxSheet {
    QString name;
    std::map<QString, XlsxCell> cells; // by cell name, "B2"
    std::vector<XlsxColumn> columns;

    // The width as the spreadsheet program shows it: the file adds the cell padding (5 pixels of a
    // 7-pixel digit in the default font) to the width that was set.
    std::optional<double> Width(int column) const
    {
        // The first range that covers the column wins. A stored 10.7109375 gives (74.98 - 5) / 7 =
        // 9.997, rounded to two decimals as 10. A column outside every range has no width of its
        // own.
        for (const XlsxColumn &c : columns)
            if (column >= c.min && column <= c.max)
                return std::round((c.width * 7 - 5) / 7 * 100) / 100;
        return std::nullopt;
    }
};

// ok turns true only after the last sheet is read. On a missing part, error names it, and sheets
// may already hold those read before it.
struct XlsxContent {
    bool ok = false;
    QString error;
    std::vector<XlsxSheet> sheets;
    std::vector<XlsxFormat> formats;
    int activeTab = 0;

    const XlsxFormat &Format(const XlsxCell &cell) const
    {
        // The style is a zero-based position in formats; at() throws std::out_of_range when the
        // file has no such format.
        return formats.at(static_cast<size_t>(cell.style));
    }
};

// Runs unzip with -p, which writes the part's bytes to standard output. The result is nullopt when
// unzip cannot start, takes over 10 seconds or reports an error, such as a part that is not in the
// archive.
inline std::optional<QByteArray> ZipPart(const QString &zip, const QString &part)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, part});
    if (!unzip.waitForFinished(10000) || unzip.exitCode() != 0)
        return std::nullopt;
    return unzip.readAllStandardOutput();
}

namespace xlsx_detail {

// An absent attribute gives an empty string, which the callers' toInt() turns into 0, the format's
// default for a style or an active tab.
inline QString Attr(const QXmlStreamReader &xml, const char *name)
{
    return xml.attributes().value(QLatin1String(name)).toString();
}

// Cells refer to these strings by position, so the order of the items must be kept. An item with
// mixed formatting is split into several t elements, which are joined: "Flow " and "rate" become
// "Flow rate".
inline std::vector<QString> SharedStrings(const QByteArray &data)
{
    std::vector<QString> strings;
    QXmlStreamReader xml(data);
    while (!xml.atEnd()) {
        xml.readNext();
        // The entry is made at the item's start, so an item without text still takes its place and
        // later indexes do not shift.
        if (xml.isStartElement() && xml.name() == QLatin1String("si"))
            strings.emplace_back();
        else if (xml.isStartElement() && xml.name() == QLatin1String("t") && !strings.empty())
            strings.back() += xml.readElementText();
    }
    return strings;
}

// Works in one pass because a styles part lists number formats and fonts before cellXfs; each xf
// can look up both at once. The result keeps the order of cellXfs, which is what a cell's style
// counts in.
inline std::vector<XlsxFormat> Formats(const QByteArray &data)
{
    std::map<int, QString> codes;
    std::vector<bool> boldFonts;
    std::vector<XlsxFormat> formats;
    // xf elements also occur in cellStyleXfs, and counting those would shift every cell's style
    // index.
    bool inCellXfs = false;
    QXmlStreamReader xml(data);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("numFmt"))
                codes[Attr(xml, "numFmtId").toInt()] = Attr(xml, "formatCode");
            else if (xml.name() == QLatin1String("font"))
                boldFonts.push_back(false);
            else if (xml.name() == QLatin1String("b") && !boldFonts.empty())
                boldFonts.back() = true;
            else if (xml.name() == QLatin1String("cellXfs"))
                inCellXfs = true;
            else if (inCellXfs && xml.name() == QLatin1String("xf")) {
                XlsxFormat format;
                format.numFmtId = Attr(xml, "numFmtId").toInt();
                // A built-in format has no numFmt element, so its code stays empty and only the id
                // tells it apart.
                format.numFmtCode = codes[format.numFmtId];
                // fontId counts the font elements from zero, in the order they were read above.
                format.bold = boldFonts.at(static_cast<size_t>(Attr(xml, "fontId").toInt()));
                formats.push_back(format);
            } else if (inCellXfs && xml.name() == QLatin1String("alignment") && !formats.empty())
                formats.back().horizontal = Attr(xml, "horizontal");
        } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
            // Differential formats may follow with alignments of their own; with the flag still
            // set they would overwrite the last cell format's.
            inCellXfs = false;
        }
    }
    return formats;
}

// Walks the sheet's elements in file order. A c element opens a cell, and the v or t inside it
// fills the value. A formula's text is not read, only its stored result.
inline XlsxSheet Sheet(const QString &name, const QByteArray &data, const std::vector<QString> &strings)
{
    XlsxSheet sheet{name, {}, {}};
    QXmlStreamReader xml(data);
    // The name of the cell opened last; a value element does not carry the name itself.
    QString current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("col")) {
            sheet.columns.push_back({Attr(xml, "min").toInt(), Attr(xml, "max").toInt(),
                                     Attr(xml, "width").toDouble(), Attr(xml, "style").toInt()});
        } else if (xml.name() == QLatin1String("c")) {
            current = Attr(xml, "r");
            XlsxCell &cell = sheet.cells[current];
            // The format leaves the type out for plain numbers, hence "n".
            cell.type = Attr(xml, "t").isEmpty() ? QStringLiteral("n") : Attr(xml, "t");
            cell.style = Attr(xml, "s").toInt();
        } else if (xml.name() == QLatin1String("v") || xml.name() == QLatin1String("t")) {
            XlsxCell &cell = sheet.cells[current];
            cell.value = xml.readElementText();
            // For a shared string the file holds an index: "3" is replaced by the fourth string,
            // while the type stays "s". An index past the table throws.
            if (cell.type == QLatin1String("s"))
                cell.value = strings.at(static_cast<size_t>(cell.value.toInt()));
        }
    }
    return sheet;
}

} // namespace xlsx_detail

// The worksheets as the workbook part lists them (sheet1.xml, sheet2.xml... in that order).
inline XlsxContent ReadXlsx(const QString &path)
{
    XlsxContent content;
    const auto workbook = ZipPart(path, QStringLiteral("xl/workbook.xml"));
    const auto styles = ZipPart(path, QStringLiteral("xl/styles.xml"));
    // The workbook and styles parts are required. Shared strings are not, as a book without such
    // cells may lack that part, and the table is then empty.
    if (!workbook || !styles) {
        content.error = QStringLiteral("no workbook in ") + path;
        return content;
    }
    const auto shared = ZipPart(path, QStringLiteral("xl/sharedStrings.xml"));
    const std::vector<QString> strings =
        shared ? xlsx_detail::SharedStrings(*shared) : std::vector<QString>{};
    content.formats = xlsx_detail::Formats(*styles);
    QXmlStreamReader xml(*workbook);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("workbookView"))
            content.activeTab = xlsx_detail::Attr(xml, "activeTab").toInt();
        if (xml.isStartElement() && xml.name() == QLatin1String("sheet")) {
            // The part number comes from the count of sheets already read: with none read it is
            // sheet1.xml, with two read sheet3.xml. The sheet must be appended before the next one
            // is looked up.
            const QString part = QStringLiteral("xl/worksheets/sheet%1.xml").arg(content.sheets.size() + 1);
            const auto data = ZipPart(path, part);
            if (!data) {
                content.error = QStringLiteral("missing ") + part;
                return content;
            }
            content.sheets.push_back(xlsx_detail::Sheet(xlsx_detail::Attr(xml, "name"), *data, strings));
        }
    }
    content.ok = true;
    return content;
}
