/*
 * Narrows a write to the groups that may go, words the note on those left out, and greys or
 * restores fields and cells. The difference between the list given to GroupsToWrite and the one it
 * returns is what NotWrittenNote names.
 */
#include "pages/UnseenValues.h"

#include "pages/PageHost.h"
#include "widgets/AskToProceed.h"
#include "widgets/StringGrid.h"

#include <QPalette>
#include <QTableWidget>
#include <QWidget>

namespace {

const QColor kStaleText(128, 128, 128);

} // namespace

std::vector<GroupId> GroupsToWrite(PageHost &host, const ImageProvenance &provenance,
                                   const std::vector<GroupId> &groups)
{
    const std::vector<GroupId> unseen = UnseenGroups(provenance, groups);
    // The question is skipped when nothing is unseen; a yes lets the whole list go, unseen groups
    // included.
    if (unseen.empty() || AskToProceed(host.DialogParent(), QStringLiteral("Запись в регулятор"),
                                       UnseenWriteQuestion(provenance, unseen)))
        return groups;
    std::vector<GroupId> seen;
    // With A, B, C wanted and B unseen, a refusal leaves A, C in that order. If all are unseen,
    // the result is empty.
    for (const GroupId id : groups)
        if (!Contains(unseen, id))
            seen.push_back(id);
    return seen;
}

QString NotWrittenNote(const std::vector<GroupId> &groups, const std::vector<GroupId> &written)
{
    std::vector<GroupId> left;
    for (const GroupId id : groups)
        if (!Contains(written, id))
            left.push_back(id);
    return left.empty() ? QString() : QStringLiteral("Не записаны: %1").arg(GroupList(left));
}

QString WithNotWrittenNote(const QString &outcome, const QString &note)
{
    if (note.isEmpty())
        return outcome;
    return outcome.isEmpty() ? note : outcome + QStringLiteral("; ") + note;
}

void MarkField(QWidget *field, bool stale, const QString &reason)
{
    if (stale) {
        QPalette palette = field->palette();
        palette.setColor(QPalette::Text, kStaleText);
        palette.setColor(QPalette::WindowText, kStaleText);
        field->setPalette(palette);
    } else {
        // An empty palette also drops any other colours set on the field itself.
        field->setPalette(QPalette()); // the parent's again
    }
    field->setToolTip(stale ? reason : QString());
    field->setAccessibleDescription(stale ? reason : QString());
}

void MarkCells(StringGrid *grid, int col, int firstRow, int endRow, bool stale, const QString &reason)
{
    // endRow is exclusive: 2 and 5 mark rows 2, 3 and 4.
    for (int row = firstRow; row < endRow; ++row) {
        QTableWidgetItem *cell = grid->Item(col, row);
        if (!cell)
            continue;
        cell->setForeground(stale ? QBrush(kStaleText) : QBrush());
        cell->setData(Qt::AccessibleDescriptionRole, stale ? QVariant(reason) : QVariant());
        // A cell's own note (a value out of range) stays in front.
        const QString tip = cell->toolTip();
        // The contains check keeps a repeated mark from adding the reason twice. A tip "A" becomes
        // "A; R", and unmarking with the same reason takes off "; R" first, leaving "A"; a tip
        // that was only "R" becomes empty.
        if (stale && !tip.contains(reason))
            cell->setToolTip(tip.isEmpty() ? reason : tip + QStringLiteral("; ") + reason);
        else if (!stale && tip.contains(reason))
            cell->setToolTip(QString(tip).remove(QStringLiteral("; ") + reason).remove(reason));
    }
}

QString NotReadReason()
{
    return QStringLiteral("Не считано из регулятора");
}

QString NotCurrentReason()
{
    return QStringLiteral("Значение не обновлено");
}
