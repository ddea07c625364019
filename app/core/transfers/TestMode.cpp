#include "TestMode.h"

#include "LoopState.h"
#include "Wake.h"

#include <cmath>
#include <limits>

namespace {

constexpr std::array<TestTempField, kTestTempCount> kFields{{
    {"EditExtT1", "Т наружная 1", "-20,0"},
    {"EditExtT2", "Т наружная 2", "-20,0"},
    {"EditLoop1T1", "Т смеш. КОНТУР 1", "60,0"},
    {"EditLoop1T2", "Т обр. КОНТУР 1", "32,0"},
    {"EditLoop1T3", "Т вн.1 КОНТУР 1", "20,0"},
    {"EditLoop1T4", "Т вн.2 КОНТУР 1", "20,0"},
    {"EditLoop2T1", "Т смеш. КОНТУР 2", "50,0"},
    {"EditLoop2T2", "Т обр. КОНТУР 2", "30,0"},
    {"EditLoop2T3", "Т вн.1 КОНТУР 2", "?"},
    {"EditLoop2T4", "Т вн.2 КОНТУР 2", "?"},
    {"EditLoop3T1", "Т гвс КОНТУР 3", "60,0"},
    {"EditLoop3T2", "Т смеш. КОНТУР 3", "70,5"},
    {"EditLoop3T3", "Т обр. КОНТУР 3", "55,0"},
    {"EditT14", "Т сетевая", "95,2"},
}};

constexpr int kLowestTenths = std::numeric_limits<std::int16_t>::min();
constexpr int kHighestTenths = std::numeric_limits<std::int16_t>::max();

QString OutOfRangeText(const TestTempField &field)
{
    return QStringLiteral("%1: температура вне диапазона от %2 до %3")
        .arg(QString::fromUtf8(field.label), TenthsText(kLowestTenths), TenthsText(kHighestTenths));
}

} // namespace

const std::array<TestTempField, kTestTempCount> &TestTempFields()
{
    return kFields;
}

std::array<QString, kTestTempCount> TestTempStartTexts()
{
    std::array<QString, kTestTempCount> texts;
    for (std::size_t i = 0; i < kFields.size(); ++i)
        texts[i] = QString::fromUtf8(kFields[i].startText);
    return texts;
}

TypedTenths ParseTestTemp(const QString &text)
{
    bool ok = false;
    const double degrees = NumberLocale().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(degrees))
        return {TenthsEntry::NotANumber, 0};
    const double tenths = RoundHalfEven(degrees * 10);
    if (tenths < kLowestTenths || tenths > kHighestTenths)
        return {TenthsEntry::OutOfRange, 0};
    return {TenthsEntry::Number, static_cast<std::int16_t>(tenths)};
}

TenthsEntry EditToTenths(QString &text, WakeRequest &request)
{
    const TypedTenths typed = ParseTestTemp(text);
    switch (typed.entry) {
    case TenthsEntry::Number:
        request.Word(static_cast<std::uint16_t>(typed.tenths));
        text = FormatTenths(typed.tenths);
        break;
    case TenthsEntry::NotANumber:
        request.Word(kTestTempNotANumber);
        text = QStringLiteral("?");
        break;
    case TenthsEntry::OutOfRange: break;
    }
    return typed.entry;
}

TestTempRequest BuildTestTempRequest(const std::array<QString, kTestTempCount> &texts)
{
    TestTempRequest built{{}, texts, {}, -1};
    // Every field is checked before any is rewritten, so a refusal leaves all of them as typed.
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (ParseTestTemp(texts[i]).entry == TenthsEntry::OutOfRange) {
            built.error = OutOfRangeText(kFields[i]);
            built.refusedField = static_cast<int>(i);
            return built;
        }
    for (QString &text : built.texts)
        EditToTenths(text, built.request); // fields that are no number go as 0x8000
    return built;
}

TransferResult SetTestTemps(SerialLine &line, const WakeRequest &request)
{
    return Outcome(Exchange(line, CMD_TEST_TEMP_SET, request, Operation::TestTempsSet));
}

TransferResult ResetTestTemps(SerialLine &line)
{
    return Outcome(Exchange(line, CMD_TEST_TEMP_RESET, WakeRequest{}, Operation::TestTempsReset));
}

Checked<std::uint8_t> CheckTestingLoop(const QString &text)
{
    const WholeNumber number = ParseWhole(text);
    if (!number.isNumber)
        return Checked<std::uint8_t>::Error(
            QStringLiteral("Номер контура должен быть целым числом (1, 2 или 3)"));
    // Counted from 1 on the page, from 0 on the line; only the low 8 bits are sent.
    const auto selector = static_cast<std::uint8_t>((static_cast<quint64>(number.value) - 1) & 0xFF);
    return Checked<std::uint8_t>::Ok(selector);
}
