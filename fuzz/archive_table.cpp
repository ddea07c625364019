// The data archive table over any header and any ring: whatever startIndex, fills and loop mode the
// header names and wherever free slots lie, the build stays inside the image, ends, and gives a
// table whose records follow each other round the ring from its first slot.
//
// Input: the loop byte, the 11 header bytes as the controller sends them, the byte the whole ring is
// filled with, then patches of a slot number (2 bytes, low first, taken modulo the ring) and up to
// 18 record bytes.
#include "Archive.h"
#include "Numbers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kHeaderBytes = 11;
constexpr std::size_t kPatchBytes = 2 + kArchRecordSize;

ArchHeader HeaderOf(const std::uint8_t *bytes)
{
    ArchHeader header;
    header.running = bytes[0];
    header.loopMode = bytes[1];
    header.period = static_cast<std::int16_t>(bytes[2] | bytes[3] << 8);
    header.fills = bytes[4];
    header.startTime = bytes[5] | static_cast<PackedTime>(bytes[6]) << 8 |
                       static_cast<PackedTime>(bytes[7]) << 16 | static_cast<PackedTime>(bytes[8]) << 24;
    header.startIndex = static_cast<std::uint16_t>(bytes[9] | bytes[10] << 8);
    return header;
}

ArchImage ImageOf(std::uint8_t fill, const std::uint8_t *patches, std::size_t size)
{
    ArchImage image(kArchImageSize, fill);
    for (std::size_t at = 0; at + 2 < size; at += kPatchBytes) {
        const int slot = (patches[at] | patches[at + 1] << 8) % kArchSlots;
        const std::size_t length = std::min(kPatchBytes, size - at) - 2;
        std::memcpy(image.data() + static_cast<std::size_t>(slot) * kArchRecordSize, patches + at + 2,
                    length);
    }
    return image;
}

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

void CheckTable(const ArchTable &table, const ArchHeader &header)
{
    Check(table.archCount <= kArchMaxRecords && table.archFirst < kArchSlots);
    Check(table.records.size() == table.archCount);
    Check(table.headerValid == ArchHeaderValid(header));
    if (!table.headerValid)
        Check(table.archCount == 0);
    for (std::size_t r = 0; r < table.records.size(); ++r)
        Check(table.records[r].slot == (table.archFirst + static_cast<int>(r)) % kArchSlots);
    // The grid's texts of the first and the last record and of the rows around them.
    const int rows = ArchRowCount(table);
    Check(rows >= 2 && ArchColumnCount(table) >= 16);
    for (int row : {0, 1, rows - 1, rows})
        for (int column = -1; column <= ArchColumnCount(table); ++column)
            (void)ArchCellText(table, column, row);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *input, std::size_t size)
{
    if (size < 1 + kHeaderBytes + 1)
        return 0;
    const int loop = input[0];
    const ArchHeader header = HeaderOf(input + 1);
    const QDateTime now = WallClock(QDate(2026, 12, 16), QTime(12, 0));
    (void)ArchHeaderTexts(header, now);
    const ArchImage image =
        ImageOf(input[1 + kHeaderBytes], input + 2 + kHeaderBytes, size - 2 - kHeaderBytes);
    CheckTable(BuildArchiveTable(loop, header, image, now), header);
    // An image cut short (a loop never read) has no records.
    const ArchImage cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size % kArchImageSize));
    Check(BuildArchiveTable(loop, header, cut, now).archCount == 0);
    return 0;
}
