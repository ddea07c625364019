// The loop state and test mode rules without a window: value texts, the kinds of loop and the state
// answer's fields, the captions of the state grids, decoding of the state and control answers (short
// ones too) and the test page's request.
#include "LocaleScope.h"
#include "LoopState.h"
#include "TestMode.h"
#include "Utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds an answer as the decoders receive it, with the length taken from data. Shorter data give
// a short answer, which the decoding tests rely on. The data must fit into answer.data.
WakeAnswer AnswerWith(std::uint8_t command, const Bytes &data)
{
    WakeAnswer answer;
    answer.command = command;
    answer.length = static_cast<std::uint8_t>(data.size());
    // Bytes past the length are not zero here, so reading them would show.
    std::fill(std::begin(answer.data), std::end(answer.data), std::uint8_t{0x55});
    std::copy(data.begin(), data.end(), answer.data);
    return answer;
}

// Writes a word low byte first. -17, for instance, is 0xFFEF and becomes EF FF at offset and
// offset + 1, so both places must already exist in data.
void PutWordAt(Bytes &data, std::size_t offset, std::int16_t value)
{
    data[offset] = static_cast<std::uint8_t>(value & 0xFF);
    // Converted to unsigned before the shift, so the high byte of a negative value does not depend
    // on how a signed shift behaves.
    data[offset + 1] = static_cast<std::uint8_t>((static_cast<std::uint16_t>(value) >> 8) & 0xFF);
}

// A state answer with a distinct value in every field.
Bytes StateAnswer()
{
    Bytes data(kStateAnswerSize, 0);
    // Nine temperatures in tenths, at the even offsets 0 to 16; 548 will show as "54,8".
    const std::int16_t temps[] = {548, 412, 213, 207, 210, -52, 450, 215, 560};
    for (std::size_t i = 0; i < std::size(temps); ++i)
        PutWordAt(data, 2 * i, temps[i]);
    PutWordAt(data, 18, 125); // valve action time 12.5 s
    PutWordAt(data, 20, -17); // delta
    // One byte each at offsets 22 to 31. The second, at 23, is the valve state; the last two are
    // the dry-running byte 0 at 30 and the pressure byte 7 at 31, which give different texts.
    const std::uint8_t bytes[] = {2, 1, 1, 0, 3, 1, 0, 5, 0, 7};
    std::copy(std::begin(bytes), std::end(bytes), data.begin() + 22);
    PutWordAt(data, 32, 120); // flow 12 m3/h
    return data;
}

QStringList Texts(const StateTexts &texts)
{
    return QStringList(texts.begin(), texts.end());
}

QStringList Strings(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list << Q(text);
    return list;
}

TEST(StateTexts, TemperaturesWithOneDecimalAndTheirMarkers)
{
    // -32768 shows the sensor fault and -32767 shows dashes; their neighbour -32766 and the upper
    // limit 32767 are still ordinary numbers.
    const std::vector<std::pair<std::int16_t, const char *>> cases{
        {-5, "-0,5"},      {215, "21,5"},     {200, "20,0"},       {0, "0,0"},    {-100, "-10,0"},
        {12345, "1234,5"}, {32767, "3276,7"}, {-32766, "-3276,6"}, {-32768, "А"}, {-32767, "--"}};
    for (const auto &[value, text] : cases)
        EXPECT_EQ(FormatTemp(value), Q(text)) << value;
    // The decimal separator follows the locale, and neither locale brings in a thousands
    // separator.
    const LocaleScope english(English());
    EXPECT_EQ(FormatTemp(12345), Q("1234.5"));
}

TEST(StateTexts, TenthsInTheShortestFormValveAndSensorTexts)
{
    // Unlike FormatTemp(), a zero after the separator is dropped: 120 gives "12", where a
    // temperature of 200 gives "20,0".
    const std::vector<std::pair<qint64, const char *>> tenths{
        {125, "12,5"}, {120, "12"},       {-5, "-0,5"},   {0, "0"},
        {-200, "-20"}, {32767, "3276,7"}, {12000, "1200"}};
    for (const auto &[value, text] : tenths)
        EXPECT_EQ(FormatTenths(value), Q(text)) << value;
    {
        const LocaleScope english(English());
        EXPECT_EQ(FormatTenths(125), Q("12.5"));
    }
    for (const auto &[state, text] : std::vector<std::pair<int, const char *>>{
             {0, "стоп"}, {1, "откр"}, {2, "закр"}, {7, "закр"}, {255, "закр"}})
        EXPECT_EQ(FormatValveState(static_cast<std::uint8_t>(state)), Q(text)) << state;
    // The flag reads the other way round from its byte: 0 shows as "1", and a nonzero byte shows
    // as "А", whether its lowest or its highest bit is set.
    EXPECT_EQ(FormatSensorFlag(0), Q("1"));
    EXPECT_EQ(FormatSensorFlag(1), Q("А"));
    EXPECT_EQ(FormatSensorFlag(0x80), Q("А"));
}

TEST(LoopKinds, ControllerCodesRoundTripAndOthersAreNoKind)
{
    // One row per kind. Going from the kind to its code and back must end at the same kind, for
    // the archive and for the settings slot.
    const struct {
        LoopKind kind;
        int code; // the archive mode and the settings slot type alike
        const char *name;
        const char *key;
    } kinds[] = {{kHeating, 1, "Отопление", "heating"},
                 {kVentilation, 2, "Приточная вентиляция", "ventilation"},
                 {kHotWater, 3, "Горячее водоснабжение", "hot_water"}};
    for (const auto &c : kinds) {
        EXPECT_EQ(ArchiveModeOf(c.kind), c.code);
        EXPECT_EQ(SettingsSlotTypeOf(c.kind), c.code);
        EXPECT_EQ(LoopKindOfArchiveMode(c.code), c.kind);
        EXPECT_EQ(LoopKindOfSettingsSlot(c.code), c.kind);
        // LoopKindAt() takes the enumerator's own number, not the controller's code: 3 is hot
        // water as a code but no kind as an index.
        EXPECT_EQ(LoopKindAt(static_cast<int>(c.kind)), c.kind);
        EXPECT_EQ(LoopKindName(c.kind), Q(c.name));
        EXPECT_EQ(LoopKindKey(c.kind), Q(c.key));
    }
    // 0 is a loop switched off or an empty slot; the rest the controller never writes.
    for (const int code : {0, 4, -1, 255, 1 << 20}) {
        EXPECT_EQ(LoopKindOfArchiveMode(code), std::nullopt) << code;
        EXPECT_EQ(LoopKindOfSettingsSlot(code), std::nullopt) << code;
    }
    for (const int index : {-1, 3, 255})
        EXPECT_EQ(LoopKindAt(index), std::nullopt) << index;
    // A kind made of a stray number reads as heating rather than past the tables.
    EXPECT_EQ(StateCaptions(static_cast<LoopKind>(9)), StateCaptions(kHeating));
    // A negative number falls back in the same way, so both ends of the range are covered.
    EXPECT_EQ(LoopKindName(static_cast<LoopKind>(-4)), LoopKindName(kHeating));
}

TEST(StateFieldTable, FieldsFitTheAnswerWithoutOverlapping)
{
    // One entry for each byte of the answer, holding the index of the field that claims it, with
    // -1 for unclaimed. A second claim on a byte means that two fields overlap.
    std::vector<int> owner(kStateAnswerSize, -1);
    for (std::size_t i = 0; i < StateFieldTable().size(); ++i) {
        const StateFieldInfo &field = StateFieldTable()[i];
        // The table is in the order of the ids, so an id is also an index into it. InfoOf() must
        // return the very entry of the table and not a copy, hence the comparison of addresses
        // below.
        EXPECT_EQ(static_cast<std::size_t>(field.id), i);
        EXPECT_EQ(&InfoOf(field.id), &field);
        EXPECT_EQ(StateFieldAt(field.offset), field.id);
        // This check and the next are assertions because the inner loop indexes owner with these
        // offsets.
        ASSERT_GE(field.offset, 0);
        ASSERT_LE(field.offset + field.width, kStateAnswerSize) << field.metric;
        for (int byte = field.offset; byte < field.offset + field.width; ++byte) {
            EXPECT_EQ(owner[static_cast<std::size_t>(byte)], -1) << "byte " << byte;
            owner[static_cast<std::size_t>(byte)] = static_cast<int>(i);
        }
        // A temperature is told apart by its sensor for every kind; another field by its own metric.
        for (const LoopKind kind : kAllLoopKinds)
            EXPECT_EQ(field.sensor[kind].isEmpty(), !field.IsTemperature()) << field.metric;
        EXPECT_EQ(QLatin1String(field.metric) == QLatin1String(kTemperatureMetric), field.IsTemperature());
        EXPECT_TRUE(field.ShownBy(kHeating)) << field.metric; // the heating grid shows every field
    }
    // Offset 1 lies inside the first word: a field is found by its first byte, not by a later one.
    EXPECT_EQ(StateFieldAt(1), std::nullopt);
    // The size itself is the first offset past the answer.
    EXPECT_EQ(StateFieldAt(kStateAnswerSize), std::nullopt);
}

TEST(StateFieldTable, EachKindShowsItsFieldsInTheOrderOfTheAnswer)
{
    // Collects the offsets in the order FieldsOf() gives them, so the comparison checks the order
    // as well as the choice of fields.
    const auto offsets = [](LoopKind kind) {
        std::vector<int> all;
        for (const StateFieldInfo *field : FieldsOf(kind))
            all.push_back(field->offset);
        return all;
    };
    // 22 fields: words at 0 to 20 and at 32, single bytes from 22 to 31.
    const std::vector<int> heating{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    EXPECT_EQ(offsets(kHeating), heating);
    // Ventilation has no dry-running sensor, hot water no room temperatures 2 and average.
    EXPECT_EQ(offsets(kVentilation),
              (std::vector<int>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32}));
    // The words at 6 and 8 are left out, which makes 20 fields.
    EXPECT_EQ(offsets(kHotWater),
              (std::vector<int>{0, 2, 4, 10, 12, 14, 16, 18, 20, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}));
    // What a kind does not show it does not report either.
    const WakeAnswer answer = AnswerWith(CMD_LOOP_STATE_RD, StateAnswer());
    // The answer does hold a byte at 30, so the missing value comes from the kind and not from a
    // short answer.
    const StateValues values = DecodeStateValues(answer, kVentilation);
    EXPECT_EQ(values[StateField::DryRunning], std::nullopt);
    EXPECT_TRUE(values[StateField::Pressure]);
    EXPECT_EQ(DecodeStateValues(answer, kHotWater)[StateField::Room2], std::nullopt);
}

TEST(StatePolling, ControlDataArePolledOnlyWhenAsked)
{
    StatePoller poller;
    EXPECT_FALSE(poller.PollsControlData());
    poller.Select(3, kHeating, true); // the test page's selector
    EXPECT_TRUE(poller.PollsControlData());
    // The flag belongs to the selection and does not outlive it: changing to a loop turns the
    // control data off again.
    poller.Select(2, kHotWater, false);
    EXPECT_FALSE(poller.PollsControlData());
}

TEST(StateLayouts, CaptionsDifferByLoopType)
{
    // The row is the place in the grid, not the number of the field, because a field left out
    // moves the later ones up. The outdoor temperature is in row 5 for heating but in row 3 for
    // hot water, which lacks two rows before it.
    struct Caption {
        LoopKind kind;
        int row;
        const char *text;
    };
    const std::vector<Caption> cases{
        {kHeating, 0, "Темпер.прямой воды, °C"},
        {kHeating, 5, "Наружная температура, °C"},
        {kHeating, 16, "Состояние насоса"},
        {kHeating, 19, "Датчик сухого хода"},
        {kHeating, 21, "Показания расходомера, м3/час"},
        {kVentilation, 0, "Темпер.потока воздуха, °C"},
        {kVentilation, 5, "Наружная темпер., °C"},
        {kVentilation, 16, "Состояние вентилятора"},
        {kVentilation, 17, "Состояние жалюзи"},
        {kVentilation, 19, "Датчик давления"},
        {kVentilation, 21, ""},
        {kHotWater, 0, "Температура ГВС, °C"},
        {kHotWater, 2, "Темпер.смеш.теплоносителя, °C"},
        {kHotWater, 3, "Наружная темпер., °C"},
        {kHotWater, 19, "Показания расходомера, м3/час"},
        {kHotWater, 20, ""},
        {kHotWater, 21, ""},
    };
    // Empty texts in the table stand for rows past the layout's last field, which must not hold a
    // caption of another kind.
    for (const Caption &c : cases)
        EXPECT_EQ(StateCaptions(c.kind)[static_cast<std::size_t>(c.row)], Q(c.text))
            << int(c.kind) << " row " << c.row;
    EXPECT_EQ(ControlCaptions()[1], Q("Cчетчик основного цикла"));
    EXPECT_EQ(ControlCaptions()[1][0], QLatin1Char('C')); // Latin, as the controller's documents spell it
}

TEST(StateDecoding, EachLayoutShowsItsFieldsInItsRows)
{
    // One answer is decoded for each kind, so the differences come from the layout alone.
    const WakeAnswer answer = AnswerWith(CMD_LOOP_STATE_RD, StateAnswer());
    // For example, byte 23 is 1 and gives "откр" in row 12, bytes 30 and 31 are 0 and 7 and give
    // "1" and "А", and the flow 120 ends the list as "12".
    EXPECT_EQ(
        Texts(DecodeLoopState(answer, kHeating)),
        Strings({"54,8", "41,2", "21,3", "20,7", "21,0", "-5,2", "45,0", "21,5", "56,0", "12,5", "-1,7",
                 "2",    "откр", "1",    "0",    "3",    "1",    "0",    "5",    "1",    "А",    "12"}));
    // Ventilation leaves out the dry-running sensor.
    EXPECT_EQ(Texts(DecodeLoopState(answer, kVentilation)),
              Strings({"54,8", "41,2", "21,3", "20,7", "21,0", "-5,2", "45,0", "21,5", "56,0", "12,5", "-1,7",
                       "2",    "откр", "1",    "0",    "3",    "1",    "0",    "5",    "А",    "12",   ""}));
    // Hot water leaves out room 2 and the room average.
    EXPECT_EQ(Texts(DecodeLoopState(answer, kHotWater)),
              Strings({"54,8", "41,2", "21,3", "-5,2", "45,0", "21,5", "56,0", "12,5", "-1,7", "2", "откр",
                       "1",    "0",    "3",    "1",    "0",    "5",    "1",    "А",    "12",   "",  ""}));
}

TEST(StateDecoding, MarkersValveAndSensorBytes)
{
    // Bytes written over the full answer from offset on, and the text then expected in one row.
    struct Case {
        std::size_t offset;
        Bytes bytes;
        int row; // in the heating layout
        const char *text;
    };
    // Words are signed, low byte first: 9C FF is 0xFF9C or -100, shown as "-10,0", and FB FF is
    // -5, shown as "-0,5". The byte at 22 is unsigned, so 255 stays "255".
    const std::vector<Case> cases{
        {0, {0x00, 0x80}, 0, "А"}, {0, {0x01, 0x80}, 0, "--"}, {0, {0x9C, 0xFF}, 0, "-10,0"},
        {23, {0}, 12, "стоп"},     {23, {1}, 12, "откр"},      {23, {2}, 12, "закр"},
        {23, {7}, 12, "закр"},     {30, {0}, 19, "1"},         {30, {1}, 19, "А"},
        {31, {0}, 20, "1"},        {22, {255}, 11, "255"},     {32, {0xFB, 0xFF}, 21, "-0,5"},
    };
    for (const Case &c : cases) {
        // Started afresh for each case, so that the bytes of one do not stay for the next.
        Bytes data = StateAnswer();
        std::copy(c.bytes.begin(), c.bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(c.offset));
        EXPECT_EQ(DecodeLoopState(AnswerWith(CMD_LOOP_STATE_RD, data), kHeating)[std::size_t(c.row)],
                  Q(c.text))
            << "offset " << c.offset;
    }
}

TEST(StateDecoding, FieldsBeyondAShortAnswerShowNoValue)
{
    const Bytes full = StateAnswer();
    // Passes on the first length bytes of the full answer. AnswerWith() leaves 0x55 behind them,
    // so a decoder that reads too far would show something other than dashes.
    const auto decoded = [&](std::size_t length, LoopKind kind) {
        return Texts(DecodeLoopState(
            AnswerWith(CMD_LOOP_STATE_RD, Bytes(full.begin(), full.begin() + long(length))), kind));
    };
    // 23 bytes reach offset 22, which is row 11; the valve state at 23 is the first field missing.
    EXPECT_EQ(
        decoded(23, kHeating),
        Strings({"54,8", "41,2", "21,3", "20,7", "21,0", "-5,2", "45,0", "21,5", "56,0", "12,5", "-1,7",
                 "2",    "--",   "--",   "--",   "--",   "--",   "--",   "--",   "--",   "--",   "--"}));
    // Half a word is no word.
    EXPECT_EQ(decoded(33, kHeating)[21], Q("--"));
    // Here the first word is cut in the same way, and an answer without data then gives dashes in
    // all heating rows.
    EXPECT_EQ(decoded(1, kHeating)[0], Q("--"));
    EXPECT_EQ(decoded(0, kHeating), QStringList(kStateRowCount, Q("--")));
    // The rows a layout leaves empty stay empty.
    EXPECT_EQ(decoded(0, kHotWater).mid(20), Strings({"", ""}));
    // A longer answer is read as far as the layout goes.
    Bytes longer = full;
    // Bytes added behind the last field must not change a text.
    longer.resize(40, 0x11);
    EXPECT_EQ(Texts(DecodeLoopState(AnswerWith(CMD_LOOP_STATE_RD, longer), kHeating)),
              Texts(DecodeLoopState(AnswerWith(CMD_LOOP_STATE_RD, full), kHeating)));
}

TEST(StateDecoding, ControlDataWithShortAnswers)
{
    // A byte, a word, a byte, two words and a four-byte number, low bytes first: 7D 00 is 125,
    // shown as "12,5", 2C 01 is 300, FE FF is -2 and the four FF are -1.
    const Bytes data{4, 0x7D, 0x00, 1, 0x2C, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const auto decoded = [&](std::size_t length) {
        const ControlTexts texts =
            DecodeControlData(AnswerWith(CMD_STATUS, Bytes(data.begin(), data.begin() + long(length))));
        return QStringList(texts.begin(), texts.end());
    };
    EXPECT_EQ(decoded(12), Strings({"4", "12,5", "1", "300", "-2", "-1"}));
    // One byte less cuts the four-byte number, which then counts as missing and is not built from
    // three bytes.
    EXPECT_EQ(decoded(11), Strings({"4", "12,5", "1", "300", "-2", "--"}));
    // The word at offset 1 has just its first byte here, so it is missing too.
    EXPECT_EQ(decoded(2), Strings({"4", "--", "--", "--", "--", "--"}));
    Bytes big = data;
    // A0 86 01 00 is 0x000186A0, too large for 16 bits, so the text is right only if the four
    // bytes are read together.
    std::copy_n(Bytes{0xA0, 0x86, 0x01, 0x00}.begin(), 4, big.begin() + 8); // 100000
    const ControlTexts texts = DecodeControlData(AnswerWith(52, big));
    EXPECT_EQ(texts[5], Q("100000")); // no thousands separator
}

TEST(TestModeRequest, StartTextsAreSentAndRewritten)
{
    const TestTempRequest built = BuildTestTempRequest(TestTempStartTexts());
    ASSERT_TRUE(built.error.isEmpty());
    // 14 words, low byte first. The fourth, 40 01, is 0x0140 or 320 tenths, from "32"; the last,
    // B8 03, is 952 tenths, from "95,2"; the two 00 80 are the marker for "?".
    const Bytes expected{0x38, 0xFF, 0x38, 0xFF, 0x58, 0x02, 0x40, 0x01, 0xC8, 0x00, 0xC8, 0x00, 0xF4, 0x01,
                         0x2C, 0x01, 0x00, 0x80, 0x00, 0x80, 0x58, 0x02, 0xC1, 0x02, 0x26, 0x02, 0xB8, 0x03};
    EXPECT_EQ(Bytes(built.request.data, built.request.data + built.request.length), expected);
    EXPECT_EQ(
        QStringList(built.texts.begin(), built.texts.end()),
        Strings({"-20", "-20", "60", "32", "20", "20", "50", "30", "?", "?", "60", "70,5", "55", "95,2"}));
}

TEST(TestModeRequest, EachTextBecomesAWordOrTheMarker)
{
    // The word is the 16-bit pattern as sent, so -200 tenths is 0xFF38. For OutOfRange it is not
    // compared, as no word is produced.
    struct Case {
        const char *text;
        TenthsEntry entry;
        std::uint16_t word;
        const char *rewritten;
    };
    // "21,57" is 215.7 tenths and rounds to 216. The limits are 32767 and -32768 tenths: "-3276,8"
    // gives 0x8000, the same pattern as the marker for text that is no number, yet it counts as a
    // number and keeps its text.
    const std::vector<Case> cases{
        {"21,57", TenthsEntry::Number, 216, "21,6"},
        {"-20,0", TenthsEntry::Number, 0xFF38, "-20"},
        {" 5 ", TenthsEntry::Number, 50, "5"},
        {"0,25", TenthsEntry::Number, 2, "0,2"}, // halves to the even neighbour
        {"0,35", TenthsEntry::Number, 4, "0,4"},
        {"-0,04", TenthsEntry::Number, 0, "0"},
        {"3276,7", TenthsEntry::Number, 0x7FFF, "3276,7"},
        {"-3276,8", TenthsEntry::Number, 0x8000, "-3276,8"},
        {"abc", TenthsEntry::NotANumber, 0x8000, "?"},
        {"", TenthsEntry::NotANumber, 0x8000, "?"},
        {"21.5", TenthsEntry::NotANumber, 0x8000, "?"}, // not the user's decimal separator
        {"nan", TenthsEntry::NotANumber, 0x8000, "?"},
        {"3276,8", TenthsEntry::OutOfRange, 0, "3276,8"},
        {"-3276,9", TenthsEntry::OutOfRange, 0, "-3276,9"},
        {"1e9", TenthsEntry::OutOfRange, 0, "1e9"},
    };
    for (const Case &c : cases) {
        QString text = Q(c.text);
        // A new request for each text, so that its length shows what this text alone has added.
        WakeRequest request;
        EXPECT_EQ(EditToTenths(text, request), c.entry) << c.text;
        EXPECT_EQ(text, Q(c.rewritten)) << c.text;
        // A number out of range leaves the text as typed and the request empty, so there are no
        // bytes to compare.
        if (c.entry == TenthsEntry::OutOfRange) {
            EXPECT_EQ(request.length, 0) << c.text;
            continue;
        }
        ASSERT_EQ(request.length, 2) << c.text;
        EXPECT_EQ(request.data[0] | request.data[1] << 8, c.word) << c.text;
    }
    // With the point as separator "21.57" is a number, although "21.5" was refused above.
    const LocaleScope english(English());
    QString text = Q("21.57");
    WakeRequest request;
    EXPECT_EQ(EditToTenths(text, request), TenthsEntry::Number);
    EXPECT_EQ(text, Q("21.6"));
}

TEST(TestModeRequest, TemperatureBeyondTheWordIsRefusedNamingItsField)
{
    std::array<QString, kTestTempCount> texts = TestTempStartTexts();
    // "abc" alone would be sent as the marker, so the refusal must come from 4000 in field 5,
    // which is 40000 tenths and above 32767.
    texts[13] = Q("abc");
    texts[5] = Q("4000");
    const TestTempRequest refused = BuildTestTempRequest(texts);
    EXPECT_TRUE(refused.error.contains(Q("Т вн.2 КОНТУР 1"))) << refused.error.toStdString();
    // The index into texts, from 0, of the field that the error names.
    EXPECT_EQ(refused.refusedField, 5);
    EXPECT_EQ(refused.request.length, 0);
    EXPECT_EQ(refused.texts, texts); // nothing rewritten

    texts[5] = Q("40");
    const TestTempRequest sent = BuildTestTempRequest(texts);
    EXPECT_TRUE(sent.error.isEmpty());
    ASSERT_EQ(sent.request.length, 28);
    EXPECT_EQ(sent.request.data[26], 0x00); // abc: the marker, still sent
    EXPECT_EQ(sent.request.data[27], 0x80);
    EXPECT_EQ(sent.texts[13], Q("?"));
}

TEST(TestModeRequest, LoopNumberGivesTheSelector)
{
    // The selector is the number less 1, cut to its low byte: "0" gives -1 and so 255, "257" gives
    // 256 and so 0, "-1" gives -2 and so 254. The last number is too large for 64 bits and still
    // gives a selector, not an error. nullopt marks the texts that are refused.
    const std::vector<std::pair<const char *, std::optional<int>>> cases{{"1", 0},
                                                                         {"2", 1},
                                                                         {" 3 ", 2},
                                                                         {"0", 255},
                                                                         {"257", 0},
                                                                         {"-1", 254},
                                                                         {"abc", std::nullopt},
                                                                         {"1,5", std::nullopt},
                                                                         {"", std::nullopt},
                                                                         {"99999999999999999999", 254}};
    for (const auto &[text, selector] : cases) {
        const Checked<std::uint8_t> checked = CheckTestingLoop(Q(text));
        if (selector) {
            ASSERT_TRUE(checked) << text;
            EXPECT_EQ(*checked.value, *selector) << text;
        } else {
            EXPECT_FALSE(checked) << text;
            // A refusal must bring its own message, so the value and the error are checked
            // together.
            EXPECT_FALSE(checked.error.isEmpty()) << text;
        }
    }
}

} // namespace
