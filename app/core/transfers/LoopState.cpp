#include "LoopState.h"

#include "ComData.h"
#include "Numbers.h"

#include <algorithm>

namespace {

// --- Fields of the answers: where they lie and how they are shown. ---

enum class Show { Temp, Tenths, Integer, Valve, Sensor };

// Bytes are unsigned, words signed 16-bit and double words signed 32-bit, all low byte first.
struct Field {
    int offset = 0;
    int width = 0;
    Show show = Show::Integer;
};

constexpr Field kNoField{-1, 0, Show::Integer};

constexpr int kManualControlOffset = 29;

// The state answer, by offset.
constexpr std::array<Field, 22> kStateFields{{
    {0, 2, Show::Temp},     // main temperature: supply water, supply air or hot water
    {2, 2, Show::Temp},     // return water
    {4, 2, Show::Temp},     // room 1 (mixed heat carrier for hot water)
    {6, 2, Show::Temp},     // room 2
    {8, 2, Show::Temp},     // room average
    {10, 2, Show::Temp},    // outdoor
    {12, 2, Show::Temp},    // by the return-water curve
    {14, 2, Show::Temp},    // current set-point
    {16, 2, Show::Temp},    // required channel temperature
    {18, 2, Show::Tenths},  // valve action time, 0.1 s
    {20, 2, Show::Temp},    // current delta
    {22, 1, Show::Integer}, // channel mode
    {23, 1, Show::Valve},   // valve state
    {24, 1, Show::Integer}, // regulation by the return water
    {25, 1, Show::Integer}, // alarm
    {26, 1, Show::Integer}, // relay operating mode
    {27, 1, Show::Integer}, // pump or fan
    {28, 1, Show::Integer}, // alternating relay or shutters
    {kManualControlOffset, 1, Show::Integer}, // manual control
    {30, 1, Show::Sensor},  // dry-running sensor
    {31, 1, Show::Sensor},  // pressure sensor
    {32, 2, Show::Tenths},  // flow, 0.1 m3/h
}};

constexpr std::array<Field, kControlRowCount> kControlFields{{
    {0, 1, Show::Integer}, // vstat
    {1, 2, Show::Tenths},  // main cycle counter
    {3, 1, Show::Integer}, // required relay state
    {4, 2, Show::Integer}, // pump protection counter
    {6, 2, Show::Integer}, // missing pressure sensor counter
    {8, 4, Show::Integer}, // stand-by pump counter
}};

Field StateField(int offset)
{
    for (const Field &field : kStateFields)
        if (field.offset == offset)
            return field;
    return kNoField;
}

// --- Rows of the three layouts: caption and the offset of the field shown, -1 for an empty row. ---

struct Row {
    const char *caption;
    int offset;
};
using LayoutRows = std::array<Row, kStateRowCount>;

constexpr LayoutRows kHeatingRows{{
    {"Темпер.прямой воды, °C", 0},
    {"Темпер.обратной воды, °C", 2},
    {"Темпер.внутри помещ.1, °C", 4},
    {"Темпер.внутри помещ.2, °C", 6},
    {"Темпер.внутри помещ.средн., °C", 8},
    {"Наружная температура, °C", 10},
    {"Темпер.по графику обр.воды, °C", 12},
    {"Текущая уставка, °C", 14},
    {"Требуемая темпер.канала, °C", 16},
    {"Время возд. на задвижку, сек.", 18},
    {"Текущая дельта, °C", 20},
    {"Режим канала", 22},
    {"Состояние задвижки канала", 23},
    {"Флаг регулир.по обр.воде", 24},
    {"Индикатор аварии", 25},
    {"Режим работы реле (0-6)", 26},
    {"Состояние насоса", 27},
    {"Состояние поперем.реле", 28},
    {"Ручное управление", 29},
    {"Датчик сухого хода", 30},
    {"Датчик давления", 31},
    {"Показания расходомера, м3/час", 32},
}};

constexpr LayoutRows kVentilationRows{{
    {"Темпер.потока воздуха, °C", 0},
    {"Темпер.обратной воды, °C", 2},
    {"Темпер.внутри помещ.1, °C", 4},
    {"Темпер.внутри помещ.2, °C", 6},
    {"Темпер.внутри помещ.средн., °C", 8},
    {"Наружная темпер., °C", 10},
    {"Темпер.по графику обр.воды, °C", 12},
    {"Текущая уставка, °C", 14},
    {"Требуемая темпер.канала, °C", 16},
    {"Время возд. на задвижку, сек.", 18},
    {"Текущая дельта, °C", 20},
    {"Режим канала", 22},
    {"Состояние задвижки канала", 23},
    {"Флаг регулир.по обр.воде", 24},
    {"Индикатор аварии", 25},
    {"Режим работы реле (0-6)", 26},
    {"Состояние вентилятора", 27},
    {"Состояние жалюзи", 28},
    {"Ручное управление", 29},
    {"Датчик давления", 31},
    {"Показания расходомера, м3/час", 32},
    {"", -1},
}};

constexpr LayoutRows kHotWaterRows{{
    {"Температура ГВС, °C", 0},
    {"Темпер.обратной воды, °C", 2},
    {"Темпер.смеш.теплоносителя, °C", 4},
    {"Наружная темпер., °C", 10},
    {"Темпер.по графику обр.воды, °C", 12},
    {"Текущая уставка, °C", 14},
    {"Требуемая темпер.канала, °C", 16},
    {"Время возд. на задвижку, сек.", 18},
    {"Текущая дельта, °C", 20},
    {"Режим канала", 22},
    {"Состояние задвижки канала", 23},
    {"Флаг регулир.по обр.воде", 24},
    {"Индикатор аварии", 25},
    {"Режим работы реле (0-6)", 26},
    {"Состояние насоса", 27},
    {"Состояние поперем.реле", 28},
    {"Ручное управление", 29},
    {"Датчик сухого хода", 30},
    {"Датчик давления", 31},
    {"Показания расходомера, м3/час", 32},
    {"", -1},
    {"", -1},
}};

const LayoutRows &RowsOf(std::uint8_t layout)
{
    switch (layout) {
    case kLayoutVentilation: return kVentilationRows;
    case kLayoutHotWater: return kHotWaterRows;
    default: return kHeatingRows;
    }
}

constexpr std::array<const char *, kControlRowCount> kControlCaptions{
    "Состояние регулирования vstat",
    "Cчетчик основного цикла", // the first letter is a Latin C, as the controller's documents spell it
    "Требуемое состояние реле",          "Счетчик защитн.интерв.насоса",
    "Счетчик отсутств.датчика давления", "Счетчик работы резервного насоса",
};

// --- Decoding. ---

// The field's value, or nothing when the answer ends before the field does.
std::optional<qint64> ValueOf(const WakeAnswer &answer, const Field &field)
{
    if (!answer.Has(field.offset, field.width))
        return std::nullopt;
    switch (field.width) {
    case 1: return *answer.ByteAt(field.offset);
    case 2: return *answer.WordAt(field.offset);
    default: return static_cast<std::int32_t>(*answer.DwordAt(field.offset));
    }
}

QString FieldText(const WakeAnswer &answer, const Field &field)
{
    const std::optional<qint64> value = ValueOf(answer, field);
    if (!value)
        return MissingValueText();
    switch (field.show) {
    case Show::Temp: return FormatTemp(static_cast<std::int16_t>(*value));
    case Show::Tenths: return FormatTenths(*value);
    case Show::Valve: return FormatValveState(static_cast<std::uint8_t>(*value));
    case Show::Sensor: return FormatSensorFlag(static_cast<std::uint8_t>(*value));
    case Show::Integer: break;
    }
    return NumberLocale().toString(*value);
}

// The field as a number in its unit; nothing for a sensor fault, no value or a field not received.
std::optional<double> FieldNumber(const WakeAnswer &answer, const Field &field)
{
    const std::optional<qint64> value = ValueOf(answer, field);
    if (!value)
        return std::nullopt;
    switch (field.show) {
    case Show::Temp:
        if (*value == kThermoError || *value == kThermoNoValue)
            return std::nullopt;
        return static_cast<double>(*value) / 10.0;
    case Show::Tenths: return static_cast<double>(*value) / 10.0;
    case Show::Valve:
    case Show::Sensor:
    case Show::Integer: break;
    }
    return static_cast<double>(*value);
}

template <class Texts> Texts AllMissing()
{
    Texts texts;
    texts.fill(MissingValueText());
    return texts;
}

// A read's texts: what the grid shows after each way the exchange can end.
template <class Texts, class Decode> GridRead<Texts> GridReadOf(const ExchangeResult &result, Decode decode)
{
    GridRead<Texts> read;
    read.ok = result.ok;
    read.text = result.text;
    if (result.ok) {
        read.values = decode(result.answer);
        read.answer = result.answer;
    }
    else if (result.failedAt != ExchangeStep::Sent)
        read.values = AllMissing<Texts>();
    return read;
}

} // namespace

// --- Value-to-text rules. ---

QString FormatTemp(std::int16_t value)
{
    if (value == kThermoError)
        return QStringLiteral("А");
    if (value == kThermoNoValue)
        return MissingValueText();
    return TenthsText(value);
}

QString FormatSensorFlag(std::uint8_t flag)
{
    return flag == 0 ? QStringLiteral("1") : QStringLiteral("А");
}

QString FormatValveState(std::uint8_t state)
{
    switch (state) {
    case 0: return QStringLiteral("стоп");
    case 1: return QStringLiteral("откр");
    default: return QStringLiteral("закр");
    }
}

QString FormatTenths(qint64 tenths)
{
    const bool whole = tenths % 10 == 0;
    return NumberLocale().toString(static_cast<double>(tenths) / 10.0, 'f', whole ? 0 : 1);
}

QString MissingValueText()
{
    return QStringLiteral("--");
}

// --- Layouts. ---

std::uint8_t LayoutOfGrid(int gridTag, int loopType)
{
    if (gridTag == kTestingGridTag || loopType < kLayoutHeating || loopType > kLayoutHotWater)
        return kLayoutHeating;
    return static_cast<std::uint8_t>(loopType);
}

const StateTexts &StateCaptions(std::uint8_t layout)
{
    static const std::array<StateTexts, 3> captions = [] {
        std::array<StateTexts, 3> all;
        for (std::uint8_t l = 0; l < 3; ++l)
            std::transform(RowsOf(l).begin(), RowsOf(l).end(), all[l].begin(),
                           [](const Row &row) { return QString::fromUtf8(row.caption); });
        return all;
    }();
    return captions[layout <= kLayoutHotWater ? layout : std::uint8_t{kLayoutHeating}];
}

const ControlTexts &ControlCaptions()
{
    static const ControlTexts captions = [] {
        ControlTexts texts;
        std::transform(kControlCaptions.begin(), kControlCaptions.end(), texts.begin(),
                       [](const char *caption) { return QString::fromUtf8(caption); });
        return texts;
    }();
    return captions;
}

// --- Decoding. ---

StateTexts DecodeLoopState(const WakeAnswer &answer, std::uint8_t layout)
{
    StateTexts texts;
    const LayoutRows &rows = RowsOf(layout);
    for (std::size_t row = 0; row < rows.size(); ++row)
        if (rows[row].offset >= 0)
            texts[row] = FieldText(answer, StateField(rows[row].offset));
    return texts;
}

std::vector<StateNumber> LoopStateNumbers(const WakeAnswer &answer, std::uint8_t layout)
{
    std::vector<StateNumber> numbers;
    for (const Row &row : RowsOf(layout))
        if (row.offset >= 0)
            numbers.push_back({row.offset, FieldNumber(answer, StateField(row.offset))});
    return numbers;
}

std::optional<bool> ManualControlOf(const WakeAnswer &answer)
{
    if (answer.length <= kManualControlOffset)
        return std::nullopt;
    return answer.data[kManualControlOffset] != 0;
}

ControlTexts DecodeControlData(const WakeAnswer &answer)
{
    ControlTexts texts;
    for (std::size_t row = 0; row < kControlFields.size(); ++row)
        texts[row] = FieldText(answer, kControlFields[row]);
    return texts;
}

// --- Reads. ---

StateRead ReadLoopState(SerialLine &line, std::uint8_t loop, std::uint8_t layout)
{
    const ExchangeTexts texts =
        Texts(SendFailedText(), ReceiveFailedText(), QStringLiteral("Ошибка выполнения команды"),
              QStringLiteral("Состояние канала считано"));
    const ExchangeResult result = Exchange(line, CMD_LOOP_STATE_RD, RequestWithByte(loop), texts);
    return GridReadOf<StateTexts>(
        result, [layout](const WakeAnswer &answer) { return DecodeLoopState(answer, layout); });
}

ControlRead ReadControlData(SerialLine &line, std::uint8_t loop)
{
    ExchangeTexts texts; // an answer of this command is decoded whatever its length
    texts.success = QStringLiteral("Управляющие данные считаны");
    const ExchangeResult result = Exchange(line, CMD_CONTROL_DATA_RD, RequestWithByte(loop), texts);
    return GridReadOf<ControlTexts>(result, DecodeControlData);
}

// --- Polling. ---

std::uint8_t StatePoller::StateLayout(int gridTag) const
{
    return gridTag >= 0 && gridTag < kStateGridCount ? layouts_[static_cast<std::size_t>(gridTag)]
                                                     : std::uint8_t{kLayoutHeating};
}

std::uint8_t StatePoller::SetupLayout(int gridTag, int loopType)
{
    const std::uint8_t layout = LayoutOfGrid(gridTag, loopType);
    if (gridTag >= 0 && gridTag < kStateGridCount)
        layouts_[static_cast<std::size_t>(gridTag)] = layout;
    return layout;
}

void StatePoller::Select(std::uint8_t loop, int gridTag)
{
    pollLoop_ = loop;
    pollGrid_ = gridTag;
}

StateRead StatePoller::ReadState(SerialLine &line) const
{
    return ReadLoopState(line, pollLoop_, StateLayout(pollGrid_));
}

PollTick StatePoller::Tick(SerialLine &line) const
{
    PollTick tick{ReadState(line), std::nullopt};
    if (PollsControlData())
        tick.control = ReadControlData(line, pollLoop_);
    return tick;
}
