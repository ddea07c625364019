#include "StoredArchiveRead.h"

#include "Archive.h"
#include "IniFile.h"
#include "SettingsKeys.h"
#include "SettingsPath.h"

#include <algorithm>
#include <optional>

namespace {

QString StoreUnusedText(const QString &reason)
{
    return QStringLiteral("Хранилище архивов не использовано: %1").arg(reason);
}

} // namespace

QString ArchiveStoreFolder(const IniFile &ini)
{
    // A fleet's database is named as it stands; a folder relative to the settings file's.
    const QString configured = ini.ReadString(kGeneralSection, kStoreFolderKey, {}).trimmed();
    return IsDatabaseUri(configured) ? configured : ConfiguredFolder(ini, kStoreFolderKey);
}

std::optional<ArchImage> RingImageFromRecords(int loop, const ArchHeader &header,
                                              const std::vector<StoredRecord> &records, int freeSlot)
{
    if (freeSlot < 0 || freeSlot >= kArchSlots)
        return std::nullopt;
    ArchImage image(kArchImageSize, 0);
    std::vector<bool> placed(kArchSlots, false);
    for (const StoredRecord &record : records) {
        if (record.slot < 0 || record.slot >= kArchSlots)
            return std::nullopt;
        std::copy(record.bytes.begin(), record.bytes.end(),
                  image.begin() + static_cast<std::ptrdiff_t>(record.slot) * kArchRecordSize);
        placed[static_cast<std::size_t>(record.slot)] = true;
    }
    image[static_cast<std::size_t>(freeSlot) * kArchRecordSize] = kArchFreeMark;
    placed[static_cast<std::size_t>(freeSlot)] = false;
    // The table must end at that free slot and take only slots that hold a record. The store keeps one
    // record a time: only records that follow each other in time (no clock set back among them) are
    // sure to be the ring's own.
    const ArchTable table = BuildArchiveTable(loop, header, image, QDateTime());
    if ((table.archFirst + table.archCount) % kArchSlots != freeSlot)
        return std::nullopt;
    std::optional<PackedTime> before;
    for (const ArchRecord &record : table.records) {
        const PackedTime time = RecordTime(image, record.slot);
        if (!placed[static_cast<std::size_t>(record.slot)] || (before && time <= *before))
            return std::nullopt;
        before = time;
    }
    return image;
}

ArchiveReader *NewArchiveReader(SerialLine &line, int loop, LoopArchive &archive,
                                const SettingsArchive &settings, const QString &storeFolder)
{
    if (storeFolder.isEmpty())
        return new ArchiveReader(line, loop, archive.image);
    return new StoredArchiveReader(line, loop, archive.image, archive.header, settings, storeFolder);
}

StoredArchiveReader::StoredArchiveReader(SerialLine &line, int loop, std::span<std::uint8_t> image,
                                         const ArchHeader &header, const SettingsArchive &settings,
                                         const QString &storeFolder, QObject *parent)
    : ArchiveReader(line, loop, image, parent), header_(header), settings_(settings), folder_(storeFolder)
{
}

void StoredArchiveReader::run()
{
    if (!ReadThroughStore())
        ArchiveReader::run();
}

bool StoredArchiveReader::ReadThroughStore()
{
    // A folder without a store holds nothing of this controller; the read makes none there.
    if (Image().size() < static_cast<std::size_t>(kArchImageSize) || !StorageExists(folder_))
        return false;
    const OpenedStorage opened = OpenArchiveStorage(folder_, StoreAccess::ReadWrite);
    if (!opened.store) {
        note_ = StoreUnusedText(opened.error);
        return false;
    }
    ArchiveStorage &store = *opened.store;
    const HarvestIdentity identity = ReadIdentityForHarvest(Line());
    if (!identity.ok)
        return false; // the whole read meets the line's trouble and tells it
    // In a fleet's store, the site that knows this serial number; of several the window cannot tell
    // which it speaks to, and reads whole.
    if (QString refusal; !ChooseSiteOf(store, identity.serial, refusal)) {
        note_ = StoreUnusedText(refusal);
        return false;
    }
    // The store's one controller of this serial number; of two (on two lines of a site) the window
    // cannot tell which it speaks to, and reads whole.
    const std::vector<ControllerPlace> places = store.Places(identity.serial);
    if (places.size() > 1)
        note_ = StoreUnusedText(
            QStringLiteral("в хранилище несколько регуляторов с номером %1").arg(identity.serial));
    if (places.size() != 1)
        return false;
    place_ = places.front();
    const MarkLookup stored = store.Mark(place_, Loop());
    if (!stored.mark) {
        // No mark, or one out of range: the ring is read whole without the store.
        if (!stored.ok)
            note_ = StoreUnusedText(store.Error());
        else if (!stored.rejected.isEmpty())
            note_ = StoreUnusedText(stored.rejected);
        return false;
    }
    const std::optional<RingMark> &mark = stored.mark;
    const RingReadControl control{[this] { return StopOrCancelRequested(); },
                                  [this](int blocks) {
                                      if (!isInterruptionRequested())
                                          emit Progress(std::min(100, blocks * 100 / (kArchBlockCount - 1)));
                                  }};
    const RingRead read = ReadRingSinceMark(Line(), Loop(), header_, mark, identity.clock, control);
    if (!read.Ok()) {
        Complete(read.end);
        return true;
    }
    const std::optional<ArchImage> image = SaveAndRebuild(store, identity, read);
    if (!image)
        return false;
    std::copy(image->begin(), image->end(), Image().begin());
    Complete({});
    return true;
}

std::optional<ArchImage> StoredArchiveReader::SaveAndRebuild(ArchiveStorage &store, const HarvestIdentity &identity,
                                                             const RingRead &read)
{
    ControllerHarvest harvest{identity.serial,  place_.line,      place_.address,
                              identity.version, identity.comment, {read.harvest}};
    harvest.loops.front().settings = settings_;
    if (store.Save(harvest) < 0)
        note_ = store.Error();
    // A ring read whole is all there; otherwise the store's newest records, and those just read over
    // them, which stand even when the store did not take them.
    std::vector<StoredRecord> records;
    if (!read.report.whole) {
        std::optional<std::vector<StoredRecord>> newest = store.NewestRecords(place_, Loop(), kArchMaxRecords);
        if (!newest) {
            note_ = StoreUnusedText(store.Error());
            return std::nullopt;
        }
        records = std::move(*newest);
    }
    records.insert(records.end(), read.harvest.records.begin(), read.harvest.records.end());
    return RingImageFromRecords(Loop(), header_, records, read.harvest.mark.freeSlot);
}
