// harvest and history: the store of a site's archives, filled from the lines and read out as the
// archive export writes it.
#include "SiteCommands.h"

#include "ArchiveExport.h"
#include "ArchiveHarvest.h"
#include "Archive.h"
#include "ComData.h"
#include "Console.h"
#include "SiteLink.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <limits>
#include <memory>

int HarvestLine(SerialLine &serialLine, const SiteLine &line, ArchiveStorage &store,
                const std::function<void()> &betweenBlocks)
{
    bool allHarvested = true;
    bool storeFailed = false;
    for (const int address : line.addresses) {
        if (StopRequested())
            break;
        AddressController(serialLine, address);
        const auto gap = [&] {
            betweenBlocks();
            AddressController(serialLine, address);
        };
        const HarvestOutcome outcome = HarvestController(
            serialLine, store, HarvestPace(StopRequested(), betweenBlocks ? std::function<void()>(gap) : nullptr),
            line.name);
        for (const QString &note : outcome.notes)
            PrintMessage(note);
        PrintMessage(QStringLiteral("Линия «%1», адрес %2: %3").arg(line.name).arg(address).arg(outcome.text));
        allHarvested = allHarvested && outcome.ok;
        storeFailed = storeFailed || outcome.storeFailed;
    }
    if (storeFailed)
        return kExitFile;
    return allHarvested ? kExitOk : kExitTransfer;
}

std::optional<CentrePush> CentreOf(const CliRequest &request, const SiteIdentity &site)
{
    const QString url = request.push.isEmpty() ? site.pushUrl : request.push;
    if (url.isEmpty())
        return std::nullopt;
    return CentrePush{QUrl(url), site.name};
}

namespace {

// Each line in a process of its own (the serial library holds one port per process), all at once: a
// site's harvest takes about as long as its longest line. A stop request is passed on to them.
int HarvestSideBySide(const CliRequest &request, const std::vector<SiteLine> &lines)
{
    std::vector<std::unique_ptr<QProcess>> workers;
    for (const SiteLine &line : lines) {
        auto &worker = workers.emplace_back(std::make_unique<QProcess>());
        worker->setProcessChannelMode(QProcess::ForwardedChannels);
        worker->start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("harvest"), QStringLiteral("--site"), request.site, QStringLiteral("--store"),
                       request.store, QStringLiteral("--line"), line.name});
    }
    bool stopPassedOn = false;
    std::vector<int> codes;
    for (const auto &worker : workers) {
        while (!worker->waitForFinished(100) && worker->state() != QProcess::NotRunning)
            if (StopRequested() && !stopPassedOn) {
                for (const auto &other : workers)
                    other->terminate();
                stopPassedOn = true;
            }
        codes.push_back(worker->exitStatus() == QProcess::NormalExit && worker->error() != QProcess::FailedToStart
                            ? worker->exitCode()
                            : kExitTransfer);
    }
    if (std::all_of(codes.begin(), codes.end(), [](int code) { return code == kExitPort; }))
        return kExitPort;
    if (std::find(codes.begin(), codes.end(), kExitFile) != codes.end())
        return kExitFile;
    return std::all_of(codes.begin(), codes.end(), [](int code) { return code == kExitOk; }) ? kExitOk : kExitTransfer;
}

// The lines' new records into the store: several side by side, one in this process.
int HarvestLines(SerialLine &serialLine, const CliRequest &request, const std::vector<SiteLine> &lines,
                 ArchiveStorage &store)
{
    if (lines.size() > 1)
        return HarvestSideBySide(request, lines);
    const SiteLine &line = lines.front();
    QString failure;
    if (StopRequested() || !OpenSiteLine(serialLine, line, failure)) {
        if (!StopRequested())
            PrintMessage(QStringLiteral("Линия «%1»: порт не открыт %2").arg(line.name, failure));
        return kExitPort;
    }
    const int harvested = HarvestLine(serialLine, line, store);
    CloseSiteLine(serialLine);
    return harvested;
}

} // namespace

std::unique_ptr<ArchiveStorage> OpenStoreForHarvest(const QString &store, const QString &siteName, bool readThrough)
{
    // A fleet's store tells its sites apart by name: a harvest without one would mix them.
    if (IsDatabaseUri(store) && siteName.isEmpty()) {
        PrintMessage(QStringLiteral("Хранилище %1 общее для многих площадок: укажите имя площадки в файле "
                                    "площадки ([Site] Name=)")
                         .arg(StorageName(store)));
        return nullptr;
    }
    OpenedStorage opened = OpenArchiveStorage(store, StoreAccess::ReadWrite, siteName);
    // A damaged store is said before any line is asked: what a harvest adds to it may not be found again.
    if (opened.store && (!readThrough || opened.store->Verify()))
        return std::move(opened.store);
    PrintMessage(opened.store ? opened.store->Error() : opened.error);
    return nullptr;
}

int RunHarvest(SerialLine &serialLine, const CliRequest &request)
{
    const SiteFileResult site = ReadSiteFile(request.site);
    if (!site.error.isEmpty()) {
        PrintMessage(site.error);
        return kExitFile;
    }
    std::vector<SiteLine> lines;
    for (const SiteLine &line : site.lines)
        if (request.line.isEmpty() || line.name.compare(request.line, Qt::CaseInsensitive) == 0)
            lines.push_back(line);
    if (lines.empty()) {
        PrintMessage(QStringLiteral("Линии «%1» нет в файле площадки").arg(request.line));
        return kExitFile;
    }
    const std::unique_ptr<ArchiveStorage> store = OpenStoreForHarvest(request.store, site.site.name);
    if (!store)
        return kExitFile;
    // Ctrl+C or SIGTERM ends the read between two blocks; what is not saved whole is not saved.
    StopOnSignals();
    const int harvested = HarvestLines(serialLine, request, lines, *store);
    if (!request.line.isEmpty() || StopRequested())
        return harvested; // a line alone (a side-by-side harvest's worker): the whole site's harvest pushes
    // What the store holds and the centre has not confirmed goes now, this harvest's records and those
    // of harvests whose push failed, whether or not every line answered.
    const std::optional<CentrePush> push = CentreOf(request, site.site);
    if (!push)
        return harvested;
    const CentrePushOutcome pushed = PushToCentre(*store, *push, std::nullopt);
    PrintMessage(pushed.ok ? QStringLiteral("Центр %1: передано записей: %2").arg(CentreName(push->centre)).arg(pushed.sent)
                           : pushed.error);
    return harvested != kExitOk || pushed.ok ? harvested : kExitCentre;
}

namespace {

// The controller of the serial number that --line and --address leave; nothing (said why) when they
// leave several. With none left, the serial number alone: its records are none.
std::optional<ControllerPlace> HistoryPlace(ArchiveStorage &store, const CliRequest &request)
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
bool HistoryArchive(ArchiveStorage &store, const CliRequest &request, const ControllerPlace &place,
                    LoopArchive &archive)
{
    const PackedTime from = request.from ? PackTime(*request.from) : 0;
    const PackedTime to = request.to ? PackTime(*request.to) : std::numeric_limits<PackedTime>::max();
    std::optional<std::vector<StoredRecord>> read = store.Records(place, request.loop, from, to);
    if (!read) {
        PrintMessage(store.Error());
        return false;
    }
    std::vector<StoredRecord> records = std::move(*read);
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
    const MarkLookup mark = store.Mark(place, request.loop);
    const std::optional<SettingsArchive> settings = store.Settings(place, request.loop, to);
    if (!mark.ok || !settings) {
        PrintMessage(store.Error());
        return false;
    }
    if (!mark.rejected.isEmpty())
        PrintMessage(mark.rejected);
    table.header = archive.header = mark.mark.value_or(RingMark{}).header;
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
    archive.settings = *settings;
    return true;
}

} // namespace

int RunHistory(const CliRequest &request)
{
    if (!StorageExists(request.store)) {
        PrintMessage(QStringLiteral("Хранилища нет в папке %1").arg(QDir::toNativeSeparators(request.store)));
        return kExitFile;
    }
    const OpenedStorage opened = OpenArchiveStorage(request.store, StoreAccess::ReadOnly, request.site);
    ArchiveStorage *const store = opened.store.get();
    // A damaged store would give part of its records, or wrong ones: it is read through first.
    if (!store || !store->Verify()) {
        PrintMessage(store ? store->Error() : opened.error);
        return kExitFile;
    }
    // In a fleet's store without --site: the one site that knows the serial number.
    const auto serial = static_cast<std::uint16_t>(request.serial);
    if (QString refusal; request.site.isEmpty() && !ChooseSiteOf(*store, serial, refusal)) {
        PrintMessage(store->Error().isEmpty() ? refusal + QStringLiteral(": укажите --site ИМЯ") : refusal);
        return kExitFile;
    }
    const std::optional<ControllerPlace> place = HistoryPlace(*store, request);
    if (!place)
        return kExitFile;
    ControllerImage image;
    image.general.serialNumber = place->serial;
    const std::optional<StoredIdentity> identity = store->Identity(*place);
    if (!store->Error().isEmpty()) {
        PrintMessage(store->Error());
        return kExitFile;
    }
    if (identity) {
        image.general.version = identity->version;
        image.general.comment = identity->comment;
    }
    LoopArchive &archive = image.archives[static_cast<std::size_t>(request.loop)];
    if (!HistoryArchive(*store, request, *place, archive))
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
