#include "LoopState.h"

#include "ComData.h"
#include "Numbers.h"

#include <algorithm>

namespace {

// --- Where a field lies and how it reads: the state answer's from StateFields, the control data's here. ---

// Bytes are unsigned, words signed 16-bit and double words signed 32-bit, all low byte first.
struct Field {
    int offset = 0;
    int width = 0;
    FieldFormat format = FieldFormat::Code;
};

Field FieldOf(const StateFieldInfo &info)
{
    return {info.offset, info.width, info.format};
}

constexpr std::array<Field, kControlRowCount> kControlFields{{
    {0, 1, FieldFormat::Code},   // vstat
    {1, 2, FieldFormat::Tenths}, // main cycle counter
    {3, 1, FieldFormat::Code},   // required relay state
    {4, 2, FieldFormat::Code},   // pump protection counter
    {6, 2, FieldFormat::Code},   // missing pressure sensor counter
    {8, 4, FieldFormat::Code},   // stand-by pump counter
}};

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
    switch (field.format) {
    case FieldFormat::Temperature: return FormatTemp(static_cast<std::int16_t>(*value));
    case FieldFormat::Tenths: return FormatTenths(*value);
    case FieldFormat::Valve: return FormatValveState(static_cast<std::uint8_t>(*value));
    case FieldFormat::SensorFlag: return FormatSensorFlag(static_cast<std::uint8_t>(*value));
    case FieldFormat::Code: break;
    }
    return NumberLocale().toString(*value);
}

// The field as a number in its unit; nothing for a sensor fault, no value or a field not received.
std::optional<double> FieldNumber(const WakeAnswer &answer, const Field &field)
{
    const std::optional<qint64> value = ValueOf(answer, field);
    if (!value)
        return std::nullopt;
    switch (field.format) {
    case FieldFormat::Temperature:
        if (*value == kThermoError || *value == kThermoNoValue)
            return std::nullopt;
        return static_cast<double>(*value) / 10.0;
    case FieldFormat::Tenths: return static_cast<double>(*value) / 10.0;
    case FieldFormat::Valve:
    case FieldFormat::SensorFlag:
    case FieldFormat::Code: break;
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
    static_cast<TransferResult &>(read) = Outcome(result);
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

// --- Captions. ---

const StateTexts &StateCaptions(LoopKind kind)
{
    static const std::array<StateTexts, kLoopKindCount> captions = [] {
        std::array<StateTexts, kLoopKindCount> all;
        for (const LoopKind each : kAllLoopKinds) {
            const std::vector<const StateFieldInfo *> &fields = FieldsOf(each);
            std::transform(fields.begin(), fields.end(), all[static_cast<std::size_t>(each)].begin(),
                           [each](const StateFieldInfo *info) { return info->caption[each]; });
        }
        return all;
    }();
    return captions[static_cast<std::size_t>(LoopKindAt(kind).value_or(kHeating))];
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

StateTexts DecodeLoopState(const WakeAnswer &answer, LoopKind kind)
{
    StateTexts texts;
    const std::vector<const StateFieldInfo *> &fields = FieldsOf(kind);
    std::transform(fields.begin(), fields.end(), texts.begin(),
                   [&answer](const StateFieldInfo *info) { return FieldText(answer, FieldOf(*info)); });
    return texts;
}

StateValues DecodeStateValues(const WakeAnswer &answer, LoopKind kind)
{
    StateValues values;
    for (const StateFieldInfo *info : FieldsOf(kind))
        values[info->id] = FieldNumber(answer, FieldOf(*info));
    return values;
}

std::optional<bool> ManualControlOf(const WakeAnswer &answer)
{
    const StateFieldInfo &manual = InfoOf(StateField::ManualControl);
    if (!answer.Has(manual.offset, manual.width))
        return std::nullopt;
    return *answer.ByteAt(manual.offset) != 0;
}

ControlTexts DecodeControlData(const WakeAnswer &answer)
{
    ControlTexts texts;
    for (std::size_t row = 0; row < kControlFields.size(); ++row)
        texts[row] = FieldText(answer, kControlFields[row]);
    return texts;
}

// --- Reads. ---

namespace {

ExchangeResult ExchangeLoopState(SerialLine &line, std::uint8_t loop)
{
    return Exchange(line, CMD_LOOP_STATE_RD, RequestWithByte(loop), Operation::LoopStateRead);
}

} // namespace

StateRead ReadLoopState(SerialLine &line, std::uint8_t loop, LoopKind kind)
{
    return GridReadOf<StateTexts>(ExchangeLoopState(line, loop),
                                  [kind](const WakeAnswer &answer) { return DecodeLoopState(answer, kind); });
}

StateValuesRead ReadStateValues(SerialLine &line, std::uint8_t loop, LoopKind kind)
{
    const ExchangeResult result = ExchangeLoopState(line, loop);
    StateValuesRead read;
    static_cast<TransferResult &>(read) = Outcome(result);
    if (result.ok)
        read.values = DecodeStateValues(result.answer, kind);
    return read;
}

ControlRead ReadControlData(SerialLine &line, std::uint8_t loop)
{
    // An answer of this command is decoded whatever its length.
    const ExchangeResult result =
        Exchange(line, CMD_CONTROL_DATA_RD, RequestWithByte(loop), Operation::ControlDataRead);
    return GridReadOf<ControlTexts>(result, DecodeControlData);
}

// --- Polling. ---

void StatePoller::Select(std::uint8_t loop, LoopKind kind, bool withControlData)
{
    pollLoop_ = loop;
    kind_ = kind;
    withControlData_ = withControlData;
}

StateRead StatePoller::ReadState(SerialLine &line) const
{
    return ReadLoopState(line, pollLoop_, kind_);
}

PollTick StatePoller::Tick(SerialLine &line) const
{
    PollTick tick{ReadState(line), std::nullopt};
    if (PollsControlData())
        tick.control = ReadControlData(line, pollLoop_);
    return tick;
}
