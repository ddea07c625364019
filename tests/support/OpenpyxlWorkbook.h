// A written workbook as another program reads it: openpyxl (Debian python3-openpyxl) opens the file
// and tells each cell's kind and value; a file it refuses is reported with openpyxl's reason.
#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <map>
#include <vector>

// One cell as the script reported it. A default one has an empty kind, which matches none of the
// real kinds and so stands for a cell that is not there.
struct OpenpyxlCell {
    QString kind; // "date", "number", "text", "bool"
    QJsonValue value;

    // The kind is compared first, so a text cell that merely looks like a date does not pass. ISO
    // text without an offset is read as local time, and the comparison is by instant, so when must
    // be meant in local time too.
    bool IsDate(const QDateTime &when) const
    {
        return kind == QLatin1String("date") &&
               QDateTime::fromString(value.toString(), Qt::ISODate) == when;
    }
};

struct OpenpyxlSheet {
    QString name;
    int maxRow = 0;
    std::map<QString, OpenpyxlCell> cells; // by cell name, "B2"

    // A missing name gives an empty cell and not a failure, so a check on its kind or value fails
    // in the test itself.
    OpenpyxlCell At(const QString &name) const
    {
        const auto found = cells.find(name);
        return found == cells.end() ? OpenpyxlCell{} : found->second;
    }
};

// Either ok is true and sheets holds the contents, or error says why reading stopped.
struct OpenpyxlBook {
    bool ok = false;
    QString error;
    std::vector<OpenpyxlSheet> sheets;
};

// Runs the script on the file and turns its JSON output into sheets, blocking for up to two
// minutes.
inline OpenpyxlBook ReadWithOpenpyxl(const QString &path)
{
    OpenpyxlBook book;
    QProcess python;
    python.start(QStringLiteral(HEATPILOT_TEST_PYTHON), {QStringLiteral(HEATPILOT_WORKBOOK_CELLS_SCRIPT), path});
    // A python that could not be started also ends up here, since waiting for it returns false.
    if (!python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit) {
        book.error = QStringLiteral("python3 did not run: ") + python.errorString();
        return book;
    }
    if (python.exitCode() != 0) {
        // The script's own error output carries the reason for a refused file.
        book.error = QString::fromUtf8(python.readAllStandardError());
        return book;
    }
    const QJsonObject root = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    for (const QJsonValue sheetValue : root.value(QStringLiteral("sheets")).toArray()) {
        const QJsonObject sheetObject = sheetValue.toObject();
        OpenpyxlSheet sheet;
        sheet.name = sheetObject.value(QStringLiteral("name")).toString();
        sheet.maxRow = sheetObject.value(QStringLiteral("maxRow")).toInt();
        const QJsonObject cells = sheetObject.value(QStringLiteral("cells")).toObject();
        // The keys of the JSON object are the cell names, which become the keys that At looks up.
        for (auto cell = cells.begin(); cell != cells.end(); ++cell) {
            const QJsonObject entry = cell.value().toObject();
            sheet.cells[cell.key()] = {entry.value(QStringLiteral("kind")).toString(),
                                       entry.value(QStringLiteral("value"))};
        }
        book.sheets.push_back(std::move(sheet));
    }
    // Set only after every sheet is taken over, so the early returns leave it false.
    book.ok = true;
    return book;
}
