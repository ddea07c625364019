// The data archive: the controller's packed time, the archive header, the block read, the archive
// clear, the decoding of the ring's records and the archive table built from them.
#pragma once

#include "LoopArchive.h"
#include "Numbers.h"
#include "Transfer.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

class SerialLine;

// --- Packed time. ---
// The date and time of a packed value (wall clock, no milliseconds); nothing when its day and month
// digits make no calendar date (day 0, month 0, 30 February...).
std::optional<QDateTime> DecodePackedTime(PackedTime value);
// Short date, a blank and long time in the user's locale, midnight included.
QString ArchTimeText(const QDateTime &time);

// --- Header. ---
// The captions of the archive state grid's five rows.
QStringList ArchStateCaptions();
// The five values of the archive state grid; `now` stands in for a start time that does not decode.
QStringList ArchHeaderTexts(const ArchHeader &header, const QDateTime &now);
// Whether startIndex names a ring slot; a header that does not cannot place any record.
bool ArchHeaderValid(const ArchHeader &header);
// What the status bar says of a header that names no slot.
QString ArchHeaderInvalidText();
// Reads the loop's header; on failure `header` keeps its values.
TransferResult ReadArchHeader(SerialLine &line, int loop, ArchHeader &header);

// --- Archive memory. ---
// One block read: `size` bytes from `offset` of the loop's archive memory into `destination`, only
// when the answer carries exactly that many. The result's step tells where a failure happened.
ExchangeResult ReadArchBlock(SerialLine &line, int loop, int offset, int size, std::uint8_t *destination);
// Asks the controller to erase the loop's data archive.
TransferResult ClearArchive(SerialLine &line, int loop);

// --- Records of the ring (slot 0..3625 of an image of kArchImageSize bytes). ---
PackedTime RecordTime(const ArchImage &image, int slot); // big-endian
// Channel k (0..8) in tenths of a degree, or the markers kThermoError / kThermoNoValue; any other k
// gives kThermoNoValue.
std::int16_t DecodeChannel(const ArchImage &image, int slot, int k);
std::int16_t DecodeActuatorTime(const ArchImage &image, int slot); // tenths of a second
std::uint16_t DecodeFlow(const ArchImage &image, int slot);        // tenths of m3/h
// The record of a slot; `now` stands in for a time that does not decode.
ArchRecord DecodeRecord(const ArchImage &image, int slot, const QDateTime &now);

// --- The table. ---
// The header's loop mode when it is 1..3, else the loop's own kind (loop index + 1).
int EffectiveMode(int loop, const ArchHeader &header);
// The table's columns for an effective mode: 17 for heating and hot water, 16 for ventilation.
const std::vector<ArchColumn> &ArchColumns(int mode);
// Finds the records in use from the header, puts them in time order and decodes them.
ArchTable BuildArchiveTable(int loop, const ArchHeader &header, const ArchImage &image,
                            const QDateTime &now = CurrentClock());
// The grid's shape: a caption row and a row a record, at least two rows.
int ArchRowCount(const ArchTable &table);
int ArchColumnCount(const ArchTable &table);
// The text of a cell: row 0 the captions, row r the r-th record; empty outside the records.
QString ArchCellText(const ArchTable &table, int column, int row);
// The text of one value of a record in row `row`.
QString ArchValueText(const ArchRecord &record, const ArchColumn &column, int row);
