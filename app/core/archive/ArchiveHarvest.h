// The harvest: what is new in a controller's data archives, read from the open line into the store.
// The store's ring marks say where each ring stood; the header and the controller's clock say whether
// anything can have been recorded since; only the blocks that hold new records are asked for. A ring
// that was cleared or has wrapped past the mark, or a clock set back, is read whole; records the store
// holds already are not added twice.
#pragma once

#include "ArchiveReader.h"
#include "ArchiveStorage.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <functional>
#include <optional>

class SerialLine;

// How one loop's ring was read.
struct LoopHarvestReport {
    int blocks = 0;        // data ring blocks asked for
    bool whole = false;    // the ring was read whole
    int records = 0;       // records read that the mark did not cover
};

// The controller's identity and clock, as the harvest keys and plans by them.
struct HarvestIdentity {
    bool ok = false;
    QString error; // what failed, when !ok
    std::uint16_t serial = 0;
    QString version;
    QString comment;
    QDateTime clock;
};
HarvestIdentity ReadIdentityForHarvest(SerialLine &line);

struct RingRead {
    ArchiveReadEnd end; // how the read ended (ArchiveReadFailureText tells a failure)
    LoopHarvest harvest; // the records the mark did not cover and the mark after them; no settings archive
    LoopHarvestReport report;

    bool Ok() const { return end.how == ArchiveReadEnd::How::Done; }
};

// The blocks of a loop's ring that the store's mark does not cover, after its header was read: none
// when nothing can have been recorded since, the records from the mark on, or the ring whole when the
// mark is missing or no longer holds. The one rule of which blocks are new, for the harvest and the
// window's read alike.
RingRead ReadRingSinceMark(SerialLine &line, int loop, const ArchHeader &header,
                           const std::optional<RingMark> &mark, const QDateTime &clock,
                           const RingReadControl &control);

struct HarvestRead {
    bool ok = false;
    QString error; // what failed, when !ok
    QStringList notes; // marks of the store that were not taken (those rings were read whole)
    ControllerHarvest harvest;
    std::array<LoopHarvestReport, 3> loops{};
};

// How a harvest shares its line: stop is looked at before each block (a stopped read is !ok), and
// betweenBlocks, where set, runs there first (the site agent polls its controllers in these gaps; it
// must leave the line's address as it found it).
struct HarvestPace {
    const std::atomic<bool> &stop;
    std::function<void()> betweenBlocks;
    HarvestPace(const std::atomic<bool> &stopFlag, std::function<void()> between = {})
        : stop(stopFlag), betweenBlocks(std::move(between))
    {
    }
};

// Reads the new records of the three loops of the controller on the line (at the line's address),
// with its identity and, where the ring moved, its settings archives. The store knows the controller
// by its serial number, the site's name of the line (empty: none) and the line's address. Nothing is
// written, but for the line given to what the store held of the serial number without one
// (ClaimUnplaced): store.Save adds the harvest in one transaction.
HarvestRead ReadNewRecords(SerialLine &line, ArchiveStorage &store, const HarvestPace &pace,
                           const QString &lineName = {});

// Reads and saves; the text says per loop what was read, or what failed.
struct HarvestOutcome {
    bool ok = false;
    QString text;
    QStringList notes; // as HarvestRead's, said before the text
    std::uint16_t serial = 0;
    int added = 0;             // records new to the store
    bool storeFailed = false;  // the store refused what was read (a full disk, say): nothing was added
};
// The text also names the other places at which the store holds a controller of the same serial
// number: their records stay apart.
HarvestOutcome HarvestController(SerialLine &line, ArchiveStorage &store, const HarvestPace &pace,
                                 const QString &lineName = {});
// A place as the messages name it: "линия «Line 1», адрес 2".
QString ControllerPlaceText(const ControllerPlace &place);
