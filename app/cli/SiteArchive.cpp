// harvest and history: the store of a site's archives, filled from the lines and read out as the
// archive export writes it.
#include "SiteCommands.h"

#include "ArchiveExport.h"
#include "ArchiveHarvest.h"
#include "Archive.h"
#include "ComData.h"
#include "Console.h"
#include "SiteLink.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <limits>

bool HarvestLine(SerialLine &serialLine, const SiteLine &line, ArchiveStore &store)
{
    bool allHarvested = true;
    for (const int address : line.addresses) {
        if (StopRequested())
            break;
        AddressController(serialLine, address);
        const HarvestOutcome outcome = HarvestController(serialLine, store, StopRequested(), line.name);
        PrintMessage(QStringLiteral("Линия «%1», адрес %2: %3").arg(line.name).arg(address).arg(outcome.text));
        allHarvested = allHarvested && outcome.ok;
    }
    return allHarvested;
}

int RunHarvest(SerialLine &serialLine, const CliRequest &request)
{
    const SiteFileResult site = ReadSiteFile(request.site);
    if (!site.error.isEmpty()) {
        PrintMessage(site.error);
        return kExitFile;
    }
    ArchiveStore store;
    if (!store.Open(request.store)) {
        PrintMessage(store.Error());
        return kExitFile;
    }
    // Ctrl+C or SIGTERM ends the read between two blocks; what is not saved whole is not saved.
    StopOnSignals();
    int linesOpened = 0;
    bool failed = false;
    for (const SiteLine &line : site.lines) {
        QString failure;
        if (StopRequested() || !OpenSiteLine(serialLine, line, failure)) {
            if (!StopRequested())
                PrintMessage(QStringLiteral("Линия «%1»: порт не открыт %2").arg(line.name, failure));
            failed = true;
            continue;
        }
        ++linesOpened;
        failed = !HarvestLine(serialLine, line, store) || failed;
        CloseSiteLine(serialLine);
    }
    if (linesOpened == 0)
        return kExitPort;
    return failed ? kExitTransfer : kExitOk;
}

namespace {

// The controller of the serial number that --line and --address leave; nothing (said why) when they
// leave several. With none left, the serial number alone: its records are none.
std::optional<ControllerPlace> HistoryPlace(ArchiveStore &store, const CliRequest &request)
{
    const auto serial = static_cast<std::uint16_t>(request.serial);
    std::vector<ControllerPlace> places;
    for (const ControllerPlace &place : store.Places(serial))
        if ((request.line.isEmpty() || place.line == request.line) &&
            (!request.addressGiven || place.address == request.address))
            places.push_back(place);
    if (places.empty())
        return ControllerPlace{serial, request.line, request.address};
    if (places.size() == 1)
        return places.front();
    QStringList where;
    for (const ControllerPlace &place : places)
        where << ControllerPlaceText(place);
    PrintMessage(
        QStringLiteral("В хранилище несколько регуляторов с номером %1 (%2): укажите --line и --address")
            .arg(request.serial)
            .arg(where.join(QStringLiteral("; "))));
    return std::nullopt;
}

// The stretch of records as the archive table of a read holds them: the heading's header is the one of
// the last harvest, the mode the newest record's.
bool HistoryArchive(ArchiveStore &store, const CliRequest &request, const ControllerPlace &place,
                    LoopArchive &archive)
{
    const PackedTime from = request.from ? PackTime(*request.from) : 0;
    const PackedTime to = request.to ? PackTime(*request.to) : std::numeric_limits<PackedTime>::max();
    std::vector<StoredRecord> records = store.Records(place, request.loop, from, to);
    if (records.empty()) {
        PrintMessage(QStringLiteral("В хранилище нет записей регулятора %1, контура %2 за этот период")
                         .arg(request.serial)
                         .arg(request.loop + 1));
        return false;
    }
    if (records.size() > static_cast<std::size_t>(kMaxDataArchiveRecords)) {
        PrintMessage(
            QStringLiteral(
                "Записей за период %1, а лист книги вмещает %2: укажите период короче (--from, --to)")
                .arg(records.size())
                .arg(kMaxDataArchiveRecords));
        return false;
    }
    ArchTable &table = archive.table;
    table.header = archive.header = store.Mark(place, request.loop).value_or(RingMark{}).header;
    table.mode = records.back().mode;
    // The ring's own count: the export counts the records themselves, which may be more.
    table.archCount = static_cast<std::uint16_t>(
        std::min<std::size_t>(records.size(), std::numeric_limits<std::uint16_t>::max()));
    table.archFirst = static_cast<std::uint16_t>(records.front().slot);
    const QDateTime now = CurrentClock();
    table.records.reserve(records.size());
    for (const StoredRecord &record : records)
        table.records.push_back(DecodeStoredRecord(record, now));
    std::vector<StoredRecord>().swap(records); // the decoded copy is all the export needs
    table.archStartTime = table.records.front().time;
    archive.settings = store.Settings(place, request.loop, to);
    return true;
}

} // namespace

int RunHistory(const CliRequest &request)
{
    if (!QFileInfo::exists(ArchiveStore::DatabasePath(request.store))) {
        PrintMessage(QStringLiteral("Хранилища нет в папке %1").arg(QDir::toNativeSeparators(request.store)));
        return kExitFile;
    }
    ArchiveStore store;
    if (!store.Open(request.store)) {
        PrintMessage(store.Error());
        return kExitFile;
    }
    const std::optional<ControllerPlace> place = HistoryPlace(store, request);
    if (!place)
        return kExitFile;
    ControllerImage image;
    image.general.serialNumber = place->serial;
    if (const std::optional<StoredIdentity> identity = store.Identity(*place)) {
        image.general.version = identity->version;
        image.general.comment = identity->comment;
    }
    LoopArchive &archive = image.archives[static_cast<std::size_t>(request.loop)];
    if (!HistoryArchive(store, request, *place, archive))
        return kExitFile;
    PrintMessage(QStringLiteral("Записей за период: %1").arg(archive.table.records.size()));

    RemoveStagedFilesOnInterrupt();
    const QFileInfo out(request.outFile);
    const QString baseName = out.suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0
                                 ? out.completeBaseName()
                                 : out.fileName();
    const ExportOutcome outcome = ExportDataArchiveAs(request.loop, image, out.absolutePath(), baseName);
    if (outcome.ok) {
        PrintResult(QDir::toNativeSeparators(outcome.path));
        PrintResult(QDir::toNativeSeparators(outcome.csvPath));
    }
    if (const QString message = ExportMessageText(outcome); !message.isEmpty()) {
        PrintMessage(message);
        return kExitFile;
    }
    return kExitOk;
}
