/*
 * Reads a loop's archive from the controller and decodes its fixed-size records into a table of
 * texts. The header and the memory image are fetched by separate exchanges; BuildArchiveTable then
 * works on them in memory, finding the used part of the ring and decoding it slot by slot.
 * ArchCellText formats a cell when asked, with the columns of the table's mode. The record
 * decoders index the image unchecked: they need a full image and a slot below kArchSlots, which
 * BuildArchiveTable makes sure of before it calls them.
 */
#include "Archive.h"

#include "ComData.h"
#include "LoopKind.h"
#include "LoopState.h"
#include "Numbers.h"
#include "Wake.h"

#include <algorithm>
#include <cstring>

namespace {

// --- Record layout. ---
constexpr int kChannel8Low = 13;
// Bytes 0..3 of a record hold the packed time and 4..11 the low bytes of channels 0..7. Channel 8
// is apart: its low byte is at 13 and its ninth bit in the actuator time's high byte.
constexpr int kNinthBits = 12; // bit k: ninth bit of channel k (0..7)
constexpr int kActuatorLow = 14;
constexpr int kActuatorHigh = 15; // bits 0..6 actuator time, bit 7 ninth bit of channel 8
constexpr int kFlowLow = 16;
constexpr int kStatusByte = 17; // bits 0..2 flow, 3..6 relays and sensor alarms

// Neither the slot nor the image size is checked here; that is up to the caller.
const std::uint8_t *Slot(const ArchImage &image, int slot)
{
    return image.data() + static_cast<std::size_t>(slot) * kArchRecordSize;
}

int NextSlot(int slot)
{
    return slot + 1 < kArchSlots ? slot + 1 : 0;
}

// --- Header. ---
ArchHeader UnpackArchHeader(WakeAnswer &answer)
{
    // The calls take the answer's bytes one after another, so the order of these lines is the
    // header's layout and must not be changed.
    ArchHeader header;
    header.running = answer.Byte();
    header.loopMode = answer.Byte();
    header.period = answer.Word();
    header.fills = answer.Byte();
    header.startTime = answer.Dword();
    header.startIndex = answer.Uword();
    return header;
}

QString LoopModeText(std::uint8_t mode)
{
    // Mode 0 is a loop switched off; any other mode that names no kind is shown as undefined.
    if (const std::optional<LoopKind> kind = LoopKindOfArchiveMode(mode))
        return LoopKindName(*kind);
    return mode == 0 ? QStringLiteral("Отключен") : QStringLiteral("Не определен");
}

// --- Columns by mode. Channels 5..8 run backwards in the hot-water table. ---
using enum ArchValue;

// The number in an entry is the channel for Channel and the bit of the status byte for StatusBit
// and SensorFlag. Captions are UTF-8 text.
const std::vector<ArchColumn> kHeatingColumns{
    {"№п/п", Number},       {"Дата", Time},           {"Тсеть", Channel, 0},      {"Тсм.", Channel, 1},
    {"Тобр.", Channel, 2},  {"Туст.", Channel, 3},    {"Тсм.т.", Channel, 4},     {"Тобр.т.", Channel, 5},
    {"Тнар.", Channel, 6},  {"Твн.1", Channel, 7},    {"Твн.2", Channel, 8},      {"tвозд.", ActuatorTime},
    {"Реле", StatusBit, 3}, {"Попер.", StatusBit, 4}, {"Сух.ход", SensorFlag, 5}, {"Давл.", SensorFlag, 6},
    {"Расход", Flow},
};
// Status bit 4 has a caption of its own here, and bit 5 is not shown.
const std::vector<ArchColumn> kVentilationColumns{
    {"№п/п", Number},       {"Дата", Time},           {"Тсеть", Channel, 0},    {"Твозд.", Channel, 1},
    {"Тобр.", Channel, 2},  {"Туст.", Channel, 3},    {"Твозд.т.", Channel, 4}, {"Тобр.т.", Channel, 5},
    {"Тнар.", Channel, 6},  {"Твн.1", Channel, 7},    {"Твн.2", Channel, 8},    {"tвозд.", ActuatorTime},
    {"Реле", StatusBit, 3}, {"Жалюзи", StatusBit, 4}, {"Давл.", SensorFlag, 6}, {"Расход", Flow},
};
const std::vector<ArchColumn> kHotWaterColumns{
    {"№п/п", Number},       {"Дата", Time},           {"Тсеть", Channel, 0},      {"Тгвс", Channel, 1},
    {"Тобр.", Channel, 2},  {"Туст.", Channel, 3},    {"Тканала т.", Channel, 4}, {"Текущая ∆", Channel, 8},
    {"Тсм.", Channel, 7},   {"Тсм.max", Channel, 6},  {"Тобр.т.", Channel, 5},    {"tвозд.", ActuatorTime},
    {"Реле", StatusBit, 3}, {"Попер.", StatusBit, 4}, {"Сух.ход", SensorFlag, 5}, {"Давл.", SensorFlag, 6},
    {"Расход", Flow},
};

// The records in use: from the header's start slot to the free slot, or the whole ring once it has
// wrapped. A ring without a free slot, or a header that names no slot, has none.
void FindRange(const ArchHeader &header, const ArchImage &image, ArchTable &table)
{
    // Set first, so that the early returns below leave an empty range.
    table.archFirst = 0;
    table.archCount = 0;
    if (!ArchHeaderValid(header))
        return;
    const int start = header.startIndex;
    // Looks for the free slot by a record's first byte, which is the top byte of its time. Coming
    // back to the start ends the search, so a ring without the mark cannot loop for ever.
    int free = start;
    while (Slot(image, free)[0] != kArchFreeMark) {
        free = NextSlot(free);
        if (free == start)
            return; // the whole ring searched
    }
    // In a ring that has wrapped, the free slot parts the newest record from the oldest, so the
    // oldest is the one after it.
    if (header.fills != 0) {
        table.archFirst = static_cast<std::uint16_t>(NextSlot(free));
        table.archCount = kArchMaxRecords;
    } else {
        table.archFirst = static_cast<std::uint16_t>(start);
        // From start 5 to free 9 there are 4 records, slots 5 to 8. When free lies before start
        // the range crosses the ring's end: from the last slot to free 2 it is 3 records, the last
        // slot, 0 and 1.
        table.archCount =
            static_cast<std::uint16_t>(free >= start ? free - start : free + kArchSlots - start);
    }
}

} // namespace

// --- Packed time. ---

std::optional<QDateTime> DecodePackedTime(PackedTime value)
{
    // The value is a number with mixed bases, seconds lowest, so the divisions must keep this
    // order. Days count by 32 and months by 13 because both start at 1. 871366028 gives 8 seconds,
    // 7 minutes, 6 hours, day 5, month 3 and 24 for the year: 2024-03-05 06:07:08.
    const int second = static_cast<int>(value % 60);
    value /= 60;
    const int minute = static_cast<int>(value % 60);
    value /= 60;
    const int hour = static_cast<int>(value % 24);
    value /= 24;
    const int day = static_cast<int>(value % 32);
    value /= 32;
    const int month = static_cast<int>(value % 13);
    value /= 13;
    const int year = static_cast<std::uint16_t>(2000 + value);
    const QDate date(year, month, day); // invalid for day 0, month 0 and days past the month's end
    if (!date.isValid())
        return std::nullopt;
    // The time needs no check of its own: the remainders keep hour, minute and second in range.
    return WallClock(date, QTime(hour, minute, second));
}

QString ArchTimeText(const QDateTime &time)
{
    // Midnight keeps its time too: a row without one reads as a different kind of record.
    return QLocale().toString(time, ShortDateFormat() + QLatin1Char(' ') + TimeFormat(QLocale::LongFormat));
}

// --- Header. ---

QStringList ArchStateCaptions()
{
    return {QStringLiteral("Выполнение архивирования"), QStringLiteral("Режим контура"),
            QStringLiteral("Период записи"), QStringLiteral("Целых заполнений архива"),
            QStringLiteral("Начало архивирования")};
}

QStringList ArchHeaderTexts(const ArchHeader &header, const QDateTime &now)
{
    // A start time of 0 reads as not defined; one that is set but does not decode is shown as
    // `now`. The texts follow the order of ArchStateCaptions, so the two lists have to change
    // together.
    QString start = QStringLiteral("Не определено");
    if (header.startTime != 0)
        start = ArchTimeText(DecodePackedTime(header.startTime).value_or(now));
    return {header.running != 0 ? QStringLiteral("Выполняется") : QStringLiteral("Остановлено"),
            LoopModeText(header.loopMode), QString::number(header.period), QString::number(header.fills),
            start};
}

bool ArchHeaderValid(const ArchHeader &header)
{
    // The start index is the header field that addresses the image: FindRange reads the slot it
    // names, so it must pass this check first.
    return header.startIndex < kArchSlots;
}

QString ArchHeaderInvalidText()
{
    return QStringLiteral("Неверный заголовок архива: начало архивирования вне архива");
}

TransferResult ReadArchHeader(SerialLine &line, int loop, ArchHeader &header)
{
    ExchangeResult result =
        Exchange(line, CMD_ARCH_HEADER_RD, RequestWithByte(loop), Operation::ArchiveHeaderRead);
    // On a failed exchange the caller's header stays as it was.
    if (result.ok)
        header = UnpackArchHeader(result.answer);
    return Outcome(result);
}

// --- Archive memory. ---

ExchangeResult ReadArchBlock(SerialLine &line, int loop, int offset, int size, std::uint8_t *destination)
{
    // The offset travels in 16 bits and the size in 8, so one block is at most 255 bytes.
    WakeRequest request;
    request.Word(static_cast<std::uint16_t>(offset))
        .Byte(static_cast<std::uint8_t>(loop))
        .Byte(0)
        .Byte(static_cast<std::uint8_t>(size));
    // One lost block among hundreds is asked again rather than ending the read.
    ExchangeResult result = ExchangeRepeated(line, CMD_ARCH_BLOCK_RD, request, Operation::Plain, size);
    // The destination needs room for `size` bytes and is left untouched when the read fails.
    if (result.ok)
        std::memcpy(destination, result.answer.data, static_cast<std::size_t>(size));
    return result;
}

TransferResult ClearArchive(SerialLine &line, int loop)
{
    return Outcome(Exchange(line, CMD_ARCH_CLEAR, RequestWithByte(loop), Operation::ArchiveClear));
}

// --- Records. ---

PackedTime RecordTime(const ArchImage &image, int slot)
{
    // The time is stored high byte first, unlike the actuator time and the flow. The casts come
    // before the shifts so that the top byte is not shifted as an int into its sign bit.
    const std::uint8_t *record = Slot(image, slot);
    return static_cast<PackedTime>(record[0]) << 24 | static_cast<PackedTime>(record[1]) << 16 |
           static_cast<PackedTime>(record[2]) << 8 | record[3];
}

std::int16_t DecodeChannel(const ArchImage &image, int slot, int k)
{
    // A channel outside the record reads as no value, not as an error.
    if (k < 0 || k >= kArchChannels)
        return kThermoNoValue;
    const std::uint8_t *record = Slot(image, slot);
    const int low = k < 8 ? record[4 + k] : record[kChannel8Low];
    const bool ninth = k < 8 ? (record[kNinthBits] >> k) & 1 : (record[kActuatorHigh] >> 7) & 1;
    // The two lowest codes, -256 and -255 halves, are marks and not temperatures. They must be
    // caught before the conversion, which would make them -128.0 and -127.5 degrees.
    if (ninth && low == 0)
        return kThermoError;
    if (ninth && low == 1)
        return kThermoNoValue;
    // Nine bits in two's complement count half degrees, and the result is in tenths. Low byte 43
    // with the ninth bit clear gives 215 (21.5); 246 with it set is -10 halves and gives -50
    // (-5.0).
    const int halves = ninth ? low - 256 : low;
    return static_cast<std::int16_t>(halves * 5);
}

std::int16_t DecodeActuatorTime(const ArchImage &image, int slot)
{
    const std::uint8_t *record = Slot(image, slot);
    // The top bit of this word is the ninth bit of channel 8 and no part of the time; a plain
    // 16-bit cast would spoil the time whenever that channel is negative.
    return static_cast<std::int16_t>(SignedFifteenBits(record[kActuatorLow] | record[kActuatorHigh] << 8));
}

std::uint16_t DecodeFlow(const ArchImage &image, int slot)
{
    const std::uint8_t *record = Slot(image, slot);
    // Eleven bits, the upper three from the status byte: low byte 44 with upper bits 1 is 300,
    // shown as tenths, 30.0. The mask keeps the relay and alarm bits out.
    return static_cast<std::uint16_t>(record[kFlowLow] | (record[kStatusByte] & 7) << 8);
}

ArchRecord DecodeRecord(const ArchImage &image, int slot, const QDateTime &now)
{
    ArchRecord record;
    record.slot = slot;
    const std::optional<QDateTime> time = DecodePackedTime(RecordTime(image, slot));
    record.timeValid = time.has_value();
    // A time that does not decode is replaced by `now`; timeValid is what tells such a record from
    // one with a real time.
    record.time = time.value_or(now);
    for (int k = 0; k < kArchChannels; ++k)
        record.channels[static_cast<std::size_t>(k)] = DecodeChannel(image, slot, k);
    record.actuatorTime = DecodeActuatorTime(image, slot);
    record.flow = DecodeFlow(image, slot);
    // The byte is kept whole, flow bits included, so the column tables count their bits from the
    // bottom of the byte.
    record.status = Slot(image, slot)[kStatusByte];
    return record;
}

// --- The table. ---

int EffectiveMode(int loop, const ArchHeader &header)
{
    // When the header's mode names no kind, the loop number stands in for it: loop 0 gives mode 1,
    // loop 2 gives mode 3.
    if (LoopKindOfArchiveMode(header.loopMode))
        return header.loopMode;
    return loop + 1;
}

const std::vector<ArchColumn> &ArchColumns(int mode)
{
    // A mode that names no kind gets the heating columns, so there is a table for every mode. The
    // reference is to a constant of this file and stays valid.
    switch (LoopKindOfArchiveMode(mode).value_or(kHeating)) {
    case kVentilation: return kVentilationColumns;
    case kHotWater: return kHotWaterColumns;
    case kHeating: break;
    }
    return kHeatingColumns;
}

ArchTable BuildArchiveTable(int loop, const ArchHeader &header, const ArchImage &image, const QDateTime &now)
{
    ArchTable table;
    table.header = header;
    table.mode = EffectiveMode(loop, header);
    table.headerValid = ArchHeaderValid(header);
    // Checked before the image is touched, since nothing below checks its size. Header and mode
    // are already set, so the empty table still has its captions.
    if (image.size() < static_cast<std::size_t>(kArchImageSize)) {
        table.archStartTime = now; // no image to read: no records
        return table;
    }
    FindRange(header, image, table);
    // When there are records, this is the time of the oldest one kept and not the header's start
    // time, whose record may have been overwritten.
    table.archStartTime = DecodePackedTime(RecordTime(image, table.archFirst)).value_or(now);
    table.records.reserve(table.archCount);
    // NextSlot carries the walk over the ring's end to slot 0, so the records come out oldest
    // first.
    int slot = table.archFirst;
    for (int r = 0; r < table.archCount; ++r, slot = NextSlot(slot))
        table.records.push_back(DecodeRecord(image, slot, now));
    return table;
}

int ArchRowCount(const ArchTable &table)
{
    // One row for the captions and at least one below them: 0 records give 2 rows, 1 gives 2, and
    // 5 give 6.
    return std::max(table.archCount + 1, 2);
}

int ArchColumnCount(const ArchTable &table)
{
    return static_cast<int>(ArchColumns(table.mode).size());
}

QString ArchCellText(const ArchTable &table, int column, int row)
{
    const std::vector<ArchColumn> &columns = ArchColumns(table.mode);
    if (column < 0 || column >= static_cast<int>(columns.size()) || row < 0)
        return {};
    if (row == 0)
        return QString::fromUtf8(columns[static_cast<std::size_t>(column)].caption);
    // Row 0 is the captions, so record r stands in row r + 1. The blank row of an empty table ends
    // here with empty text.
    if (row > static_cast<int>(table.records.size()))
        return {};
    return ArchValueText(table.records[static_cast<std::size_t>(row - 1)],
                         columns[static_cast<std::size_t>(column)], row);
}

QString ArchValueText(const ArchRecord &record, const ArchColumn &column, int row)
{
    // Number comes from the row and not from the record. StatusBit and SensorFlag read the same
    // byte and differ in the text: a plain 0 or 1 against FormatSensorFlag's wording.
    switch (column.value) {
    case Number: return QString::number(row);
    case Time: return ArchTimeText(record.time);
    case Channel: return FormatTemp(record.channels[static_cast<std::size_t>(column.index)]);
    case ActuatorTime: return TenthsText(record.actuatorTime);
    case StatusBit: return QString::number(record.StatusBit(column.index) ? 1 : 0);
    case SensorFlag: return FormatSensorFlag(record.StatusBit(column.index) ? 1 : 0);
    case Flow: return TenthsText(record.flow);
    }
    return {};
}
