#include "ArchiveHarvest.h"

#include "Archive.h"
#include "ArchiveReader.h"
#include "ExchangeWording.h"
#include "GeneralParams.h"
#include "SerialLine.h"
#include "SettingsArchive.h"
#include "Wake.h"
#include "WakeCodes.h"

#include <QStringList>
#include <vector>

namespace {

int NextSlot(int slot)
{
    return slot + 1 == kArchSlots ? 0 : slot + 1;
}

// The ring's image as far as it was fetched, block by block on demand.
class RingBlocks {
  public:
    RingBlocks(SerialLine &line, int loop, const RingReadControl &control)
        : fetch_(line, loop, image_, control)
    {
    }

    // Fetches the blocks that hold the slot's bytes and are not here yet.
    bool Fetch(int slot)
    {
        return fetch_.Fetch(slot * kArchRecordSize / kArchBlockSize,
                            (slot * kArchRecordSize + kArchRecordSize - 1) / kArchBlockSize);
    }
    bool FetchAll() { return fetch_.FetchAll(); }
    bool Free(int slot) const { return image_[static_cast<std::size_t>(slot) * kArchRecordSize] == kArchFreeMark; }
    StoredRecord Record(int slot, int mode) const
    {
        StoredRecord record;
        record.slot = slot;
        record.mode = mode;
        std::copy_n(image_.begin() + static_cast<std::ptrdiff_t>(slot) * kArchRecordSize, kArchRecordSize,
                    record.bytes.begin());
        return record;
    }
    const ArchImage &Image() const { return image_; }
    int Count() const { return fetch_.Count(); }
    const ArchiveReadEnd &End() const { return fetch_.End(); }
    bool Failed() const { return fetch_.Failed(); }

  private:
    ArchImage image_ = ArchImage(kArchImageSize, 0); // before fetch_, which writes into it
    RingBlockFetch fetch_;
};

// Whether the ring is still the one the mark was taken of: the same archiving, not restarted.
bool SameArchiving(const ArchHeader &now, const ArchHeader &then)
{
    return now.startTime == then.startTime && now.startIndex == then.startIndex && now.loopMode == then.loopMode &&
           now.period == then.period && now.fills >= then.fills;
}

enum class Plan { Nothing, Newer, Whole };

// What the header and the clock allow: nothing can be new when archiving stands or no period has
// passed since the newest record; a mark of another archiving, a clock set back behind the newest
// record or more records due than the ring holds mean a whole read.
Plan PlanRead(const ArchHeader &header, const std::optional<RingMark> &mark, const QDateTime &clock)
{
    if (!mark || !ArchHeaderValid(header) || !SameArchiving(header, mark->header))
        return Plan::Whole;
    if (!header.running)
        return Plan::Nothing;
    // Since the newest record, or in an empty ring since archiving began.
    const std::optional<QDateTime> since =
        DecodePackedTime(mark->newest ? mark->newest->Time() : header.startTime);
    if (!since || !clock.isValid() || header.period <= 0)
        return Plan::Newer;
    const qint64 seconds = since->secsTo(clock);
    if (seconds < 0)
        return mark->newest ? Plan::Whole : Plan::Newer; // the clock was set back
    if (seconds < header.period)
        return Plan::Nothing;
    return seconds / header.period >= kArchMaxRecords ? Plan::Whole : Plan::Newer;
}

// The records from the slot on up to the free slot, fetching as it goes; nothing when no free slot is
// found in a whole lap of the ring.
std::optional<std::vector<StoredRecord>> RecordsUpToFreeSlot(RingBlocks &ring, int slot, int mode, int &freeSlot)
{
    std::vector<StoredRecord> records;
    for (int step = 0; step < kArchSlots; ++step, slot = NextSlot(slot)) {
        if (!ring.Fetch(slot))
            return records;
        if (ring.Free(slot)) {
            freeSlot = slot;
            return records;
        }
        records.push_back(ring.Record(slot, mode));
    }
    return std::nullopt;
}

// The records the mark does not cover, from its free slot on to the ring's free slot now. Nothing when
// the mark's newest record is no longer where it was (the ring wrapped past it) or no free slot is found.
std::optional<std::vector<StoredRecord>> NewerRecords(RingBlocks &ring, const RingMark &mark, int mode,
                                                      int &freeSlot)
{
    if (mark.newest) {
        if (!ring.Fetch(mark.newest->slot))
            return std::vector<StoredRecord>{};
        if (ring.Record(mark.newest->slot, mark.newest->mode).bytes != mark.newest->bytes)
            return std::nullopt;
    }
    return RecordsUpToFreeSlot(ring, mark.freeSlot, mode, freeSlot);
}

// The ring read whole. One that never wrapped holds its records from the start index on: only the
// blocks up to its free slot are asked for.
std::vector<StoredRecord> WholeRing(RingBlocks &ring, int loop, const ArchHeader &header, int mode, int &freeSlot)
{
    if (header.fills == 0 && ArchHeaderValid(header))
        return RecordsUpToFreeSlot(ring, header.startIndex, mode, freeSlot).value_or(std::vector<StoredRecord>{});
    if (!ring.FetchAll())
        return {};
    const ArchTable table = BuildArchiveTable(loop, header, ring.Image(), QDateTime());
    std::vector<StoredRecord> records;
    records.reserve(table.records.size());
    for (const ArchRecord &record : table.records)
        records.push_back(ring.Record(record.slot, mode));
    freeSlot = (table.archFirst + table.archCount) % kArchSlots;
    return records;
}

} // namespace

HarvestIdentity ReadIdentityForHarvest(SerialLine &line)
{
    HarvestIdentity identity;
    const auto ask = [&line, &identity](std::uint8_t command) {
        ExchangeResult result = Exchange(line, command, WakeRequest{});
        if (!result.ok && identity.error.isEmpty())
            identity.error = ExchangeText(result);
        return result;
    };
    ExchangeResult serial = ask(CMD_SN_RD);
    if (!serial.ok)
        return identity;
    identity.serial = serial.answer.Uword();
    ExchangeResult version = ask(CMD_INFO_RD);
    ExchangeResult comment = ask(CMD_COMMENT_RD);
    ExchangeResult clock = ask(CMD_CLOCK_RD);
    if (!version.ok || !comment.ok || !clock.ok)
        return identity;
    identity.version = TextFromAnswer(version.answer);
    identity.comment = TextFromAnswer(comment.answer);
    identity.clock = DecodeClock(clock.answer.data).value_or(QDateTime());
    identity.ok = true;
    return identity;
}

RingRead ReadRingSinceMark(SerialLine &line, int loop, const ArchHeader &header,
                           const std::optional<RingMark> &mark, const QDateTime &clock,
                           const RingReadControl &control)
{
    RingRead read;
    LoopHarvest &harvest = read.harvest;
    harvest.loop = loop;
    const int mode = EffectiveMode(loop, header);
    Plan plan = PlanRead(header, mark, clock);
    RingBlocks ring(line, loop, control);
    harvest.mark = mark.value_or(RingMark{});
    harvest.mark.header = header;
    const auto failed = [&read, &ring] {
        read.end = ring.End();
        return read;
    };
    if (plan == Plan::Newer) {
        int freeSlot = mark->freeSlot;
        std::optional<std::vector<StoredRecord>> newer = NewerRecords(ring, *mark, mode, freeSlot);
        if (ring.Failed())
            return failed();
        if (newer) {
            harvest.records = std::move(*newer);
            harvest.mark.freeSlot = freeSlot;
        } else {
            plan = Plan::Whole;
        }
    }
    if (plan == Plan::Whole) {
        harvest.mark.freeSlot = header.startIndex;
        harvest.mark.newest.reset();
        harvest.records = WholeRing(ring, loop, header, mode, harvest.mark.freeSlot);
        if (ring.Failed())
            return failed();
    }
    if (!harvest.records.empty())
        harvest.mark.newest = harvest.records.back();
    read.report = {ring.Count(), plan == Plan::Whole, static_cast<int>(harvest.records.size())};
    return read;
}

namespace {

// One loop: its header, then the blocks the plan needs, then its settings archive where the ring moved.
bool ReadLoop(SerialLine &line, ArchiveStorage &store, const ControllerPlace &place, const QDateTime &clock,
              const HarvestPace &pace, LoopHarvest &harvest, LoopHarvestReport &report, QString &error,
              QStringList &notes)
{
    const int loop = harvest.loop;
    if (pace.betweenBlocks)
        pace.betweenBlocks();
    const MarkLookup stored = store.Mark(place, loop);
    if (!stored.ok) {
        error = store.Error();
        return false;
    }
    if (!stored.rejected.isEmpty())
        notes.append(stored.rejected);
    ArchHeader header;
    if (const TransferResult read = ReadArchHeader(line, loop, header); !read.ok) {
        error = read.text;
        return false;
    }
    const RingReadControl control{[&pace] {
                                      if (pace.betweenBlocks)
                                          pace.betweenBlocks();
                                      return pace.stop.load();
                                  },
                                  {}};
    RingRead ring = ReadRingSinceMark(line, loop, header, stored.mark, clock, control);
    if (!ring.Ok()) {
        error = ArchiveReadFailureText(ring.end);
        return false;
    }
    harvest = std::move(ring.harvest);
    report = ring.report;
    if (!report.whole && harvest.records.empty())
        return true; // the ring did not move: neither did its settings
    SettingsArchive settings;
    if (const TransferResult read = ReadSettingsArchive(line, loop, settings); !read.ok) {
        error = read.text;
        return false;
    }
    harvest.settings = settings;
    return true;
}

QString LoopReportText(int loop, const LoopHarvestReport &report)
{
    return QStringLiteral("контур %1: %2 записей, %3 блоков%4")
        .arg(loop + 1)
        .arg(report.records)
        .arg(report.blocks)
        .arg(report.whole ? QStringLiteral(" (весь архив)") : QString());
}

} // namespace

HarvestRead ReadNewRecords(SerialLine &line, ArchiveStorage &store, const HarvestPace &pace,
                           const QString &lineName)
{
    HarvestRead read;
    const HarvestIdentity identity = ReadIdentityForHarvest(line);
    if (!identity.ok) {
        read.error = identity.error;
        return read;
    }
    const ControllerPlace place{identity.serial, lineName, line.Address()};
    if (!store.ClaimUnplaced(place)) {
        read.error = store.Error();
        return read;
    }
    read.harvest.serial = place.serial;
    read.harvest.line = place.line;
    read.harvest.address = place.address;
    read.harvest.version = identity.version;
    read.harvest.comment = identity.comment;
    for (int loop = 0; loop < static_cast<int>(read.loops.size()); ++loop) {
        LoopHarvest harvest;
        harvest.loop = loop;
        QString error;
        if (!ReadLoop(line, store, place, identity.clock, pace, harvest,
                      read.loops[static_cast<std::size_t>(loop)], error, read.notes)) {
            read.error = QStringLiteral("Контур %1: %2").arg(loop + 1).arg(error);
            return read;
        }
        read.harvest.loops.push_back(std::move(harvest));
    }
    read.ok = true;
    return read;
}

QString ControllerPlaceText(const ControllerPlace &place)
{
    QStringList parts;
    if (!place.line.isEmpty())
        parts << QStringLiteral("линия «%1»").arg(place.line);
    if (place.address != 0)
        parts << QStringLiteral("адрес %1").arg(place.address);
    return parts.isEmpty() ? QStringLiteral("без линии") : parts.join(QStringLiteral(", "));
}

namespace {

// The sentence that names the other places of the harvested serial number; empty when there are none.
QString SharedSerialText(ArchiveStorage &store, const ControllerHarvest &harvest)
{
    QStringList others;
    for (const ControllerPlace &other : store.Places(harvest.serial))
        if (other != harvest.Place())
            others << ControllerPlaceText(other);
    if (others.isEmpty())
        return {};
    return QStringLiteral("; тот же номер %1 у регулятора: %2: их записи хранятся раздельно")
        .arg(harvest.serial)
        .arg(others.join(QStringLiteral("; ")));
}

} // namespace

HarvestOutcome HarvestController(SerialLine &line, ArchiveStorage &store, const HarvestPace &pace,
                                 const QString &lineName)
{
    HarvestOutcome outcome;
    const HarvestRead read = ReadNewRecords(line, store, pace, lineName);
    outcome.serial = read.harvest.serial;
    outcome.notes = read.notes;
    if (!read.ok) {
        outcome.text = read.error;
        return outcome;
    }
    outcome.added = store.Save(read.harvest);
    if (outcome.added < 0) {
        outcome.text = store.Error();
        outcome.storeFailed = true;
        return outcome;
    }
    QStringList loops;
    for (int loop = 0; loop < static_cast<int>(read.loops.size()); ++loop)
        loops.append(LoopReportText(loop, read.loops[static_cast<std::size_t>(loop)]));
    outcome.ok = true;
    outcome.text = QStringLiteral("регулятор %1: новых записей %2; %3%4")
                       .arg(read.harvest.serial)
                       .arg(outcome.added)
                       .arg(loops.join(QStringLiteral("; ")), SharedSerialText(store, read.harvest));
    return outcome;
}
