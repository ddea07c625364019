// The kind of a loop (heating, ventilation or hot water) and the codes the controller writes it in: the
// mode of a data archive and the type of a settings-archive slot. Every table that depends on the kind
// of loop is indexed by it; the conversions from the controller's codes are the only way in, and a code
// out of range is no kind.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

// Derived from a loop's number and mode, never stored as such.
enum LoopKind : int { kHeating = 0, kVentilation = 1, kHotWater = 2 };
inline constexpr int kLoopKindCount = 3;
inline constexpr std::array<LoopKind, kLoopKindCount> kAllLoopKinds{kHeating, kVentilation, kHotWater};

// The kind at its index in tables by kind (0..2); nothing for another number.
std::optional<LoopKind> LoopKindAt(int index);

// The mode a data archive is recorded in: 1 heating, 2 ventilation, 3 hot water. The header's 0 (the
// loop is off) and any other code are no kind.
int ArchiveModeOf(LoopKind kind);
std::optional<LoopKind> LoopKindOfArchiveMode(int mode);

// The type byte of a settings-archive slot that holds a loop's settings: the archive mode's codes; 0
// marks an empty slot, which is no kind either.
std::uint8_t SettingsSlotTypeOf(LoopKind kind);
std::optional<LoopKind> LoopKindOfSettingsSlot(int type);

// "Отопление", "Приточная вентиляция", "Горячее водоснабжение": the kind as the archive's heading and
// the archive header's loop mode name it.
QString LoopKindName(LoopKind kind);
// "ОТП", "ПВ", "ГВС": the kind in a settings-export column.
QString LoopKindAbbreviation(LoopKind kind);
// "heating", "ventilation", "hot_water": the kind for programs (JSON, metrics).
QString LoopKindKey(LoopKind kind);
