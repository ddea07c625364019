// The data archive without a line: packed time, the header's texts, the decoding of a record's fields,
// the archive table built from crafted rings, and the ring put together from stored records.
#include "ArchRead.h"
#include "Archive.h"
#include "ArchiveImages.h"
#include "ComData.h"
#include "LocaleScope.h"
#include "SettingsArchive.h"
#include "StoredArchiveRead.h"
#include "Utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// A fixed "now", handed in wherever a decoder or text may fall back on the current time, so that
// such a fallback can be checked to the second.
const QDateTime kNow = Clock(2026, 12, 16, 10, 30, 0);

// --- Packed time ---

TEST(PackedTime, DecodesOnlyCalendarDates)
{
    // An empty time means that the decoder must refuse the value.
    struct Case {
        PackedTime value;
        std::optional<QDateTime> time;
    };
    // The value is a chain of digits: seconds, minutes, hours, then day in base 32, month in base
    // 13 and years from 2000. So 0xFFFFFFFF is 49710 days and 23295 seconds, the latter being
    // 6:28:15; 49710 = 119 * 416 + 206 and 206 = 6 * 32 + 14 give 14 June 2119. Since day and
    // month digits can be 0, and the 31st fits every month, a value may be well formed and still
    // be no date.
    const std::vector<Case> cases{
        {0x1A4827EE, Clock(2012, 3, 15, 10, 20, 30)}, // header bytes EE 27 48 1A
        {Packed(2025, 12, 31, 23, 59, 59), Clock(2025, 12, 31, 23, 59, 59)},
        {Packed(2012, 2, 29, 0, 0, 0), Clock(2012, 2, 29)},
        {Packed(2000, 1, 1, 0, 0, 0), Clock(2000, 1, 1)},
        {Packed(2013, 2, 29, 0, 0, 0), std::nullopt}, // not a leap year
        {Packed(2024, 4, 31, 12, 0, 0), std::nullopt},
        {Packed(2024, 3, 0, 12, 0, 0), std::nullopt}, // day 0
        {Packed(2024, 0, 5, 12, 0, 0), std::nullopt}, // month 0
        {0, std::nullopt},
        {0xFFFFFFFF, Clock(2119, 6, 14, 6, 28, 15)}, // the largest value is a date
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecodePackedTime(c.value), c.time) << std::hex << c.value;
}

TEST(PackedTime, TextShowsTheTimeAtMidnightToo)
{
    // No locale is set up here, so these three rely on the test program already running with the
    // day-first, 24-hour one.
    EXPECT_EQ(ArchTimeText(Clock(2012, 3, 15, 10, 20, 30)), Q("15.03.2012 10:20:30"));
    EXPECT_EQ(ArchTimeText(Clock(2012, 3, 15, 0, 0, 0)), Q("15.03.2012 00:00:00"));
    EXPECT_EQ(ArchTimeText(Clock(2012, 3, 15, 0, 0, 1)), Q("15.03.2012 00:00:01"));

    // Comes after the checks above because the text follows the locale in force. On the 12-hour
    // clock midnight is written as 12, not 0.
    LocaleScope english(English());
    EXPECT_EQ(ArchTimeText(Clock(2012, 3, 15, 14, 5, 0)), Q("3/15/2012 2:05:00 PM"));
    EXPECT_EQ(ArchTimeText(Clock(2012, 3, 15)), Q("3/15/2012 12:00:00 AM"));
}

// The noun follows the last digit: 1 takes one form, 2 to 4 a second, the others a third. Endings
// 11 to 14 are the exception and take the third, which is why 102 and 112 differ although both end
// in 2.
TEST(ArchReadDoneText, CountsTheRecordsInRussian)
{
    const struct {
        int records;
        const char *text;
    } cases[] = {
        {0, "Архив контура 1 считан: 0 записей"},     {1, "Архив контура 1 считан: 1 запись"},
        {3, "Архив контура 1 считан: 3 записи"},      {11, "Архив контура 1 считан: 11 записей"},
        {14, "Архив контура 1 считан: 14 записей"},   {21, "Архив контура 1 считан: 21 запись"},
        {102, "Архив контура 1 считан: 102 записи"},  {112, "Архив контура 1 считан: 112 записей"},
        {3625, "Архив контура 1 считан: 3\u00a0625 записей"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ArchReadDoneText(0, c.records), Q(c.text)) << c.records;
    // The loop is counted from 0 in the code and from 1 in the text, so loop 2 is shown as 3.
    EXPECT_EQ(ArchReadDoneText(2, 5), Q("Архив контура 3 считан: 5 записей"));
}

// --- Header ---

TEST(ArchHeaderTexts, ShowEveryField)
{
    // The captions stand in the same order as the values of ArchHeaderTexts; the checks below rely
    // on it when they pick the mode as [1] and the start time as [4].
    EXPECT_EQ(ArchStateCaptions(),
              (QStringList{Q("Выполнение архивирования"), Q("Режим контура"), Q("Период записи"),
                           Q("Целых заполнений архива"), Q("Начало архивирования")}));

    // Six fields give five texts: the last one, the start index 12, is not shown. The first field
    // counts as running with 7 too, so it is not limited to 0 and 1.
    ArchHeader header{7, 2, 300, 4, 0x1A4827EE, 12};
    EXPECT_EQ(ArchHeaderTexts(header, kNow), (QStringList{Q("Выполняется"), Q("Приточная вентиляция"),
                                                          Q("300"), Q("4"), Q("15.03.2012 10:20:30")}));

    // A start time of exactly 0 has a text of its own, unlike another value that is no date, which
    // falls back on the current time at the end of this test. The period is signed and is printed
    // as it is.
    header = {0, 5, -1, 0, 0, 0};
    EXPECT_EQ(ArchHeaderTexts(header, kNow),
              (QStringList{Q("Остановлено"), Q("Не определен"), Q("-1"), Q("0"), Q("Не определено")}));

    const std::vector<std::pair<int, const char *>> modes{
        {0, "Отключен"}, {1, "Отопление"}, {3, "Горячее водоснабжение"}, {255, "Не определен"}};
    for (const auto &[mode, text] : modes) {
        header.loopMode = static_cast<std::uint8_t>(mode);
        EXPECT_EQ(ArchHeaderTexts(header, kNow)[1], Q(text)) << mode;
    }

    // A start time whose day digit is 0 shows the current date and time.
    header.startTime = Packed(2024, 3, 0, 12, 0, 0);
    EXPECT_EQ(ArchHeaderTexts(header, kNow)[4], Q("16.12.2026 10:30:00"));
}

// --- Record fields ---

// One record of a ring whose other slots are free.
struct OneRecord {
    // Filled with the free mark throughout, so each slot begins as a free one.
    ArchImage image = ArchImage(kArchImageSize, kArchFreeMark);
    // Points into this object's own image, which must therefore be declared first. A copied
    // OneRecord would still point into the image of the original, so the tests use each object
    // where it was made.
    std::uint8_t *record = SlotBytes(image, 5);
    OneRecord()
    {
        // Writing the time replaces the free mark in the slot's first byte. The fourteen bytes
        // after it are then cleared, so that a test sets just the bits it is about and the other
        // fields read as zero.
        SetRecordTime(image, 5, Packed(SlotTime(5)));
        std::fill(record + 4, record + 18, 0);
    }
};

TEST(ArchRecordDecoding, ChannelsWithTheirNinthBitsAndMarkers)
{
    struct Case {
        std::uint8_t low;
        bool ninth;
        std::int16_t tenths;
        const char *text;
    };
    // A channel is a nine-bit signed number of half degrees, and the result is in tenths. 0xFF
    // with the ninth bit is 511 - 512 = -1 half degree, so -5 tenths; without it, 255 halves are
    // 127,5. 0x80 with the bit is 384 - 512 = -128, so -64,0. The two lowest codes, 0x100 and
    // 0x101, are no temperatures but the markers for a sensor error and for no value.
    const std::vector<Case> cases{
        {0x00, true, kThermoError, "А"}, {0x01, true, kThermoNoValue, "--"},
        {0xFF, true, -5, "-0,5"},        {0xFF, false, 1275, "127,5"},
        {0x2A, false, 210, "21,0"},      {0xF6, true, -50, "-5,0"},
        {0x00, false, 0, "0,0"},         {0x01, false, 5, "0,5"},
        {0x80, true, -640, "-64,0"},
    };
    for (int k = 0; k < kArchChannels; ++k) {
        for (const Case &c : cases) {
            // A new record for each case, as bits left over from the previous one would spoil the
            // check of the other channels.
            OneRecord r;
            // Channels 0 to 7 have their low bytes in a row from byte 4 and share byte 12 for the
            // ninth bits, bit k for channel k. Channel 8 is apart: its low byte is 13 and its
            // ninth bit is the top bit of byte 15, next to the actuator time.
            if (k < 8) {
                r.record[4 + k] = c.low;
                r.record[12] = static_cast<std::uint8_t>(c.ninth << k);
            } else {
                r.record[13] = c.low;
                r.record[15] = c.ninth ? 0x80 : 0;
            }
            EXPECT_EQ(DecodeChannel(r.image, 5, k), c.tenths) << "channel " << k << " low " << int(c.low);
            const ArchRecord decoded = DecodeRecord(r.image, 5, kNow);
            EXPECT_EQ(ArchValueText(decoded, {"", ArchValue::Channel, k}, 1), Q(c.text)) << k;
            // Its neighbours stay zero.
            for (int other = 0; other < kArchChannels; ++other) {
                if (other != k) {
                    EXPECT_EQ(decoded.channels[other], 0) << k << " leaks into " << other;
                }
            }
        }
    }
    OneRecord r;
    // Channel numbers outside 0 to 8 give the no-value marker, so a wrong index reads nothing from
    // neighbouring bytes.
    EXPECT_EQ(DecodeChannel(r.image, 5, 9), kThermoNoValue);
    EXPECT_EQ(DecodeChannel(r.image, 5, -1), kThermoNoValue);
}

TEST(ArchRecordDecoding, ActuatorTimeIsFifteenBitSigned)
{
    struct Case {
        std::uint8_t low, high;
        std::int16_t tenths;
        const char *text;
    };
    // Byte 14 and the low seven bits of byte 15 make the number, in tenths. 0x7FFF is 32767 -
    // 32768 = -1 and 0x4000 is 16384 - 32768 = -16384, the lowest possible. In the last case
    // 0x812C loses its top bit and is 300 again.
    const std::vector<Case> cases{
        {0x2C, 0x01, 300, "30,0"},     {0xFF, 0x7F, -1, "-0,1"},  {0x00, 0x40, -16384, "-1638,4"},
        {0xFF, 0x3F, 16383, "1638,3"}, {0x2C, 0x81, 300, "30,0"}, // bit 7 belongs to channel 8
    };
    for (const Case &c : cases) {
        OneRecord r;
        r.record[14] = c.low;
        r.record[15] = c.high;
        EXPECT_EQ(DecodeActuatorTime(r.image, 5), c.tenths) << int(c.low) << ' ' << int(c.high);
        EXPECT_EQ(ArchValueText(DecodeRecord(r.image, 5, kNow), {"", ArchValue::ActuatorTime}, 1), Q(c.text));
    }
    // The decimal sign follows the locale. The value -1 also shows that the minus survives when
    // the whole part is 0.
    LocaleScope english(English());
    OneRecord r;
    r.record[14] = 0xFF;
    r.record[15] = 0x7F;
    EXPECT_EQ(ArchValueText(DecodeRecord(r.image, 5, kNow), {"", ArchValue::ActuatorTime}, 1), Q("-0.1"));
}

TEST(ArchRecordDecoding, FlowAndStatusBitsShareByte17)
{
    struct Case {
        std::uint8_t low, status;
        std::uint16_t flow;
        const char *relay, *alter, *dryRun, *pressure, *flowText;
    };
    // The flow has eleven bits: byte 16 and the low three bits of byte 17. For 0x00, 0x0B that is
    // 3 * 256 = 768, while bit 3 is the relay. Bits 3 and 4 are shown as they are, but for the
    // sensor flags 5 and 6 a set bit is the alarm letter and a clear one is "1".
    const std::vector<Case> cases{
        {0xE8, 0x03, 1000, "0", "0", "1", "1", "100,0"},
        {0x00, 0x0B, 768, "1", "0", "1", "1", "76,8"}, // relay bit; flow from the low three bits
        {0xFF, 0xFF, 2047, "1", "1", "А", "А", "204,7"},
        {0x05, 0x70, 5, "0", "1", "А", "А", "0,5"},
        {0x00, 0x20, 0, "0", "0", "А", "1", "0,0"},
        {0x00, 0x40, 0, "0", "0", "1", "А", "0,0"},
    };
    for (const Case &c : cases) {
        OneRecord r;
        r.record[16] = c.low;
        r.record[17] = c.status;
        EXPECT_EQ(DecodeFlow(r.image, 5), c.flow);
        const ArchRecord record = DecodeRecord(r.image, 5, kNow);
        // The status is kept as the whole byte, the three flow bits included, so code that uses it
        // has to pick out its bits.
        EXPECT_EQ(record.status, c.status);
        EXPECT_EQ(ArchValueText(record, {"", ArchValue::StatusBit, 3}, 1), Q(c.relay)) << int(c.status);
        EXPECT_EQ(ArchValueText(record, {"", ArchValue::StatusBit, 4}, 1), Q(c.alter)) << int(c.status);
        EXPECT_EQ(ArchValueText(record, {"", ArchValue::SensorFlag, 5}, 1), Q(c.dryRun)) << int(c.status);
        EXPECT_EQ(ArchValueText(record, {"", ArchValue::SensorFlag, 6}, 1), Q(c.pressure)) << int(c.status);
        EXPECT_EQ(ArchValueText(record, {"", ArchValue::Flow}, 1), Q(c.flowText)) << int(c.status);
    }
}

TEST(ArchRecordDecoding, RecordTimeIsBigEndianAndStandsInWhenNoDate)
{
    OneRecord r;
    // The same value as in the packed time cases, where the header holds its bytes the other way
    // round. Ring records and the header differ in byte order, so their readers are not
    // interchangeable.
    const std::uint8_t bytes[4] = {0x1A, 0x48, 0x27, 0xEE};
    std::copy(bytes, bytes + 4, r.record);
    EXPECT_EQ(RecordTime(r.image, 5), 0x1A4827EEu);
    ArchRecord record = DecodeRecord(r.image, 5, kNow);
    EXPECT_TRUE(record.timeValid);
    EXPECT_EQ(record.time, Clock(2012, 3, 15, 10, 20, 30));
    EXPECT_EQ(ArchValueText(record, {"", ArchValue::Time}, 1), Q("15.03.2012 10:20:30"));

    // Day 30 fits its digit, but February has no such day. The record then carries the given now
    // as its time, and timeValid is the way to tell it from a real one.
    SetRecordTime(r.image, 5, Packed(2024, 2, 30, 1, 2, 3));
    record = DecodeRecord(r.image, 5, kNow);
    EXPECT_FALSE(record.timeValid);
    EXPECT_EQ(record.time, kNow);
}

// --- Columns ---

QStringList Captions(const ArchTable &table)
{
    QStringList captions;
    // Row 0 of a table is the caption row; records begin at row 1.
    for (int c = 0; c < ArchColumnCount(table); ++c)
        captions << ArchCellText(table, c, 0);
    return captions;
}

TEST(ArchTableColumns, FollowTheEffectiveMode)
{
    const QStringList heating = Q("№п/п Дата Тсеть Тсм. Тобр. Туст. Тсм.т. Тобр.т. Тнар. Твн.1 Твн.2 tвозд. "
                                  "Реле Попер. Сух.ход Давл. Расход")
                                    .split(QLatin1Char(' '));
    const QStringList ventilation = Q("№п/п Дата Тсеть Твозд. Тобр. Туст. Твозд.т. Тобр.т. Тнар. Твн.1 Твн.2 "
                                      "tвозд. Реле Жалюзи Давл. Расход")
                                        .split(QLatin1Char(' '));
    // Some captions here consist of two words. An underscore keeps them in one piece while the
    // text is split at spaces, and is turned back into a space afterwards.
    QStringList hotWater = Q("№п/п Дата Тсеть Тгвс Тобр. Туст. Тканала_т. Текущая_∆ Тсм. Тсм.max Тобр.т. "
                             "tвозд. Реле Попер. Сух.ход Давл. Расход")
                               .split(QLatin1Char(' '));
    hotWater.replaceInStrings(Q("_"), Q(" "));

    struct Case {
        int loop;
        std::uint8_t loopMode;
        int mode;
        // Refers to one of the three lists above instead of copying it, so the cases must not
        // outlive them.
        const QStringList &captions;
    };
    // A loop mode of 1 to 3 in the header decides. Any other value, here 0 and 7, falls back on
    // the loop's own mode, which is its number plus 1: loop 1 with mode 7 gives 2.
    const std::vector<Case> cases{
        {0, 0, 1, heating},     {1, 0, 2, ventilation}, {2, 0, 3, hotWater}, {1, 1, 1, heating},
        {0, 2, 2, ventilation}, {2, 7, 3, hotWater},    {0, 3, 3, hotWater}, {1, 7, 2, ventilation},
    };
    // The start index stays at its default, and the captions must come out right whether or not
    // the ring has records, as they depend on the mode alone.
    const ArchImage image = RingWithFreeSlots({0});
    for (const Case &c : cases) {
        ArchHeader header;
        header.loopMode = c.loopMode;
        EXPECT_EQ(EffectiveMode(c.loop, header), c.mode) << c.loop << ' ' << int(c.loopMode);
        const ArchTable table = BuildArchiveTable(c.loop, header, image, kNow);
        EXPECT_EQ(table.mode, c.mode);
        EXPECT_EQ(Captions(table), c.captions) << c.loop << ' ' << int(c.loopMode);
    }
    // The caption of the actuator column begins with the Latin t.
    EXPECT_EQ(heating[11].at(0), QLatin1Char('t'));
}

TEST(ArchTableColumns, HotWaterTakesChannelsFiveToEightBackwards)
{
    // With slot 1 free and the start at slot 0, slot 0 is the only record and fills row 1.
    ArchImage image = RingWithFreeSlots({1});
    std::uint8_t *record = SlotBytes(image, 0);
    for (int k = 0; k < 8; ++k)
        record[4 + k] = static_cast<std::uint8_t>(2 * k); // channel k = k degrees
    // Channel 8 has its low byte apart from the others; 16 half degrees are 8 degrees, which
    // continues the pattern.
    record[13] = 16;
    ArchHeader header;
    header.loopMode = 3;
    const ArchTable table = BuildArchiveTable(0, header, image, kNow);
    ASSERT_EQ(table.archCount, 1);
    // Columns 2 to 10: channels 0 to 4, then 8, 7, 6, 5.
    const QStringList expected{Q("0,0"), Q("1,0"), Q("2,0"), Q("3,0"), Q("4,0"),
                               Q("8,0"), Q("7,0"), Q("6,0"), Q("5,0")};
    for (int c = 2; c <= 10; ++c)
        EXPECT_EQ(ArchCellText(table, c, 1), expected[c - 2]) << c;
}

// --- The ring ---

// Channel 0 of a crafted slot: (slot mod 200) half degrees, shown with a decimal comma.
QString HalfDegreesText(int halves)
{
    // For example, slot 101 gives 101 halves, shown as "50,5". The remainder stays below 200, so
    // the value fits the low byte and needs no ninth bit.
    return QStringLiteral("%1,%2").arg(halves / 2).arg(halves % 2 ? 5 : 0);
}

struct RingCase {
    const char *name;
    std::uint8_t fills;
    std::uint16_t startIndex;
    std::vector<int> freeSlots;
    int count, first, lastSlot; // lastSlot -1: no records
};

TEST(BuildArchiveTable, FindsTheRecordsInUseInTimeOrder)
{
    // Without fills the records run from the start index up to the first free slot met on the way:
    // from 3620 to a free slot 4 that is six slots up to 3625 and four from 0, so 10. After a fill
    // the start index plays no part: the oldest record is the one after the free slot and the
    // newest the one before it, which leaves 3625 of 3626. With no free slot at all the end cannot
    // be found, and the table is empty with first slot 0.
    const std::vector<RingCase> cases{
        {"unwrapped", 0, 10, {15}, 5, 10, 14},
        {"unwrapped past the ring's end", 0, 3620, {4}, 10, 3620, 3},
        {"wrapped", 2, 500, {100}, 3625, 101, 99},
        {"wrapped, free slot the last", 1, 0, {3625}, 3625, 0, 3624},
        {"free slot at the start", 0, 77, {77}, 0, 77, -1},
        {"first free slot from the start counts", 0, 10, {5, 20, 30}, 10, 10, 19},
        {"no free slot", 0, 10, {}, 0, 0, -1},
        {"no free slot, wrapped", 3, 10, {}, 0, 0, -1},
    };
    for (const RingCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The ring begins without a free slot, and the mark goes into the first byte alone, since
        // that byte decides whether a slot is free.
        ArchImage image = RingWithFreeSlots({});
        for (int slot : c.freeSlots)
            SlotBytes(image, slot)[0] = kArchFreeMark;
        ArchHeader header;
        header.fills = c.fills;
        header.startIndex = c.startIndex;
        const ArchTable table = BuildArchiveTable(0, header, image, kNow);

        EXPECT_TRUE(table.headerValid);
        EXPECT_EQ(table.archCount, c.count);
        EXPECT_EQ(table.archFirst, c.first);
        // Stops the test on a wrong size, because front() and back() below need at least one
        // record.
        ASSERT_EQ(table.records.size(), static_cast<std::size_t>(c.count));
        // One row for the captions and one for each record, but never fewer than two: an empty
        // table keeps a blank row under its captions.
        EXPECT_EQ(ArchRowCount(table), std::max(c.count + 1, 2));
        if (c.count == 0) {
            EXPECT_EQ(ArchCellText(table, 0, 1), QString());
            continue;
        }
        EXPECT_EQ(table.records.front().slot, c.first);
        EXPECT_EQ(table.records.back().slot, c.lastSlot);
        EXPECT_EQ(table.archStartTime, SlotTime(c.first));
        // Consecutive slots round the ring; the rows are numbered from 1.
        for (std::size_t r = 1; r < table.records.size(); ++r)
            ASSERT_EQ(table.records[r].slot, (table.records[r - 1].slot + 1) % kArchSlots) << r;
        EXPECT_EQ(ArchCellText(table, 0, 1), Q("1"));
        EXPECT_EQ(ArchCellText(table, 0, c.count), QString::number(c.count));
        EXPECT_EQ(ArchCellText(table, 1, c.count), ArchTimeText(SlotTime(c.lastSlot)));
        EXPECT_EQ(ArchCellText(table, 2, 1), HalfDegreesText(c.first % 200));
    }
}

// The ring as the store gives it back: the records of a whole read, each at its slot, stand in for the
// read only when every record of its table is among them and they follow each other in time.
TEST(RingImageFromRecords, StandsInForAWholeReadOnlyWhenNoRecordIsMissingOrOutOfTime)
{
    // Recorded in turn from slot 101 round to the free slot 100.
    ArchImage ring = RingWithFreeSlots({});
    // Slot 101 gets the earliest time and slot 99 the latest of the records, so time rises all the
    // way round, also from slot 3625 to slot 0. Times simply following the slot numbers would fall
    // back there and fail the time check in the wrong cases.
    for (int slot = 0; slot < kArchSlots; ++slot)
        SetRecordTime(ring, slot, Packed(SlotTime((slot - 101 + kArchSlots) % kArchSlots)));
    // Marked after the loop above, which writes a time into every slot and would erase the mark.
    SlotBytes(ring, 100)[0] = kArchFreeMark;
    const auto record = [&ring](int slot) {
        StoredRecord stored;
        stored.slot = slot;
        std::copy_n(ring.begin() + slot * kArchRecordSize, kArchRecordSize, stored.bytes.begin());
        return stored;
    };
    // Walks from the first slot up to but not including the last, passing from 3625 to 0. From 101
    // to 100 is thus the full 3625 records, while equal ends would give none.
    const auto records = [&record](int from, int to, std::initializer_list<int> without) {
        std::vector<StoredRecord> stored;
        for (int slot = from; slot != to; slot = (slot + 1) % kArchSlots)
            if (std::find(without.begin(), without.end(), slot) == without.end())
                stored.push_back(record(slot));
        return stored;
    };
    // Same slot and time as the true record, but another temperature: the byte 5 becomes 250,
    // which would show as 125,0 instead of 2,5. It is put first in the list, and the true record
    // that follows must replace it.
    StoredRecord olderLap = record(5);
    olderLap.bytes[4] ^= 0xFF;
    std::vector<StoredRecord> underNewer{olderLap};
    for (const StoredRecord &stored : records(101, 100, {}))
        underNewer.push_back(stored);
    // A clock set back: a record older than the one before it, which the store may have kept in its
    // own slot's place.
    std::vector<StoredRecord> setBack = records(101, 100, {2000});
    setBack.push_back(record(2000));
    // The records beside slot 2000 are 1898 and 1900 steps after the oldest one, so the time of
    // step 1000 breaks the order. It is written with the highest byte first, as ring records have
    // it.
    const PackedTime earlier = Packed(SlotTime(1000));
    for (int i = 0; i < 4; ++i)
        setBack.back().bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(earlier >> (24 - 8 * i));
    // What must be present depends on the header. After a fill all 3625 records are needed;
    // unwrapped from 3600, the 126 in slots 3600 to 3625 and 0 to 99 are enough, and the other
    // slots may be missing.
    const struct {
        const char *name;
        std::uint8_t fills;
        std::uint16_t startIndex;
        std::vector<StoredRecord> records;
        bool standsIn;
    } cases[] = {
        {"wrapped, every record", 1, 0, records(101, 100, {}), true},
        {"wrapped, an older lap's record under the newer", 1, 0, underNewer, true},
        {"wrapped, one record missing", 1, 0, records(101, 100, {3000}), false},
        {"wrapped, a clock set back", 1, 0, setBack, false},
        {"unwrapped, its records alone", 0, 3600, records(3600, 100, {}), true},
        {"unwrapped, the oldest missing", 0, 3600, records(3601, 100, {}), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ArchHeader header;
        header.fills = c.fills;
        header.startIndex = c.startIndex;
        // The last argument is the free slot, which the stored records themselves cannot tell.
        const std::optional<ArchImage> image = RingImageFromRecords(0, header, c.records, 100);
        ASSERT_EQ(image.has_value(), c.standsIn);
        if (!image)
            continue;
        // Both tables are built with the same header, so each difference between their cells comes
        // from the rebuilt image. Row 0 compares the captions as well.
        const ArchTable whole = BuildArchiveTable(0, header, ring, kNow);
        const ArchTable rebuilt = BuildArchiveTable(0, header, *image, kNow);
        ASSERT_EQ(rebuilt.archCount, whole.archCount);
        EXPECT_EQ(rebuilt.archFirst, whole.archFirst);
        for (int row = 0; row <= whole.archCount; ++row)
            for (int column = 0; column < ArchColumnCount(whole); ++column)
                ASSERT_EQ(ArchCellText(rebuilt, column, row), ArchCellText(whole, column, row)) << row;
    }
}

TEST(BuildArchiveTable, StartTimeOfTheOldestSlotOrNow)
{
    ArchImage image = RingWithFreeSlots({20});
    ArchHeader header;
    header.startIndex = 10;
    SetRecordTime(image, 10, Packed(2024, 12, 31, 0, 0, 0));
    EXPECT_EQ(BuildArchiveTable(0, header, image, kNow).archStartTime, Clock(2024, 12, 31));

    // 0 has month and day 0 and so is no date.
    SetRecordTime(image, 10, 0);
    const ArchTable table = BuildArchiveTable(0, header, image, kNow);
    EXPECT_EQ(table.archStartTime, kNow);
    EXPECT_EQ(ArchCellText(table, 1, 1), ArchTimeText(kNow)); // the row shows now as well

    // Also without records: the start slot's time, its free mark included.
    header.startIndex = 20;
    // The first byte of this time is the free mark, so slot 20 stays free while its four bytes
    // still decode: 0xE6000000 is 44661 days and 49280 seconds, and 44661 = 107 * 416 + 4 * 32 +
    // 21.
    SetRecordTime(image, 20, 0xE6000000);
    const ArchTable empty = BuildArchiveTable(0, header, image, kNow);
    EXPECT_EQ(empty.archCount, 0);
    EXPECT_EQ(empty.archStartTime, Clock(2107, 4, 21, 13, 41, 20));
}

TEST(BuildArchiveTable, StartIndexOutsideTheRingGivesNoRecords)
{
    // 3626 is the first index past the ring, whose last slot is 3625, and 65535 the largest the
    // field can hold.
    for (const std::uint16_t startIndex : {std::uint16_t{3626}, std::uint16_t{4000}, std::uint16_t{65535}}) {
        for (const bool withFreeSlot : {false, true}) {
            ArchImage image = withFreeSlot ? RingWithFreeSlots({3625}) : RingWithFreeSlots({});
            ArchHeader header;
            header.startIndex = startIndex;
            // With a fill and slot 3625 free, the ring alone would give 3625 records. The bad
            // index must win over that, although a wrapped ring does not use it to find its oldest
            // record.
            header.fills = 1;
            EXPECT_FALSE(ArchHeaderValid(header));
            const ArchTable table = BuildArchiveTable(1, header, image, kNow);
            EXPECT_FALSE(table.headerValid) << startIndex;
            EXPECT_EQ(table.archCount, 0) << startIndex;
            EXPECT_EQ(table.archFirst, 0);
            EXPECT_TRUE(table.records.empty());
            EXPECT_EQ(ArchRowCount(table), 2);
            // The columns are still chosen by mode: loop 1 without a header mode is ventilation,
            // which has one column fewer than the other two.
            EXPECT_EQ(ArchColumnCount(table), 16);
        }
    }
    ArchHeader header;
    header.startIndex = 3625;
    EXPECT_TRUE(ArchHeaderValid(header));
    EXPECT_FALSE(ArchHeaderInvalidText().isEmpty());
}

} // namespace

// --- Settings archive slots ---

namespace {

// A slot with a little-endian time and a mode byte; the rest of the parameter set counts up.
void SetSlot(SettingsArchive &archive, int slot, PackedTime time, std::uint8_t mode = 0x02)
{
    // Lowest byte of the time first, unlike the records of the data ring. The filler differs from
    // slot to slot, so a read from the wrong slot shows up.
    std::uint8_t *bytes = archive.image.data() + slot * kSettingsSlotSize;
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(time >> (8 * i));
    bytes[4] = mode;
    for (int i = 5; i < kSettingsSlotSize; ++i)
        bytes[i] = static_cast<std::uint8_t>(slot * 16 + i);
}

struct SlotCase {
    const char *name;
    int loop;
    std::array<PackedTime, kSettingsSlots> times;   // 0: leave the slot's time 0
    std::array<std::uint8_t, kSettingsSlots> types; // odd slots carry the ventilation bit
    int count;
    std::vector<int> order; // the newest first
};

} // namespace

TEST(SettingsArchiveSlots, CountTypeAndOrderOfTheRecords)
{
    const PackedTime t1 = Packed(2025, 5, 1, 8, 0, 0), t2 = Packed(2025, 6, 1, 8, 0, 0),
                     t3 = Packed(2025, 7, 1, 8, 0, 0), t4 = Packed(2025, 8, 1, 8, 0, 0);
    const PackedTime noDate = Packed(2025, 2, 30, 8, 0, 0);
    // The order is a walk, not a sort: it starts at the latest time, goes up through the slots,
    // wraps to 0 and skips the empty ones. The case of equal times shows the difference: slot 2
    // with t1 comes before slot 3 with t3.
    const std::vector<SlotCase> cases{
        {"all empty", 0, {0, 0xFFFFFFFF, 0, 0xFFFFFFFF}, {0, 0, 0, 0}, 0, {}},
        {"a time that is no date is empty", 0, {noDate, 0, 0, 0}, {0, 0, 0, 0}, 0, {}},
        {"slots 2 and 3, slot 2 the later", 1, {0, 0, t2, t1}, {0, 0, 1, 2}, 2, {2, 3}},
        {"four records, slot 0 the latest", 0, {t4, t3, t2, t1}, {1, 2, 1, 2}, 4, {0, 1, 2, 3}},
        {"four records, slot 1 the latest", 0, {t1, t4, t3, t2}, {1, 2, 1, 2}, 4, {1, 2, 3, 0}},
        {"equal times keep the lower slot", 0, {0, t3, t1, t3}, {0, 2, 1, 2}, 3, {1, 2, 3}},
        {"the third loop is always hot water", 2, {t1, t2, 0, 0}, {3, 3, 0, 0}, 2, {1, 0}},
        {"a gap between records is passed over", 0, {t1, 0, t2, 0}, {1, 0, 1, 0}, 2, {2, 0}},
    };
    for (const SlotCase &c : cases) {
        SCOPED_TRACE(c.name);
        SettingsArchive archive;
        // For the third loop every slot gets the ventilation bit, and type 3 must come out
        // regardless; for the other loops the bit alone turns type 1 into 2.
        for (int slot = 0; slot < kSettingsSlots; ++slot)
            SetSlot(archive, slot, c.times[slot], c.loop == 2 || slot % 2 ? 0x42 : 0x02);
        // Derives the count, types, times and newest slot from the image, so it has to run after
        // the slots are written and before the order is asked for.
        RebuildSlotTable(c.loop, archive);
        EXPECT_EQ(archive.recordCount, c.count);
        EXPECT_EQ(archive.slotType, c.types);
        EXPECT_EQ(SettingsRecordOrder(archive), c.order);
        // Without records there is no first entry in the order to compare with.
        if (c.count != 0) {
            EXPECT_EQ(archive.newestSlot, c.order.front());
            EXPECT_EQ(archive.slotTime[c.order.front()], *DecodePackedTime(c.times[c.order.front()]));
        }
    }
}

TEST(SettingsArchiveSlots, RecordIsTheParameterSetInMemoryOrder)
{
    SettingsArchive archive;
    SetSlot(archive, 2, Packed(2025, 5, 1, 8, 0, 0), 0x51);
    std::uint8_t *bytes = archive.image.data() + 2 * kSettingsSlotSize;
    // Numbers in a record have their low byte first: 0x2C and 0x01 make 0x012C, which is 300. The
    // slot table is not rebuilt in this test, as decoding reads the image directly.
    bytes[5] = 0x2C; // t_cycle 300
    bytes[6] = 0x01;
    bytes[32] = 0xFF; // T_max -1
    bytes[33] = 0xFF;
    bytes[62] = 1; // T_max_mixt_enable
    const LoopParams params = DecodeSettingsRecord(archive, 2);
    EXPECT_EQ(params.mode, 0x51);
    EXPECT_EQ(params.t_cycle, 300);
    EXPECT_EQ(params.T_max, -1);
    EXPECT_EQ(params.T_max_mixt_enable, 1);
    // These two fields keep the filler of SetSlot: in slot 2 byte 46 is 32 + 46 = 78, and bytes 47
    // and 48 are 79 and 80, together 80 * 256 + 79 = 20559.
    EXPECT_EQ(params.N_outsens, bytes[46]);
    EXPECT_EQ(params.t_arc, static_cast<std::int16_t>(bytes[47] | bytes[48] << 8));
    // Slot 4 is one past the last, and such a number gives default parameters.
    EXPECT_EQ(DecodeSettingsRecord(archive, 4), LoopParams{});
}
