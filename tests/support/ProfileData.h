// A site's configuration that differs from the defaults everywhere a profile holds something, for the
// profile tests.
#pragma once

#include "ComData.h"
#include "LoopParams.h"

#include <QByteArray>
#include <QList>
#include <array>
#include <functional>

struct SiteData {
    GeneralData general;
    std::array<LoopRecord, kLoopCount> loops{};
};

// Seed varies the values, so two sites differ from each other too. Loop 2 controls ventilation.
inline SiteData Site(int seed)
{
    SiteData site;
    GeneralData &g = site.general;
    g.serialNumber = static_cast<std::uint16_t>(40000 + seed);
    g.password = static_cast<std::uint16_t>(1000 + seed);
    g.netAddr = static_cast<std::uint8_t>(10 + seed);
    g.holidays[0] = static_cast<std::uint16_t>(0x0101 + seed); // 1 January (+ seed days)
    g.holidays[5] = 0x0C19;                                    // 25 December
    g.thermoCorr[3] = static_cast<std::int16_t>(-15 - seed);
    g.flowScale[2] = static_cast<std::uint16_t>(25 + seed);
    for (int loop = 0; loop < kLoopCount; ++loop) {
        LoopRecord &r = site.loops[static_cast<std::size_t>(loop)];
        r.params.mode = loop == 1 ? 0x40 | 0x10 | 0x01 : 0x02;
        r.params.t_cycle = static_cast<std::int16_t>(60 * (loop + 1) + seed);
        r.params.T_point = static_cast<std::int16_t>(-50 - seed);
        r.params.flow_mode = 1;
        r.params.flow_limit = static_cast<std::uint16_t>(123 + seed);
        for (int j = 0; j < kCurvePoints; ++j)
            r.backWater[static_cast<std::size_t>(j)] = static_cast<std::int16_t>(300 + 10 * loop + j + seed);
        for (ScheduleDay &day : r.schedule)
            day.fill({kEmptyPointTime, 200});
        r.schedule[1][0] = {static_cast<std::uint16_t>(0x0630 + seed),
                            0x80D2};                                     // Monday 06:48, 21,0, relay on
        r.schedule[0][2] = {0x1700, static_cast<std::uint16_t>(0x7FF6)}; // holidays 23:00, -1,0
    }
    return site;
}

// A profile's text with only the lines keep accepts: keep(section, line) sees each line of a section
// (its header too); lines before the first header are kept.
inline QByteArray KeptLines(const QByteArray &profile,
                            const std::function<bool(const QByteArray &, const QByteArray &)> &keep)
{
    QByteArray section, out;
    for (const QByteArray &line : profile.split('\n')) {
        if (line.isEmpty())
            continue;
        if (line.startsWith('['))
            section = line.mid(1, line.indexOf(']') - 1);
        if (section.isEmpty() || keep(section, line))
            out += line + '\n';
    }
    return out;
}
