// The data archive table of a full, wrapped ring: finding, ordering and decoding the 3625 records,
// and making the texts of all their cells.
#include "Archive.h"

#include <benchmark/benchmark.h>

#include <QLocale>

namespace {

// A wrapped ring, one record a minute, the free slot in the middle; temperatures, alarms and flows vary.
ArchImage FullRing(ArchHeader &header)
{
    header = {1, 1, 60, 3, 0, 1800};
    ArchImage image(kArchImageSize, 0);
    const PackedTime start = ((((26 * 13 + 1) * 32 + 10) * 24 + 8) * 3600); // 10 Jan 2026 08:00
    for (int slot = 0; slot < kArchSlots; ++slot) {
        std::uint8_t *record = image.data() + slot * kArchRecordSize;
        const PackedTime time = start + static_cast<PackedTime>(slot % 60) + (slot / 60) * 60;
        for (int i = 0; i < 4; ++i)
            record[i] = static_cast<std::uint8_t>(time >> (24 - 8 * i));
        for (int k = 0; k < 14; ++k)
            record[4 + k] = static_cast<std::uint8_t>(slot * 7 + k * 13);
    }
    image[2400 * kArchRecordSize] = kArchFreeMark;
    return image;
}

void BuildFullTable(benchmark::State &state)
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    ArchHeader header;
    const ArchImage image = FullRing(header);
    for (auto _ : state) {
        ArchTable table = BuildArchiveTable(0, header, image);
        if (table.archCount != kArchMaxRecords)
            state.SkipWithError("the ring did not give 3625 records");
        benchmark::DoNotOptimize(table.records.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kArchMaxRecords);
}
BENCHMARK(BuildFullTable)->Unit(benchmark::kMillisecond);

// Every cell's text once, as a grid that is scrolled through from top to bottom would ask for them.
void AllCellTexts(benchmark::State &state)
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    ArchHeader header;
    const ArchTable table = BuildArchiveTable(0, header, FullRing(header));
    for (auto _ : state) {
        qsizetype characters = 0;
        for (int row = 0; row < ArchRowCount(table); ++row)
            for (int column = 0; column < ArchColumnCount(table); ++column)
                characters += ArchCellText(table, column, row).size();
        benchmark::DoNotOptimize(characters);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * ArchRowCount(table) *
                            ArchColumnCount(table));
}
BENCHMARK(AllCellTexts)->Unit(benchmark::kMillisecond);

} // namespace
