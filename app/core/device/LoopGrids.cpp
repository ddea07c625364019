#include "LoopGrids.h"

#include <QRegularExpression>

#include <cmath>
#include <vector>

namespace {

using enum RowKind;

// Limits: min, max, step (stored unit), decimals, parameter number. Each row is written once; the grids
// of the loop types are made of the rows they share and their own.
using Rows = std::vector<GridRow>;

Rows Join(std::initializer_list<Rows> parts)
{
    Rows rows;
    for (const Rows &part : parts)
        rows.insert(rows.end(), part.begin(), part.end());
    return rows;
}

// The first three rows edit bits of mode through their lists.
constexpr EditLimits kModeBits{0, 0, 1, 0, kParamMode};
const GridRow kTypeRow{"Тип регулятора", TypeList, kModeBits};
const GridRow kHotWaterTypeRow{"Тип регулятора", HotWater, kModeBits};
const Rows kModeRows{
    {"Режим канала", ModeList, kModeBits},
    {"Закон регулирования", LawList, kModeBits},
};

// The valve controller's parameters: water loops and air heaters have the same rows with limits of
// their own.
struct ControlRow {
    const char *caption;
    EditLimits water;
    EditLimits air;
};
const ControlRow kControlRows[]{
    {"Время цикла, сек.", {100, 20000, 25, 1, 1}, {50, 3000, 10, 1, 1}},
    {"Время воздействия, сек.", {0, 14000, 1, 1, 2}, {0, 2100, 1, 1, 2}},
    {"Пропорц.коэффициент", {0, 100, 1, 1, 3}, {0, 120, 1, 1, 3}},
    {"Интегр.коэффициент", {0, 1000, 1, 2, 4}, {0, 1000, 1, 2, 4}},
    {"Дифференц.коэффициент", {0, 100, 1, 1, 5}, {0, 250, 10, 1, 5}},
    {"Защитный интервал клапана, сек.", {1, 50, 1, 1, 6}, {1, 50, 1, 1, 6}},
};
Rows ControlRows(bool airHeater)
{
    Rows rows;
    for (const ControlRow &row : kControlRows)
        rows.push_back({row.caption, Number, airHeater ? row.air : row.water});
    return rows;
}
const Rows kWaterControlRows = ControlRows(false);

const Rows kArchiveRows{
    {"Период записи архива (0-выкл.), сек.", Number, {0, 3600, 10, 0, 31}},
    {"Запись среднего значения", AverageList, {0, 3, 1, 0, 32}},
    {"Перезапись архива", YesNoList, {0, 1, 1, 0, 33}},
};

const GridRow kSlope1Row{"Коэффициент наклона графика K1", Number, {0, 40, 1, 1, 14}};
const GridRow kDeadZoneRow{"Зона нечувствительности, °C", Number, {0, 50, 5, 1, 18}};
const GridRow kCorrectionRow{"Коэффициент коррекции", Number, {0, 40, 1, 1, 19}};
const Rows kSeasonRows{
    {"Температура перехода в режим «Лето», °C", Number, {50, 300, 5, 1, 26}},
    {"Гистерезис Тлетн., °C", Number, {0, 50, 5, 1, 27}},
    {"Период межсез. прогона электроприводов, сут.", Number, {1, 30, 1, 0, 28}},
    {"Время межсез. прогона электроприводов, мин.", Number, {5, 20, 1, 0, 29}},
};
const GridRow kOutdoorSensorRow{"Номер назначенного датчика наружного воздуха", Number, {1, 2, 1, 0, 30}};

const Rows kHeatingCurveRows{
    kSlope1Row,
    {"Коэффициент наклона графика K2", Number, {0, 9, 1, 1, 15}},
    {"Точка излома, °C", Number, {-350, 100, 5, 1, 16}},
    {"Температура начала отопления, °C", Number, {0, 500, 5, 1, 17}},
    kDeadZoneRow,
    kCorrectionRow,
    {"Мин. температура смеш.теплоносителя, °C", Number, {150, 400, 5, 1, 20}},
    {"Макс.температура смеш.теплоносителя, °C", Number, {500, 1250, 5, 1, 21}},
};

const Rows kAirControlRows = ControlRows(true);
const Rows kAirHeaterRows{
    kSlope1Row,
    kDeadZoneRow,
    kCorrectionRow,
    {"Температура начала отопления, °C", Number, {50, 500, 5, 1, 17}},
    {"Мин. температура теплоносителя воздуха, °C", Number, {50, 500, 10, 1, 20}},
    {"Макс.температура теплоносителя воздуха, °C", Number, {200, 1200, 10, 1, 21}},
    {"Критич.температура обр.теплоносителя, °C", Number, {150, 500, 5, 1, 22}},
    {"Время прогрева калорифера, мин.", Number, {1, 10, 1, 0, 23}},
};

const Rows kHotWaterOwnRows{
    kDeadZoneRow,
    {"Макс.температура обр.теплоносителя, °C", Number, {150, 900, 5, 1, 24}},
    {"Работа по температуре смеш.теплоносителя", YesNoList, {0, 1, 1, 0, 40}},
    {"Макс.температура смеш.теплоносителя, °C", Number, {500, 1250, 5, 1, 25}},
    kOutdoorSensorRow,
};

const Rows kHeatingParams = Join({{kTypeRow}, kModeRows, kWaterControlRows, kArchiveRows, kHeatingCurveRows,
                                  kSeasonRows, {kOutdoorSensorRow}});
const Rows kVentilationParams = Join({{kTypeRow}, kModeRows, kAirControlRows, kArchiveRows, kAirHeaterRows,
                                      kSeasonRows, {kOutdoorSensorRow}});
const Rows kHotWaterParams =
    Join({{kHotWaterTypeRow}, kModeRows, kWaterControlRows, kArchiveRows, kHotWaterOwnRows});

constexpr EditLimits kRelayModeLimits{0, 6, 1, 0, kParamRelayMode};
const GridRow kRelayModeRow{"Режим работы", RelayList, kRelayModeLimits, "Режим работы реле"};
// The hot water loop's settings export captions the row as the grid does.
const GridRow kHotWaterRelayModeRow{"Режим работы", RelayList, kRelayModeLimits};
const GridRow kPressureSignalRow{"Время отсутсв.сигнала датчика давления, сек.", Number, {1, 60, 1, 0, 11}};
const Rows kPumpRows{
    {"Защитный интервал работы насоса, мин.", Number, {1, 10, 1, 0, 8}},
    {"Реле попеременной работы", YesNoList, {0, 1, 1, 0, 9}},
    {"Время непрерыв.работы насоса, час", Number, {1, 100, 1, 0, 10}},
    kPressureSignalRow,
};

const Rows kHeatingThresholdRows{
    {"Порог.температура наружного воздуха, °C", Number, {-50, 200, 5, 1, 34}},
    {"Порог.температура смеш.теплоносителя, °C", Number, {200, 1250, 5, 1, 35}},
    {"Порог.температура обратной воды, °C", Number, {50, 900, 5, 1, 36}},
    {"Порог.разница температур обр.воды и ГО, °C", Number, {-300, 300, 5, 1, 37}},
    {"Работа по разнице смеш.и обр.воды", YesNoList, {0, 1, 1, 0, 39}},
    {"Порог.разница температур смеш.и обр.воды, °C", Number, {0, 150, 5, 1, 38}},
};
const Rows kHeatingRelay = Join({{kRelayModeRow}, kHeatingThresholdRows, kPumpRows});

const Rows kVentilationRelay{
    kRelayModeRow,
    {"Защитный интервал работы вентилятора, мин.", Number, {1, 10, 1, 0, 8}},
    kPressureSignalRow,
};

const Rows kHotWaterRelay = Join({{kHotWaterRelayModeRow}, kPumpRows});

QStringList Items(std::initializer_list<const char *> texts)
{
    QStringList items;
    for (const char *text : texts)
        items << QString::fromUtf8(text);
    return items;
}

// The nearest whole number of x, halves to even, kept within the limits so that no int overflows.
int RoundWithin(double x, int low, int high)
{
    const double rounded = RoundHalfEven(x);
    if (rounded < low)
        return low;
    if (rounded > high)
        return high;
    return static_cast<int>(rounded);
}

// The nearest multiple of step above min, halves to even.
int Snap(int value, const EditLimits &limits)
{
    if ((value - limits.min) % limits.step == 0)
        return value;
    return static_cast<int>(RoundHalfEven(double(value - limits.min) / limits.step)) * limits.step +
           limits.min;
}

// Tenths from typed text, halves to even, within low..high and on a step of half a degree.
Checked<std::int16_t> HalfDegrees(const QString &text, int low, int high)
{
    const std::optional<double> x = ParseDecimal(text);
    if (!x)
        return Checked<std::int16_t>::Error(QStringLiteral("Недопустимое число"));
    const int tenths = RoundWithin(*x * 10, low, high);
    return Checked<std::int16_t>::Ok(static_cast<std::int16_t>(RoundHalfEven(tenths / 5.0) * 5));
}

int ScheduleTempTenths(std::uint16_t temp)
{
    return SignedFifteenBits(temp);
}

} // namespace

// --- Rows. ---

std::span<const GridRow> GridRows(LoopGrid grid, LoopKind type)
{
    if (grid == LoopGrid::Params) {
        switch (type) {
        case kHeating: return kHeatingParams;
        case kVentilation: return kVentilationParams;
        case kHotWater: return kHotWaterParams;
        }
    }
    switch (type) {
    case kHeating: return kHeatingRelay;
    case kVentilation: return kVentilationRelay;
    case kHotWater: return kHotWaterRelay;
    }
    return {};
}

const GridRow *FindGridRow(LoopGrid grid, LoopKind type, int row)
{
    const std::span<const GridRow> rows = GridRows(grid, type);
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return nullptr;
    return &rows[static_cast<std::size_t>(row)];
}

QString RowCaption(const GridRow &row)
{
    return QString::fromUtf8(row.caption);
}

QString ExportCaption(const GridRow &row)
{
    return QString::fromUtf8(row.exportCaption ? row.exportCaption : row.caption);
}

// --- Lists. ---

QStringList LoopTypeItems()
{
    return Items({"Отопление", "Вентиляция"});
}

QStringList ModeItems(LoopKind type)
{
    switch (type) {
    case kHeating: return Items({"Выкл.", "Отопление", "Отоп.по графику", "Отоп.по ГО"});
    case kVentilation: return Items({"Выкл.", "ПВ по графику"});
    case kHotWater: return Items({"Выкл.", "ГВС", "ГВС по значению", "ГВС по ГО"});
    }
    return {};
}

QStringList ControlLawItems()
{
    return Items({"3-позиц.", "ПИД"});
}

QStringList AverageItems()
{
    return Items({"нет", "минутного", "часового", "суточного"});
}

QStringList YesNoItems()
{
    return Items({"Нет(Выкл.)", "Да(Вкл.)"});
}

QStringList RelayModeItems(LoopKind type)
{
    QStringList items = Items({"Пост.вкл.", "Откл.", "По нед.графику"});
    if (type == kHeating)
        items << Items({"По t наружн.", "По t смешан.", "По t обратн.", "По t разн.обрат."});
    return items;
}

QStringList FlowModeItems()
{
    return Items({"Откл.", "Вкл."});
}

QString HotWaterText()
{
    return QStringLiteral("ГВС");
}

QStringList RowItems(const GridRow &row, LoopKind type)
{
    switch (row.kind) {
    case TypeList: return LoopTypeItems();
    case ModeList: return ModeItems(type);
    case LawList: return ControlLawItems();
    case AverageList: return AverageItems();
    case YesNoList: return YesNoItems();
    case RelayList: return RelayModeItems(type);
    case Number:
    case HotWater: break;
    }
    return {};
}

int ListIndex(const LoopParams &params, const GridRow &row)
{
    switch (row.kind) {
    case TypeList: return (params.mode >> 6) & 1;
    case ModeList: return params.mode & 0x0F;
    case LawList: return (params.mode >> 4) & 1;
    default: return LoopParamValue(params, row.limits.paramNo);
    }
}

void SetListIndex(LoopParams &params, const GridRow &row, int index)
{
    switch (row.kind) {
    case TypeList: params.mode = static_cast<std::uint8_t>((params.mode & 0xB0) | (index & 1) << 6); break;
    case ModeList: params.mode = static_cast<std::uint8_t>((params.mode & 0xF0) | (index & 0x0F)); break;
    case LawList: params.mode = static_cast<std::uint8_t>((params.mode & 0xEF) | (index & 1) << 4); break;
    default: SetLoopParam(params, row.limits.paramNo, index); break;
    }
}

void FitRelayMode(LoopParams &params, LoopKind type)
{
    if (type == kVentilation && params.relay_mode > 2)
        params.relay_mode = 1;
}

// --- Texts. ---

QString CellText(const LoopParams &params, LoopKind type, const GridRow &row)
{
    if (row.kind == HotWater)
        return HotWaterText();
    if (row.kind == Number)
        return FixedText(LoopParamValue(params, row.limits.paramNo), row.limits.decimals);
    const QStringList items = RowItems(row, type);
    const int index = ListIndex(params, row);
    return index >= 0 && index < items.size() ? items[index] : QString();
}

bool RowValueInRange(const LoopParams &params, LoopKind type, const GridRow &row)
{
    if (row.kind == HotWater)
        return true;
    if (row.kind == Number) {
        const int value = LoopParamValue(params, row.limits.paramNo);
        return value >= row.limits.min && value <= row.limits.max;
    }
    const int index = ListIndex(params, row);
    return index >= 0 && index < RowItems(row, type).size();
}

QStringList RowsOutOfRange(const LoopParams &params, LoopKind type)
{
    QStringList captions;
    for (const LoopGrid grid : {LoopGrid::Params, LoopGrid::Relay})
        for (const GridRow &row : GridRows(grid, type))
            if (!RowValueInRange(params, type, row))
                captions << RowCaption(row);
    return captions;
}

QStringList KeysOutOfRange(const LoopParams &params, LoopKind type)
{
    QStringList keys;
    for (const LoopGrid grid : {LoopGrid::Params, LoopGrid::Relay})
        for (const GridRow &row : GridRows(grid, type)) {
            if (RowValueInRange(params, type, row))
                continue;
            const int paramNo = row.limits.paramNo; // 0, the mode byte, for the lists of its bits
            const QString value =
                QStringLiteral("%1=%2").arg(QLatin1String(LoopFields()[static_cast<std::size_t>(paramNo)].key))
                    .arg(LoopParamValue(params, paramNo));
            keys << (row.kind == Number
                         ? QStringLiteral("%1: допустимо %2..%3").arg(value).arg(row.limits.min).arg(row.limits.max)
                         : QStringLiteral("%1: допустимо одно из значений списка «%2»").arg(value, RowCaption(row)));
        }
    return keys;
}

// --- Typed parameters. ---

Checked<int> ApplyGridEntry(LoopParams &params, const GridRow &row, const QString &text)
{
    const std::optional<double> x = ParseDecimal(text);
    if (!x)
        return Checked<int>::Error(QStringLiteral("Недопустимое число"));
    const EditLimits &limits = row.limits;
    int p = RoundWithin(*x * std::pow(10.0, limits.decimals), limits.min, limits.max);
    if (limits.paramNo == kParamAction) {
        SetLoopParam(params, kParamAction, p);
        p = ClampActionTime(params);
    }
    p = Snap(p, limits);
    SetLoopParam(params, limits.paramNo, p);
    if (limits.paramNo == kParamCycle)
        ClampActionTime(params); // a shorter cycle pulls the action time down with it
    return Checked<int>::Ok(p);
}

Checked<std::uint16_t> CheckFlowLimit(const QString &text)
{
    const std::optional<double> x = ParseDecimal(text);
    if (!x)
        return Checked<std::uint16_t>::Error(QStringLiteral("Недопустимое число"));
    return Checked<std::uint16_t>::Ok(static_cast<std::uint16_t>(RoundWithin(*x * 10, 1, 1250)));
}

// --- Curve. ---

int CurveIndexOfRow(int row)
{
    return kCurvePoints - 1 - row;
}

QString CurveRowCaption(int row)
{
    const int t = 15 - row;
    return (t >= 1 ? QStringLiteral("Тнв.+") : QStringLiteral("Тнв.")) + FixedText(t * 10, 1);
}

std::pair<int, int> CurveLimits(LoopKind type)
{
    return type == kVentilation ? std::pair{100, 990} : std::pair{150, 900};
}

Checked<std::int16_t> CheckCurveEntry(const QString &text, LoopKind type)
{
    const auto [low, high] = CurveLimits(type);
    return HalfDegrees(text, low, high);
}

// --- Schedule. ---

QString ScheduleDayName(int dayRow)
{
    static const QStringList names =
        Items({"Праздн. ", "ПНД ", "ВТР ", "СРД ", "ЧТВ ", "ПТН ", "СБТ ", "ВСК "});
    return names.value(dayRow);
}

QString ScheduleRowCaption(int row)
{
    return ScheduleDayName((row - 1) / kSchedulePoints) + QString::number((row - 1) % kSchedulePoints + 1);
}

QString FormatScheduleTime(std::uint16_t time)
{
    const int hour = time >> 8;
    if (hour >= 24)
        return QStringLiteral("--:--");
    return QStringLiteral("%1:%2")
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(time & 0xFF, 2, 10, QLatin1Char('0'));
}

QString FormatScheduleTemp(std::uint16_t temp)
{
    return FixedText(ScheduleTempTenths(temp), 1);
}

QString ScheduleRelayMark(std::uint16_t temp)
{
    return (temp & 0x8000) ? QStringLiteral("Р") : QStringLiteral("-");
}

std::array<QString, 2> ScheduleHeader(int column)
{
    switch (column) {
    case 0: return {QStringLiteral("Празничные дни,"), QStringLiteral("  дни недели")};
    case 1: return {QStringLiteral(" Время,"), QStringLiteral("час:мин")};
    case 2: return {QStringLiteral("Температура,"), QStringLiteral("        °C")};
    case 3: return {QStringLiteral("       Реле,"), QStringLiteral("1-вкл.,0-выкл.")};
    }
    return {};
}

Checked<std::uint16_t> CheckScheduleTime(const QString &text)
{
    using Result = Checked<std::uint16_t>;
    const QString entry = text.trimmed();
    if (entry.startsWith(QLatin1Char('-')))
        return Result::Ok(kEmptyPointTime);
    // Hours and minutes with a colon between them, or three or four digits without one (615, 0615).
    qsizetype colon = entry.indexOf(QLatin1Char(':'));
    qsizetype minutesFrom = colon + 1;
    static const QRegularExpression digitsOnly(QStringLiteral("^[0-9]{3,4}$"));
    if (colon < 0 && digitsOnly.match(entry).hasMatch())
        colon = minutesFrom = entry.size() - 2;
    if (colon < 0)
        return Result::Error(QStringLiteral("Недопустимое время"));
    const WholeNumber hour = ParseWhole(entry.left(colon));
    const WholeNumber minute = ParseWhole(entry.mid(minutesFrom));
    if (!hour.isNumber || !minute.isNumber)
        return Result::Error(QStringLiteral("Недопустимое число"));
    if (!InRange(hour, 0, 23) || !InRange(minute, 0, 59))
        return Result::Error(QStringLiteral("Недопустимое время %1:%2").arg(hour.value).arg(minute.value));
    return Result::Ok(static_cast<std::uint16_t>(hour.value * 256 + minute.value));
}

Checked<std::uint16_t> CheckScheduleTemp(const QString &text, std::uint16_t old)
{
    const Checked<std::int16_t> tenths = HalfDegrees(text, 10, 1000);
    if (!tenths)
        return Checked<std::uint16_t>::Error(tenths.error);
    return Checked<std::uint16_t>::Ok(static_cast<std::uint16_t>((old & 0x8000) | *tenths.value));
}

Checked<std::uint16_t> CheckScheduleRelay(const QString &text, std::uint16_t old)
{
    const QString mark = text.trimmed();
    static const QStringList on = Items({"r", "R", "1", "р", "Р"});
    static const QStringList off = Items({"", "-", "0"});
    if (on.contains(mark))
        return Checked<std::uint16_t>::Ok(static_cast<std::uint16_t>(old | 0x8000));
    if (off.contains(mark))
        return Checked<std::uint16_t>::Ok(static_cast<std::uint16_t>(old & 0x7FFF));
    return Checked<std::uint16_t>::Error(QStringLiteral("Недопустимый символ"));
}
