// The window's data archive read with the archive store beside it: when the store holds this
// controller's loop, only the blocks it lacks are asked for (the harvest's rule), the new records go
// into the store, and the ring's image is put together from the store and the blocks read, as a whole
// read would have brought it. Without a store that holds the loop the read is the whole read.
#pragma once

#include "ArchiveHarvest.h"
#include "ArchiveReader.h"
#include "ArchiveStorage.h"

#include <QString>
#include <optional>
#include <vector>

class IniFile;
class SerialLine;

// Key "StoreFolder" of section "General": the archive store (the one `harvest --store` fills), a folder
// or a fleet's PostgreSQL URI; empty when not set.
QString ArchiveStoreFolder(const IniFile &ini);

// The ring's image as a whole read brings it, from records placed at their slots in turn (a later one
// over an earlier one in the same slot) and the free slot after the newest. Nothing when a slot the
// archive table would take holds no record, or its records do not follow each other in time.
std::optional<ArchImage> RingImageFromRecords(int loop, const ArchHeader &header,
                                              const std::vector<StoredRecord> &records, int freeSlot);

// The worker of a read of the loop: through the store when a folder is named, else the whole read.
// `settings` is the loop's settings archive read just before.
ArchiveReader *NewArchiveReader(SerialLine &line, int loop, LoopArchive &archive,
                                const SettingsArchive &settings, const QString &storeFolder);

class StoredArchiveReader : public ArchiveReader {
    Q_OBJECT

  public:
    // `header` and `settings` are the loop's, read just before; the settings archive goes into the store
    // with the new records.
    StoredArchiveReader(SerialLine &line, int loop, std::span<std::uint8_t> image, const ArchHeader &header,
                        const SettingsArchive &settings, const QString &storeFolder,
                        QObject *parent = nullptr);

    // The store could not be used or written: why, in one line.
    QString OutcomeNote() const override { return note_; }

  protected:
    void run() override;

  private:
    // False when the store cannot stand in for a whole read.
    bool ReadThroughStore();
    // The records just read into the store, and the ring's image from the store's newest records.
    std::optional<ArchImage> SaveAndRebuild(ArchiveStorage &store, const HarvestIdentity &identity,
                                            const RingRead &read);

    const ArchHeader header_;
    const SettingsArchive settings_;
    const QString folder_;
    ControllerPlace place_; // the store's controller of the serial number read
    QString note_;
};
