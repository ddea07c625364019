#include "CliCommands.h"

#include "Archive.h"
#include "ArchiveExport.h"
#include "ArchiveReader.h"
#include "ComData.h"
#include "Console.h"
#include "ExportFiles.h"
#include "FaultExit.h"
#include "GeneralParams.h"
#include "IniFile.h"
#include "LineScan.h"
#include "LoopState.h"
#include "MonitorOutput.h"
#include "PortNames.h"
#include "Profile.h"
#include "ProfileComparison.h"
#include "ProgramPorts.h"
#include "SerialLine.h"
#include "SettingsArchive.h"
#include "SettingsKeys.h"
#include "SettingsPath.h"
#include "SiteCommands.h"
#include "SiteLink.h"
#include "StagedFiles.h"
#include "Wake.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <functional>
#include <vector>

namespace {

QString Shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString LoopName(int loop)
{
    return QStringLiteral("Контур %1").arg(loop + 1);
}

// --link-delay, else the one the window keeps for a menu port, else none.
int LinkDelayOf(const CliRequest &request)
{
    if (request.linkDelayMs)
        return *request.linkDelayMs;
    const int number = MenuPortNumber(request.port);
    return number != 0 ? PortLinkDelay(ProgramSettings(), number) : 0;
}

// The open line for the length of a command.
class OpenLine {
  public:
    OpenLine(SerialLine &line, const CliRequest &request) : line_(line)
    {
        const QString device = PortDevicePath(request.port);
        line_.SetAddress(request.address);
        line_.SetLinkDelay(LinkDelayOf(request));
        open_ = line_.OpenDevice(device, request.baud);
        if (open_)
            return;
        PrintMessage(QStringLiteral("Порт %1 не открыт.").arg(device)); // a port name, not a path
        if (const QString reason = line_.FailureReason(); !reason.isEmpty())
            PrintMessage(reason);
    }
    ~OpenLine()
    {
        if (open_)
            line_.Close();
    }
    OpenLine(const OpenLine &) = delete;
    OpenLine &operator=(const OpenLine &) = delete;

    bool IsOpen() const { return open_; }

  private:
    SerialLine &line_;
    bool open_ = false;
};

// A command of state or scan failed: for Prometheus the failure is recorded as "heatpilot_up 0". The
// code passes on.
int ReportFailed(const CliRequest &request, int code)
{
    if (request.format == OutputFormat::Prometheus)
        PrintResult(UpPrometheus(false).chopped(1));
    return code;
}

// Lines that each end in a line break, as the formats give them, on standard output.
void PrintLines(const QString &lines)
{
    if (!lines.isEmpty())
        PrintResult(lines.endsWith(QLatin1Char('\n')) ? lines.chopped(1) : lines);
}

using Step = TransferStep;

// How a run of steps went: how many failed, and the fault of the first that failed.
struct StepsRun {
    int failed = 0;
    ExchangeFault firstFault = ExchangeFault::None;

    bool Ok() const { return failed == 0; }
    int ExitCode() const { return Ok() ? kExitOk : FailedTransferExit(firstFault); }
};

// Runs the steps in order, printing "name: outcome" for each; a failure ends the run only where
// stopAtFailure says so.
StepsRun RunSteps(const std::vector<Step> &steps, bool stopAtFailure)
{
    StepsRun run;
    for (const Step &step : steps) {
        const TransferResult result = step.run();
        PrintMessage(QStringLiteral("%1: %2").arg(step.name, result.text));
        if (!result.ok) {
            if (run.Ok())
                run.firstFault = result.code;
            ++run.failed;
            if (stopAtFailure)
                break;
        }
    }
    return run;
}

// --- read-profile ---

// A file that is there and holds something must be a profile: read-profile never merges the
// controller's data into some other file.
bool MayBecomeProfile(const QString &path)
{
    const QFileInfo file(path);
    if (file.exists() && file.size() > 0) {
        GeneralData general;
        std::array<LoopRecord, kLoopCount> loops{};
        QString error;
        if (!LoadProfile(path, general, loops, error)) {
            PrintMessage(error);
            return false;
        }
    }
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir() || !folder.isWritable()) {
        PrintMessage(QStringLiteral("Папка недоступна для записи: %1").arg(Shown(folder.filePath())));
        return false;
    }
    return true;
}

int ReadProfile(SerialLine &line, const CliRequest &request)
{
    if (!MayBecomeProfile(request.file))
        return kExitFile;
    const OpenLine open(line, request);
    if (!open.IsOpen())
        return kExitPort;

    SiteSettings site;
    const std::vector<Step> steps = ProfileReadSteps(line, site);
    // A profile with some parts unread would later write defaults into a controller: all or nothing.
    if (const StepsRun run = RunSteps(steps, true); !run.Ok()) {
        PrintMessage(QStringLiteral("Профиль не сохранен: %1").arg(Shown(request.file)));
        return run.ExitCode();
    }
    QString error;
    if (!SaveProfile(request.file, site.general, site.loops, error)) {
        PrintMessage(error);
        return kExitFile;
    }
    PrintMessage(QStringLiteral("Профиль сохранен: %1").arg(Shown(request.file)));
    return kExitOk;
}

// --- write-profile ---

// The loops to write: those asked for that the profile holds. A loop the profile lacks would be sent
// with the defaults, so it is left out, and asking for it by name is an error. Nothing when an asked
// loop is missing.
std::optional<std::vector<int>> LoopsToWrite(const CliRequest &request, const ProfileContents &held)
{
    std::vector<int> loops;
    for (int loop = 0; loop < kLoopCount; ++loop) {
        if (!request.loops[static_cast<std::size_t>(loop)])
            continue;
        if (held.HasLoop(loop)) {
            loops.push_back(loop);
            continue;
        }
        PrintMessage(QStringLiteral("%1: нет в профиле %2").arg(LoopName(loop), Shown(request.file)));
        if (request.loopsGiven)
            return std::nullopt;
    }
    return loops;
}

// The corrections and scales the profile holds; the others stay as the controller has them.
TransferResult WriteHeldCorrections(SerialLine &line, const GeneralData &general, const ProfileContents &held)
{
    const bool thermo = held.HasGeneral(QLatin1String(kThermoCorrKeyBase));
    const bool flows = held.HasGeneral(QLatin1String(kFlowScaleKeyBase));
    if (thermo && flows)
        return WriteAllCorrections(line, general);
    return thermo ? WriteThermoCorrections(line, general) : WriteFlowScales(line, general);
}

// The sections of a loop the profile holds. Curve and schedule travel together: where the profile holds
// one of them, the other is first read from the controller so that it goes back unchanged.
TransferResult WriteHeldLoop(SerialLine &line, const LoopRecord &profile, int loop,
                             const ProfileContents &held)
{
    const bool params = held.HasLoopSection(loop, kLoopParamsKind);
    const bool curve = held.HasLoopSection(loop, kLoopCurveKind);
    const bool schedule = held.HasLoopSection(loop, kLoopScheduleKind);
    if (params && curve && schedule)
        return WriteLoop(line, profile, loop);
    if (params) {
        if (const TransferResult written = WriteLoopParams(line, profile.params, loop);
            !written.ok || !(curve || schedule))
            return written;
    }
    LoopRecord merged = profile;
    if (!(curve && schedule)) {
        if (const TransferResult read = ReadCurveAndSchedule(line, merged, loop); !read.ok)
            return read;
        if (curve)
            merged.backWater = profile.backWater;
        if (schedule)
            merged.schedule = profile.schedule;
    }
    return WriteCurveAndSchedule(line, merged, loop);
}

// The groups write-profile sends: the general ones asked for and held, and the held sections of the
// loops to write.
std::vector<GroupId> GroupsToWrite(const CliRequest &request, const ProfileContents &held,
                                   const std::vector<int> &loops)
{
    std::vector<GroupId> groups;
    if (request.general && held.HasGeneral(QLatin1String(kHolidayKeyBase)))
        groups.push_back({ImageGroup::Holidays});
    if (request.general && (held.HasGeneral(QLatin1String(kThermoCorrKeyBase)) ||
                            held.HasGeneral(QLatin1String(kFlowScaleKeyBase))))
        groups.push_back({ImageGroup::Corrections});
    for (const int loop : loops)
        for (const GroupId id : LoopGroups(loop))
            groups.push_back(id);
    return groups;
}

int WriteProfile(SerialLine &line, const CliRequest &request)
{
    // A section cut short is refused here, before the line is opened: nothing is sent.
    ControllerImage image;
    ProfileContents held;
    QString error;
    if (!LoadProfile(request.file, image.general, image.loops, error, &held)) {
        PrintMessage(error);
        return kExitFile;
    }
    const std::optional<std::vector<int>> loops = LoopsToWrite(request, held);
    if (!loops)
        return kExitFile;

    // Serial number, network address, password and clock belong to each controller: never written.
    // Only what the profile holds is sent: a key it lacks would reach the controller as a default.
    const std::vector<GroupId> groups = GroupsToWrite(request, held, *loops);
    std::vector<Step> steps;
    if (Contains(groups, {ImageGroup::Holidays}))
        steps.push_back(
            {QStringLiteral("Праздничные дни"), [&] { return WriteHolidays(line, image.general); }});
    if (Contains(groups, {ImageGroup::Corrections}))
        steps.push_back({QStringLiteral("Корректировки"),
                         [&] { return WriteHeldCorrections(line, image.general, held); }});
    for (const int loop : *loops)
        steps.push_back({LoopName(loop), [&, loop] {
                             return WriteHeldLoop(line, image.loops[static_cast<std::size_t>(loop)], loop,
                                                  held);
                         }});
    if (steps.empty()) {
        PrintMessage(QStringLiteral("В профиле нет данных для записи: %1").arg(Shown(request.file)));
        return kExitFile;
    }
    // A hand-edited value that no editor would accept never reaches the controller.
    if (const QStringList outOfRange = ProfileValuesOutOfRange(request.file, groups);
        !outOfRange.isEmpty()) {
        for (const QString &line : outOfRange)
            PrintMessage(line);
        PrintMessage(QStringLiteral("Профиль не записан: значения вне допустимого диапазона: %1")
                         .arg(Shown(request.file)));
        return kExitFile;
    }

    const OpenLine open(line, request);
    if (!open.IsOpen())
        return kExitPort;
    // Every step is tried: a failed one is reported and the others still reach the controller.
    if (const StepsRun run = RunSteps(steps, false); !run.Ok()) {
        const QLocale locale;
        PrintMessage(QStringLiteral("Не выполнено шагов: %1 из %2")
                         .arg(locale.toString(run.failed), locale.toString(static_cast<int>(steps.size()))));
        return run.ExitCode();
    }
    PrintMessage(QStringLiteral("Профиль записан в регулятор"));
    return kExitOk;
}

// --- diff-profile ---

int DiffProfile(SerialLine &line, const CliRequest &request)
{
    // The profile is read first: a file that is no profile, or one cut short, never opens the line.
    SiteSettings profile;
    ProfileContents held;
    QString error;
    if (!LoadProfile(request.file, profile.general, profile.loops, error, &held)) {
        PrintMessage(error);
        return kExitFile;
    }
    const OpenLine open(line, request);
    if (!open.IsOpen())
        return kExitPort;
    SiteSettings controller;
    if (const StepsRun run = RunSteps(ProfileReadSteps(line, controller, &held), true); !run.Ok())
        return run.ExitCode();

    const std::vector<ProfileDifference> differences = CompareProfile(controller, profile, held);
    for (const ProfileDifference &row : differences)
        PrintResult(QStringLiteral("[%1] %2: %3 → %4")
                        .arg(row.section, row.caption, row.controllerText, row.profileText));
    if (differences.empty()) {
        PrintMessage(QStringLiteral("Профиль совпадает с регулятором"));
        return kExitOk;
    }
    PrintMessage(
        QStringLiteral("Отличий от регулятора: %1").arg(QLocale().toString(int(differences.size()))));
    return kExitDiffers;
}

// --- archive ---

// The ring read on the worker, as the window reads it; progress on the way.
ArchiveReadEnd ReadRing(SerialLine &line, int loop, LoopArchive &archive)
{
    ArchiveReader worker(line, loop, archive.image);
    int shownTenth = -1; // a line every ten per cent
    // No event loop runs here: the reports are handled on the worker's thread.
    QObject::connect(
        &worker, &ArchiveReader::Progress, &worker,
        [&shownTenth](int percent) {
            if (percent / 10 == shownTenth)
                return;
            shownTenth = percent / 10;
            PrintMessage(QStringLiteral("Чтение архива: %1%").arg(percent));
        },
        Qt::DirectConnection);
    worker.start();
    worker.wait();
    return worker.Result();
}

int ReadAndExportArchive(SerialLine &line, const CliRequest &request)
{
    const int loop = request.loop;
    const QString folder = request.outFolder.isEmpty() ? ExportFolder(ProgramSettings()) : request.outFolder;
    if (const FileOutcome made = MakeExportFolder(folder); !made) {
        PrintMessage(made.error);
        return kExitFile;
    }
    const OpenLine open(line, request);
    if (!open.IsOpen())
        return kExitPort;

    ControllerImage image;
    LoopArchive &archive = image.archives[static_cast<std::size_t>(loop)];
    // The identity names the files and heads the workbook.
    const std::vector<Step> steps{
        {QStringLiteral("Общие данные"), [&] { return TransferResult(ReadIdentity(line, image.general)); }},
        {QStringLiteral("Заголовок архива"), [&] { return ReadArchHeader(line, loop, archive.header); }},
    };
    if (const StepsRun run = RunSteps(steps, true); !run.Ok())
        return run.ExitCode();
    if (const TransferResult read = ReadSettingsArchive(line, loop, archive.settings); !read.ok) {
        PrintMessage(read.text);
        return FailedTransferExit(read.code);
    }
    if (const ArchiveReadEnd end = ReadRing(line, loop, archive); end.how != ArchiveReadEnd::How::Done) {
        PrintMessage(ArchiveReadFailureText(end));
        return end.how == ArchiveReadEnd::How::Failed ? FailedTransferExit(end.failure.code) : kExitTransfer;
    }
    archive.table = BuildArchiveTable(loop, archive.header, archive.image);
    if (!archive.table.headerValid) {
        PrintMessage(ArchHeaderInvalidText());
        return kExitTransfer;
    }
    PrintMessage(QStringLiteral("Записей в архиве: %1").arg(archive.table.archCount));

    // Ctrl+C while the files are written leaves neither their temporary files nor half the pair.
    RemoveStagedFilesOnInterrupt();
    const ExportOutcome outcome = ExportDataArchive(loop, image, folder, QDateTime::currentDateTime());
    if (outcome.ok) {
        PrintResult(Shown(outcome.path));
        PrintResult(Shown(outcome.csvPath));
    }
    if (const QString message = ExportMessageText(outcome); !message.isEmpty()) {
        PrintMessage(message);
        return kExitFile;
    }
    return kExitOk;
}

// --- state ---

// The state read, or why not: the loop's name and the outcome text, printed, and the exit code in
// failedExit.
std::optional<StateRead> ReadState(SerialLine &line, const CliRequest &request, LoopKind &kind, int &failedExit)
{
    const int loop = request.loop;
    // The rows depend on the kind of loop, which its parameters tell.
    LoopParams params;
    if (const TransferResult read = ReadLoopParams(line, params, loop); !read.ok) {
        PrintMessage(QStringLiteral("%1: %2").arg(LoopName(loop), read.text));
        failedExit = FailedTransferExit(read.code);
        return std::nullopt;
    }
    kind = LoopKindOf(loop, params);
    StateRead state = ReadLoopState(line, static_cast<std::uint8_t>(loop), kind);
    if (!state.ok || !state.values) {
        PrintMessage(QStringLiteral("%1: %2").arg(LoopName(loop), state.text));
        failedExit = state.ok ? kExitTransfer : FailedTransferExit(state.code);
        return std::nullopt;
    }
    return state;
}

int PrintState(SerialLine &line, const CliRequest &request)
{
    const OpenLine open(line, request);
    if (!open.IsOpen())
        return ReportFailed(request, kExitPort);
    const int loop = request.loop;
    LoopKind kind = kHeating;
    int failedExit = kExitTransfer;
    const std::optional<StateRead> state = ReadState(line, request, kind, failedExit);
    if (!state)
        return ReportFailed(request, failedExit);
    if (request.format != OutputFormat::Text) {
        const LoopStateReport report{request.address, loop + 1, kind, DecodeStateValues(*state->answer, kind)};
        PrintLines(request.format == OutputFormat::Json ? LoopStateJson(report)
                                                        : UpPrometheus(true) + LoopStatePrometheus(report));
        return kExitOk;
    }
    const StateTexts &captions = StateCaptions(kind);
    for (std::size_t row = 0; row < captions.size(); ++row)
        if (!captions[row].isEmpty())
            PrintResult(QStringLiteral("%1: %2").arg(captions[row], (*state->values)[row]));
    return kExitOk;
}

// --- scan ---

int ScanForControllers(SerialLine &line, const CliRequest &request)
{
    const OpenLine open(line, request);
    if (!open.IsOpen())
        return ReportFailed(request, kExitPort);
    // Ctrl+C or SIGTERM ends the search between two addresses.
    StopOnSignals();
    int shownTenth = -1; // a line every ten per cent, as the archive read
    const LineScanResult scan = ScanLine(line, StopRequested(), [&shownTenth](int address) {
        const int percent = address * 100 / kHighestLineAddress;
        if (percent / 10 == shownTenth)
            return;
        shownTenth = percent / 10;
        PrintMessage(QStringLiteral("Поиск регуляторов: %1%").arg(percent));
    });
    if (scan.lineLost) // what was found before is no count of the line's controllers
        return ReportFailed(request, kExitPort);
    if (scan.lineBusy) {
        PrintMessage(BusyLineText());
        return ReportFailed(request, kExitTransfer);
    }
    if (scan.cancelled)
        return ReportFailed(request, kExitTransfer);
    switch (request.format) {
    case OutputFormat::Text: PrintLines(FoundControllersText(scan.found)); break;
    case OutputFormat::Json: PrintLines(FoundControllersJson(scan.found)); break;
    case OutputFormat::Prometheus: PrintLines(UpPrometheus(true) + FoundControllersPrometheus(scan.found)); break;
    }
    if (scan.found.empty()) {
        PrintMessage(QStringLiteral("Регуляторы на линии не найдены"));
        return kExitTransfer;
    }
    return kExitOk;
}

int RunCommand(SerialLine &line, const CliRequest &request)
{
    switch (request.command) {
    case CliCommand::ReadProfile: return ReadProfile(line, request);
    case CliCommand::WriteProfile: return WriteProfile(line, request);
    case CliCommand::Archive: return ReadAndExportArchive(line, request);
    case CliCommand::State: return PrintState(line, request);
    case CliCommand::DiffProfile: return DiffProfile(line, request);
    case CliCommand::Scan: return ScanForControllers(line, request);
    case CliCommand::Serve: return RunServe(request);
    case CliCommand::ServeLine: return RunServeLine(line, request);
    case CliCommand::Harvest: return RunHarvest(line, request);
    case CliCommand::History: return RunHistory(request);
    case CliCommand::Help:
    case CliCommand::Version: break;
    }
    return kExitUsage;
}

} // namespace

int LostLineExit(const SerialLine &line, int code)
{
    if (!line.Lost())
        return code;
    PrintMessage(line.FailureReason());
    return kExitPort;
}

int RunControllerCommand(SerialLine &line, const CliRequest &request)
{
    const int code = LostLineExit(line, RunCommand(line, request));
    // A controller that never answered is named by its address: on a shared line that is the clue.
    if (code == kExitTransfer && request.address != 0 && line.Status().failuresInRow > 0)
        PrintMessage(QStringLiteral("Регулятор с адресом %1 не отвечает").arg(request.address));
    return code;
}
