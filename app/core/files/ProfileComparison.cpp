/*
 * Builds the list of reads that fetch a controller's settings, and compares two copies of those
 * settings row by row. The two halves meet in SiteSettings: the read steps fill one copy when the
 * caller runs them, and CompareProfile then sets that copy against the profile's. ProfileContents
 * steers both, but at different grain: reads are chosen by the general data as a whole and by
 * loop, comparisons by key group and loop section. The steps must therefore have run before the
 * comparison means anything, since CompareProfile does no reading of its own.
 */
#include "ProfileComparison.h"

#include "GeneralParams.h"
#include "LoopGrids.h"
#include "Numbers.h"
#include "SettingsKeys.h"

namespace {

using Differences = std::vector<ProfileDifference>;

// Equality is judged on the finished texts, not on the stored values, so two values that format
// alike give no row.
void AddIfDifferent(Differences &rows, const QString &section, const QString &caption,
                    const QString &controller, const QString &profile)
{
    if (controller != profile)
        rows.push_back({section, caption, controller, profile});
}

// --- General data. ---

void CompareGeneral(const GeneralData &controller, const GeneralData &profile, const ProfileContents &held,
                    Differences &rows)
{
    const QString general = QStringLiteral("Общие данные");
    const auto number = [](int value) { return QString::number(value); };
    // Each group is checked against held because LoadProfile leaves a group the file lacks at its
    // earlier value. Without the check, that leftover would be listed as if the profile had asked
    // for it.
    if (held.HasGeneral(kSerialNumberKey))
        AddIfDifferent(rows, general, QStringLiteral("Серийный номер"), number(controller.serialNumber),
                       number(profile.serialNumber));
    if (held.HasGeneral(kPasswordKey))
        AddIfDifferent(rows, general, QStringLiteral("Пароль"), number(controller.password),
                       number(profile.password));
    if (held.HasGeneral(kLinkAddrKey))
        AddIfDifferent(rows, general, QStringLiteral("Сетевой адрес"), number(controller.netAddr),
                       number(profile.netAddr));
    // One check covers all the indices, as a profile's indexed group is taken over whole or
    // refused. Captions count from 1, so index 0 is listed as "Дата 1".
    if (held.HasGeneral(QLatin1String(kHolidayKeyBase)))
        for (std::size_t i = 0; i < kHolidayCount; ++i)
            AddIfDifferent(rows, QStringLiteral("Праздничные дни"),
                           QStringLiteral("Дата ") + number(int(i) + 1), HolidayText(controller.holidays[i]),
                           HolidayText(profile.holidays[i]));
    if (held.HasGeneral(QLatin1String(kThermoCorrKeyBase)))
        for (std::size_t i = 0; i < kThermoCount; ++i)
            AddIfDifferent(rows, QStringLiteral("Температурные датчики"), ThermoName(int(i)),
                           CorrectionText(controller.thermoCorr[i]), CorrectionText(profile.thermoCorr[i]));
    if (held.HasGeneral(QLatin1String(kFlowScaleKeyBase)))
        for (std::size_t i = 0; i < kFlowCount; ++i)
            AddIfDifferent(rows, QStringLiteral("Датчики расхода"),
                           QStringLiteral("Контур ") + number(int(i) + 1), ScaleText(controller.flowScale[i]),
                           ScaleText(profile.flowScale[i]));
}

// --- Loops. ---

QString LoopPart(int loop, const QString &part)
{
    // Loops count from 0 in the code and from 1 in the texts: loop 0 gives "Контур 1: ...".
    return QStringLiteral("Контур %1: %2").arg(loop + 1).arg(part);
}

// The parameters as the loop page shows them: the rows of both grids for the profile's loop type, then
// the flow limit. A key that no row shows differently (one the type hides, a bit of mode no list
// shows) still differs: it is listed by its key name with its stored value.
void CompareParams(const LoopParams &controller, const LoopParams &profile, int loop, Differences &rows)
{
    // Each side's kind comes from its own parameters, so the two can differ. The profile's kind
    // picks the rows, but each cell is formatted with the kind of the side it belongs to.
    const LoopKind controllerType = LoopKindOf(loop, controller);
    const LoopKind profileType = LoopKindOf(loop, profile);
    // Marks the parameters that already have a row, so that the closing pass over all of them
    // doesn't list one a second time.
    std::array<bool, kLoopParamCount> listed{};
    const auto differs = [&](int paramNo) {
        return LoopParamValue(controller, paramNo) != LoopParamValue(profile, paramNo);
    };
    const std::pair<LoopGrid, QString> grids[] = {{LoopGrid::Params, QStringLiteral("Параметры контура")},
                                                  {LoopGrid::Relay, QStringLiteral("Параметры реле")}};
    for (const auto &[grid, part] : grids) {
        for (const GridRow &row : GridRows(grid, profileType)) {
            const int paramNo = row.limits.paramNo;
            if (!differs(paramNo))
                continue;
            const QString shownByController = CellText(controller, controllerType, row);
            const QString shownByProfile = CellText(profile, profileType, row);
            // The stored values differ but this row can't show it. Skipping without setting the
            // mark leaves the parameter to another row or, failing that, to the closing pass.
            if (shownByController == shownByProfile)
                continue;
            rows.push_back({LoopPart(loop, part), RowCaption(row), shownByController, shownByProfile});
            listed[static_cast<std::size_t>(paramNo)] = true;
        }
    }
    const QString flow = LoopPart(loop, QStringLiteral("Ограничение расхода"));
    if (differs(kParamFlowMode)) {
        const QStringList items = FlowModeItems();
        // value() gives an empty string for an index outside the list, where operator[] would be
        // out of bounds, so a stored mode with no item still yields a row.
        rows.push_back({flow, QStringLiteral("Ограничение расхода"), items.value(controller.flow_mode),
                        items.value(profile.flow_mode)});
        listed[kParamFlowMode] = true;
    }
    if (differs(kParamFlowLimit)) {
        rows.push_back({flow, QStringLiteral("Максимальный расход, м3/час"),
                        FixedText(controller.flow_limit, 1), FixedText(profile.flow_limit, 1)});
        listed[kParamFlowLimit] = true;
    }
    const QString parameters = LoopPart(loop, QStringLiteral("Параметры контура"));
    // Catches every parameter that differs and is still unmarked. LoopFields() is indexed by
    // parameter number here, so its order must match the numbering LoopParamValue uses.
    for (int paramNo = 0; paramNo < kLoopParamCount; ++paramNo)
        if (differs(paramNo) && !listed[static_cast<std::size_t>(paramNo)])
            rows.push_back({parameters, QLatin1String(LoopFields()[static_cast<std::size_t>(paramNo)].key),
                            QString::number(LoopParamValue(controller, paramNo)),
                            QString::number(LoopParamValue(profile, paramNo))});
}

void CompareCurve(const LoopRecord &controller, const LoopRecord &profile, int loop, Differences &rows)
{
    const QString section = LoopPart(loop, QStringLiteral("График обратной воды"));
    for (int row = 0; row < kCurveRows; ++row) {
        // Rows follow the order of display, which CurveIndexOfRow turns into the index in
        // backWater. Both sides must use the same index, or different points would be compared.
        const auto index = static_cast<std::size_t>(CurveIndexOfRow(row));
        AddIfDifferent(rows, section, CurveRowCaption(row), FixedText(controller.backWater[index], 1),
                       FixedText(profile.backWater[index], 1));
    }
}

// A switching point as the schedule grid shows its three cells: time, temperature, relay.
QString PointText(const SchedulePoint &point)
{
    return QStringLiteral("%1 %2 %3")
        .arg(FormatScheduleTime(point.time), FormatScheduleTemp(point.temp), ScheduleRelayMark(point.temp));
}

void CompareSchedule(const LoopRecord &controller, const LoopRecord &profile, int loop, Differences &rows)
{
    const QString section = LoopPart(loop, QStringLiteral("График отопления"));
    for (std::size_t day = 0; day < kScheduleDays; ++day)
        for (std::size_t point = 0; point < kSchedulePoints; ++point) {
            const SchedulePoint &was = controller.schedule[day][point];
            const SchedulePoint &wanted = profile.schedule[day][point];
            // Points are compared as stored, before any formatting, unlike the curve, whose rows
            // are compared as text.
            if (was == wanted)
                continue;
            // Day and point are flattened into one row number starting at 1: day 0, point 0 is row
            // 1, and day 2, point 0 is row 2 * kSchedulePoints + 1.
            const int row = static_cast<int>(day * kSchedulePoints + point) + 1;
            rows.push_back({section, ScheduleRowCaption(row), PointText(was), PointText(wanted)});
        }
}

} // namespace

// Nothing is read here: each step does its transfer only when its run is called. The steps keep
// references to line and site, so both must outlive them and site must stay in place.
std::vector<TransferStep> ProfileReadSteps(SerialLine &line, SiteSettings &site, const ProfileContents *held)
{
    std::vector<TransferStep> steps;
    GeneralData &general = site.general;
    // Any one general group brings in all four reads: a profile holding only holidays still has
    // identity, corrections and scales read. CompareGeneral later ignores the groups that held
    // doesn't name.
    if (!held || !held->generalGroups.isEmpty()) {
        // general is itself a reference, so capturing it by reference binds to site.general and
        // stays valid after this function returns.
        steps.push_back({QStringLiteral("Общие данные"),
                         [&line, &general] { return TransferResult(ReadIdentity(line, general)); }});
        steps.push_back(
            {QStringLiteral("Праздничные дни"), [&line, &general] { return ReadHolidays(line, general); }});
        steps.push_back({QStringLiteral("Термодатчики"),
                         [&line, &general] { return TransferResult(ReadThermo(line, general, true)); }});
        steps.push_back({QStringLiteral("Датчики расхода"),
                         [&line, &general] { return TransferResult(ReadFlows(line, general, true)); }});
    }
    for (int loop = 0; loop < kLoopCount; ++loop) {
        // A loop is read whole even if the profile holds just one of its sections; the choice by
        // section is made in CompareProfile.
        if (held && !held->HasLoop(loop))
            continue;
        LoopRecord &record = site.loops[static_cast<std::size_t>(loop)];
        // loop is captured by value because the counter is gone by the time the step runs, while
        // record refers to the element inside site.
        steps.push_back({QStringLiteral("Контур %1").arg(loop + 1),
                         [&line, &record, loop] { return ReadLoop(line, record, loop); }});
    }
    return steps;
}

// held must describe the same profile that was loaded into the second argument, since it alone
// decides which values count as the profile's.
std::vector<ProfileDifference> CompareProfile(const SiteSettings &controller, const SiteSettings &profile,
                                              const ProfileContents &held)
{
    Differences rows;
    CompareGeneral(controller.general, profile.general, held, rows);
    for (int loop = 0; loop < kLoopCount; ++loop) {
        const auto index = static_cast<std::size_t>(loop);
        const LoopRecord &was = controller.loops[index];
        const LoopRecord &wanted = profile.loops[index];
        // The three sections are checked separately, so a profile with only a schedule gives no
        // rows for parameters or curve, whatever those values are.
        if (held.HasLoopSection(loop, kLoopParamsKind))
            CompareParams(was.params, wanted.params, loop, rows);
        if (held.HasLoopSection(loop, kLoopCurveKind))
            CompareCurve(was, wanted, loop, rows);
        if (held.HasLoopSection(loop, kLoopScheduleKind))
            CompareSchedule(was, wanted, loop, rows);
    }
    return rows;
}
