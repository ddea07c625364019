// What the window does with values that were not read from the connected controller: it asks before
// a write sends them, and shows the ones a failed read did not refresh (or a failed poll left behind)
// as not current. One helper for every page that writes.
#pragma once

#include "Provenance.h"

#include <QString>
#include <vector>

class PageHost;
class QWidget;
class StringGrid;

// The groups of a write that may go: all of them, or, where some were not seen and the engineer answers
// "Нет" (the default) to the question naming them, only those that were seen.
std::vector<GroupId> GroupsToWrite(PageHost &host, const ImageProvenance &provenance,
                                   const std::vector<GroupId> &groups);
// The status's note on the groups a write left out ("Не записаны: Праздничные дни"); empty when none.
QString NotWrittenNote(const std::vector<GroupId> &groups, const std::vector<GroupId> &written);
// The outcome of a write with that note after it.
QString WithNotWrittenNote(const QString &outcome, const QString &note);

// A field or grid cells shown greyed with the reason in their tool tip, or as usual again.
void MarkField(QWidget *field, bool stale, const QString &reason);
void MarkCells(StringGrid *grid, int col, int firstRow, int endRow, bool stale, const QString &reason);
// The reasons.
QString NotReadReason();
QString NotCurrentReason();
