// Crafted data archive images and packed times, written independently of the program's decoding.
#pragma once

#include "LoopArchive.h"

#include <QDateTime>
#include <cstdint>

inline QDateTime Clock(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// The controller's packed form of a date and time given by its digits (which need not make a date).
inline PackedTime Packed(int y, int mo, int d, int h, int mi, int s)
{
    return ((((static_cast<PackedTime>(y - 2000) * 13 + mo) * 32 + d) * 24 + h) * 3600) + mi * 60 + s;
}

inline PackedTime Packed(const QDateTime &t)
{
    return Packed(t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
                  t.time().second());
}

// The time that a crafted image stores in a slot: one minute a slot from a fixed start.
inline QDateTime SlotTime(int slot)
{
    return Clock(2026, 1, 10, 8, 0, 0).addSecs(60LL * slot);
}

inline std::uint8_t *SlotBytes(ArchImage &image, int slot)
{
    return image.data() + slot * kArchRecordSize;
}

// Writes a slot's big-endian time.
inline void SetRecordTime(ArchImage &image, int slot, PackedTime time)
{
    std::uint8_t *record = SlotBytes(image, slot);
    for (int i = 0; i < 4; ++i)
        record[i] = static_cast<std::uint8_t>(time >> (24 - 8 * i));
}

// Every slot a record with its SlotTime and channel 0 = (slot mod 200) half degrees, but the free slots.
inline ArchImage RingWithFreeSlots(std::initializer_list<int> freeSlots)
{
    ArchImage image(kArchImageSize, 0);
    for (int slot = 0; slot < kArchSlots; ++slot) {
        SetRecordTime(image, slot, Packed(SlotTime(slot)));
        SlotBytes(image, slot)[4] = static_cast<std::uint8_t>(slot % 200);
    }
    for (int slot : freeSlots)
        SlotBytes(image, slot)[0] = kArchFreeMark;
    return image;
}
