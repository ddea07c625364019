/*
 * Maps a loop's kind to its texts and to the controller's codes and back. Both code conversions
 * shift the index by one and share one bounds check, so code 3 gives hot water while 0, 4 or a
 * negative code gives nothing.
 */
#include "LoopKind.h"

namespace {

// Each kind once: its texts. The archive mode and the slot type are the kind's index plus one.
struct KindTexts {
    const char *name;
    const char *abbreviation;
    const char *key;
};

constexpr std::array<KindTexts, kLoopKindCount> kKindTexts{{
    {"Отопление", "ОТП", "heating"},
    {"Приточная вентиляция", "ПВ", "ventilation"},
    {"Горячее водоснабжение", "ГВС", "hot_water"},
}};

const KindTexts &TextsOf(LoopKind kind)
{
    // A value outside the three kinds, which a cast can produce, gets the heating texts here, so
    // the index never runs past the table.
    return kKindTexts[static_cast<std::size_t>(LoopKindAt(kind).value_or(kHeating))];
}

} // namespace

std::optional<LoopKind> LoopKindAt(int index)
{
    if (index < 0 || index >= kLoopKindCount)
        return std::nullopt;
    return kAllLoopKinds[static_cast<std::size_t>(index)];
}

int ArchiveModeOf(LoopKind kind)
{
    return static_cast<int>(kind) + 1;
}

std::optional<LoopKind> LoopKindOfArchiveMode(int mode)
{
    return LoopKindAt(mode - 1);
}

std::uint8_t SettingsSlotTypeOf(LoopKind kind)
{
    return static_cast<std::uint8_t>(ArchiveModeOf(kind));
}

std::optional<LoopKind> LoopKindOfSettingsSlot(int type)
{
    return LoopKindOfArchiveMode(type);
}

QString LoopKindName(LoopKind kind)
{
    return QString::fromUtf8(TextsOf(kind).name);
}

QString LoopKindAbbreviation(LoopKind kind)
{
    return QString::fromUtf8(TextsOf(kind).abbreviation);
}

QString LoopKindKey(LoopKind kind)
{
    return QLatin1String(TextsOf(kind).key);
}
