// The rules of the general page without a window: what typed texts become, display texts, the clock
// record, Windows-1251 texts and the general keys of the settings file.
#include "Cp1251.h"
#include "GeneralParams.h"
#include "IniFile.h"
#include "LocaleScope.h"
#include "TestLine.h"
#include "Utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Built in UTC so that a moment does not depend on the time zone of the machine and never falls
// into a daylight saving gap; equality of two QDateTime values compares moments.
QDateTime Clock(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// One typed text and what a rule makes of it: a value, or the refusal.
template <class T> struct Entry {
    const char *text;
    // An empty optional stands for the refusal, which keeps it apart from an accepted zero: {"0",
    // 0} expects the value 0, while {"70000", {}, serialError} expects no value and that text.
    std::optional<T> value;
    const char *error = "";
};

// Callers name T because a braced table gives the compiler nothing to deduce it from; the type of
// the rule follows from the function passed. A value is compared when one is expected, otherwise
// the error text is.
template <class T, class Rule> void ExpectEntries(Rule rule, const std::vector<Entry<T>> &entries)
{
    for (const auto &entry : entries) {
        const Checked<T> checked = rule(Q(entry.text));
        if (entry.value) {
            // ASSERT guards the dereference on the next line. It returns from this helper alone:
            // the rest of the table is skipped, but the calling test goes on with its next
            // statement.
            ASSERT_TRUE(checked.value.has_value()) << entry.text << ": " << checked.error.toStdString();
            EXPECT_EQ(*checked.value, *entry.value) << entry.text;
        } else {
            EXPECT_FALSE(checked.value.has_value()) << entry.text;
            EXPECT_EQ(checked.error, Q(entry.error)) << entry.text;
        }
    }
}

TEST(GeneralNumbers, HalvesGoToTheEvenNeighbour)
{
    // Halves go to the even side on both sides of zero: 2.5 becomes 2 and 3.5 becomes 4, -2.5
    // becomes -2 and -3.5 becomes -4. Other values go to the nearest whole number. Exact
    // comparison of doubles works here because the results are whole.
    const std::vector<std::pair<double, double>> cases{{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4},   {0.5, 0},
                                                       {2.4, 2}, {2.6, 3}, {-2.6, -3}, {0.3 * 10, 3}};
    for (const auto &[x, rounded] : cases)
        EXPECT_EQ(RoundHalfEven(x), rounded) << x;
    // Typed decimals whose binary value lies just beside the half still count as halves.
    EXPECT_EQ(RoundHalfEven(0.45 * 10), 4);
    // 1.15 is stored slightly below its decimal value, yet the product has to count as 11.5 and go
    // to the even 12, not down to 11.
    EXPECT_EQ(RoundHalfEven(1.15 * 10), 12);
}

TEST(GeneralFieldRules, WholeNumbersInTheirRanges)
{
    const char *serialError = "Недопустимый номер (0-65535)";
    // Blanks around the number are accepted. Out of range, not a number and empty share one
    // message, and a number too long for any integer type must be refused rather than wrapped into
    // the range.
    ExpectEntries<std::uint16_t>(CheckSerial, {{"0", 0},
                                               {"65535", 65535},
                                               {" 40000 ", 40000},
                                               {"70000", {}, serialError},
                                               {"-1", {}, serialError},
                                               {"12a", {}, serialError},
                                               {"", {}, serialError},
                                               {"99999999999999999999999", {}, serialError}});
    // This limit holds for typed passwords; the settings file may bring in larger ones, as the key
    // tests below show with 12345.
    const char *passwordError = "Недопустимый пароль (0-9999)";
    ExpectEntries<std::uint16_t>(
        CheckPassword, {{"9999", 9999}, {"0", 0}, {"10000", {}, passwordError}, {"1,5", {}, passwordError}});
    const char *addressError = "Недопустимый адрес (0-127)";
    // 300 shows that the range has to be checked before the value is narrowed: cut to 8 bits it
    // would be 44, which lies within 0-127.
    ExpectEntries<std::uint8_t>(
        CheckNetAddr, {{"127", 127}, {"0", 0}, {"128", {}, addressError}, {"300", {}, addressError}});
}

TEST(GeneralFieldRules, CommentIsCutTo32Characters)
{
    // The limit counts characters, not bytes: this Cyrillic letter takes two bytes in UTF-8, and
    // still 32 of them remain.
    const QString longer = QString(40, QChar(0x0416));
    EXPECT_EQ(CutComment(longer), QString(32, QChar(0x0416)));
    EXPECT_EQ(CutComment(Q("Котельная")), Q("Котельная"));
}

TEST(GeneralFieldRules, ClockInTheLocaleFormatWithinTheCentury)
{
    const char *error = "Недопустимые дата/время";
    // These entries rely on the Russian date format being in force when the test starts. A missing
    // time or missing seconds count as zero, 24:00:00 is refused instead of rolling over to the
    // next day, and the first and last second of 2000-2099 are both accepted.
    ExpectEntries<QDateTime>(CheckClock, {{"04.03.2024 10:20:30", Clock(2024, 3, 4, 10, 20, 30)},
                                          {"4.3.2024 9:05:07", Clock(2024, 3, 4, 9, 5, 7)},
                                          {"04.03.2024 10:20", Clock(2024, 3, 4, 10, 20, 0)},
                                          {"04.03.2024", Clock(2024, 3, 4, 0, 0, 0)},
                                          {"01.01.2000 00:00:00", Clock(2000, 1, 1, 0, 0, 0)},
                                          {"31.12.2099 23:59:59", Clock(2099, 12, 31, 23, 59, 59)},
                                          {"31.12.1999 23:59:59", {}, error},
                                          {"01.01.2100 00:00:00", {}, error},
                                          {"30.02.2024 10:00:00", {}, error},
                                          {"04.03.2024 24:00:00", {}, error},
                                          {"2024-03-04 10:20:30", {}, error},
                                          {"", {}, error}});
    EXPECT_EQ(ClockText(Clock(2024, 3, 4, 10, 20, 30)), Q("04.03.2024 10:20:30"));

    // English formats apply from here to the end of the test, so the checks of the day-first
    // format have to stand above this line.
    LocaleScope english(English());
    // The month comes first now, so 3/4 is 4 March, and 10 PM becomes hour 22. The text with dots
    // that was accepted above is refused under this locale.
    ExpectEntries<QDateTime>(CheckClock, {{"3/4/2024 10:20:30 PM", Clock(2024, 3, 4, 22, 20, 30)},
                                          {"04.03.2024 10:20:30", {}, error}});
    EXPECT_EQ(ClockText(Clock(2024, 3, 4, 10, 20, 30)), Q("3/4/2024 10:20:30 AM"));
}

TEST(GeneralFieldRules, ShownClockReadsBackInEveryLocale)
{
    // Each part can reveal a loss: day 9 and month 11 would give another date if swapped, 17 hours
    // needs its AM/PM mark in a 12-hour format, 5 and 9 have one digit, and 2031 shows whether the
    // century survives.
    const QDateTime clock = Clock(2031, 11, 9, 17, 5, 9);
    for (const QLocale &locale :
         {QLocale(QLocale::Russian, QLocale::Russia), English(), QLocale(QLocale::German, QLocale::Germany),
          QLocale(QLocale::Japanese, QLocale::Japan)}) {
        LocaleScope scope(locale);
        const Checked<QDateTime> back = CheckClock(ClockText(clock));
        // Without a value the dereference below would be invalid, so a failure ends the whole test
        // and the locales after it are not tried.
        ASSERT_TRUE(back) << locale.name().toStdString() << ": " << ClockText(clock).toStdString();
        EXPECT_EQ(*back.value, clock) << locale.name().toStdString();
    }
}

TEST(GeneralHolidayRule, DayDotMonth)
{
    const char *date = "Недопустимая дата";
    const char *number = "Недопустимое число";
    // The month goes into the high byte and the day into the low one: 31.12 becomes 0x0C1F, with
    // 0x0C = 12 and 0x1F = 31. A zero day or zero month is accepted. Parts that are not numbers,
    // or a third part, give the number message; numbers that form no date, or a missing dot, give
    // the date message.
    ExpectEntries<std::uint16_t>(CheckHoliday, {{"5.3", 0x0305},
                                                {"31.12", 0x0C1F},
                                                {"0.5", 0x0500},
                                                {"12.0", 0x000C},
                                                {"-", kHolidayEmpty},
                                                {"--.--", kHolidayEmpty},
                                                {"29.02", 0x021D}, // a holiday has no year
                                                {"30.4", 0x041E},
                                                {"32.1", {}, date},
                                                {"30.02", {}, date}, // past the month's length
                                                {"31.02", {}, date},
                                                {"31.04", {}, date},
                                                {"31.11", {}, date},
                                                {"1.13", {}, date},
                                                {"15", {}, date},
                                                {"", kHolidayEmpty}, // an emptied cell: no date
                                                {"  ", kHolidayEmpty},
                                                {"-1.1", {}, date},
                                                {"65537.1", {}, date}, // not wrapped round to day 1
                                                {"1.2.2024", {}, number},
                                                {"a.3", {}, number},
                                                {"5.", {}, number}});
}

TEST(GeneralDisplay, HolidaysAndSensors)
{
    // 3 * 256 + 7 is month 3, day 7, shown day first with two digits each.
    EXPECT_EQ(HolidayText(3 * 256 + 7), Q("07.03"));
    EXPECT_EQ(HolidayText(12 * 256 + 25), Q("25.12"));
    EXPECT_EQ(HolidayText(0x000C), Q("12.00"));
    // Day 0 is shown as no date whatever the month, so a typed 0.5, stored as 0x0500, does not
    // come back as it was typed. A zero month with a real day is still shown, as 12.00 above.
    EXPECT_EQ(HolidayText(0x0500), Q("--.--"));
    EXPECT_EQ(HolidayText(kHolidayEmpty), Q("--.--"));

    // Two marker values take the place of a temperature. The second argument is the error number:
    // it appears with kThermoError and is ignored with kThermoNoValue.
    EXPECT_EQ(TemperatureText(kThermoError, 3), Q("А Err=3"));
    EXPECT_EQ(TemperatureText(kThermoNoValue, 3), Q("--"));
    // Temperatures are signed tenths of a degree: 0xFF38 is 65336, as a signed 16-bit value 65336
    // - 65536 = -200, hence -20,0.
    EXPECT_EQ(TemperatureText(static_cast<std::int16_t>(0xFF38), 0), Q("-20,0"));
    EXPECT_EQ(TemperatureText(12345, 0), Q("1234,5")); // no group separator
    EXPECT_EQ(CorrectionText(-5), Q("-0,5"));
    EXPECT_EQ(FlowText(123), Q("12,3"));
    EXPECT_EQ(ScaleText(1000), Q("1000"));

    // The decimal sign follows the locale in force at the call, and the thousands stay ungrouped
    // here too.
    LocaleScope english(English());
    EXPECT_EQ(TemperatureText(-200, 0), Q("-20.0"));
    EXPECT_EQ(FlowText(12345), Q("1234.5"));
}

TEST(GeneralDisplay, SensorNames)
{
    EXPECT_EQ(ThermoName(0), Q("Тнар.в.1"));
    EXPECT_EQ(ThermoName(4), Q("К1 Tп.1"));
    // Latin T and Cyrillic Т look alike but are different characters, so the comparison with the
    // full name above could hide a mix-up from the reader; this line pins the letter down.
    EXPECT_EQ(ThermoName(4).at(3), QLatin1Char('T')); // Latin in these names
    EXPECT_EQ(ThermoName(13), Q("Tсетевая"));
    EXPECT_EQ(ThermoName(13).at(0), QLatin1Char('T'));
    EXPECT_EQ(ThermoName(12), Q("К3 Тобр."));
    EXPECT_NE(ThermoName(12).at(3), QLatin1Char('T')); // Cyrillic in the others
}

TEST(GeneralCorrectionRule, HalfDegreeStepsInTheUsersNumbers)
{
    const char *number = "Недопустимое число";
    const char *range = "Превышен диапазон";
    // The result is in tenths of a degree, in steps of 5. The typed number is rounded to half
    // degrees, with ties to even: 0,25 is 0.5 steps and gives 0, while 0,75 is 1.5 steps and gives
    // 2, so 10. The range applies to the rounded value: 10,2 becomes 100 and passes, 10,3 would
    // become 105 and is refused.
    ExpectEntries<std::int16_t>(CheckCorrection, {{"0,3", 5},
                                                  {"0,25", 0},
                                                  {"-0,3", -5},
                                                  {"0,35", 5},
                                                  {"0,75", 10},
                                                  {"10,2", 100},
                                                  {"-10,2", -100},
                                                  {"10", 100},
                                                  {" 1,5 ", 15},
                                                  {"10,3", {}, range},
                                                  {"-10,3", {}, range},
                                                  {"1e300", {}, range},
                                                  {"0.3", {}, number},
                                                  {"abc", {}, number},
                                                  {"inf", {}, number},
                                                  {"nan", {}, number},
                                                  {"", {}, number}});
    LocaleScope english(English());
    // The decimal sign swaps roles with the locale: the point is accepted now and the comma
    // refused.
    ExpectEntries<std::int16_t>(CheckCorrection, {{"0.3", 5}, {"-0.3", -5}, {"0,3", {}, number}});
}

TEST(GeneralScaleRule, WholePulsesPerLitreUpTo1000)
{
    const char *number = "Недопустимое число";
    const char *range = "Превышен диапазон";
    // Unlike the serial number, this rule has two messages. A whole number outside 0-1000 gives
    // the range message even when it is too long for an integer type; a fraction, a word or an
    // empty text gives the number message.
    ExpectEntries<std::uint16_t>(CheckScale, {{"0", 0},
                                              {"1000", 1000},
                                              {" 25 ", 25},
                                              {"1001", {}, range},
                                              {"-1", {}, range},
                                              {"99999999999999999999999", {}, range},
                                              {"2,5", {}, number},
                                              {"ten", {}, number},
                                              {"", {}, number}});
}

TEST(GeneralClockRecord, PackedAndDecoded)
{
    // Monday 2024-03-04 10:20:30.
    const ClockRecord packed = PackClock(Clock(2024, 3, 4, 10, 20, 30));
    // Order of the bytes: second, minute, hour, day of week, day, month, year less 2000. They are
    // plain binary, not BCD: 30 seconds is 0x1E, and 2024 is 24 = 0x18.
    EXPECT_EQ(packed, (ClockRecord{0x1E, 0x14, 0x0A, 0x01, 0x04, 0x03, 0x18}));
    // The week runs from Monday as 1 to Sunday as 7, so Sunday is not 0.
    EXPECT_EQ(PackClock(Clock(2099, 12, 27, 0, 0, 0))[3], 7); // a Sunday
    EXPECT_EQ(PackClock(Clock(2099, 12, 27, 0, 0, 0))[6], 99);

    // The fourth byte says 5 although this date is a Monday (1); decoding must still succeed and
    // take the date from day, month and year.
    const std::uint8_t answer[] = {0x1E, 0x14, 0x0A, 0x05, 0x04, 0x03, 0x18}; // day of week ignored
    EXPECT_EQ(DecodeClock(answer), Clock(2024, 3, 4, 10, 20, 30));

    // Each record breaks one field and keeps the others valid, so a refusal can be traced to that
    // field. The year 100 is refused because the record covers 2000 to 2099.
    const std::vector<ClockRecord> invalid{
        {0, 0, 0, 1, 4, 0, 24},  // month 0
        {0, 0, 0, 1, 32, 1, 24}, // day 32
        {0, 0, 0, 1, 0, 1, 24},  // day 0
        {0, 0, 0, 1, 30, 2, 24}, // 30 February
        {0, 0, 24, 1, 1, 1, 24}, // hour 24
        {0, 60, 0, 1, 1, 1, 24}, // minute 60
        {60, 0, 0, 1, 1, 1, 24}, // second 60
        {0, 0, 0, 1, 1, 1, 100}, // year 2100
    };
    for (const ClockRecord &record : invalid)
        EXPECT_FALSE(DecodeClock(record.data()).has_value()) << int(record[4]) << "." << int(record[5]);
}

TEST(GeneralCp1251, RussianTextBothWays)
{
    const QString text = Q("Котельная №2, ул. Ёлочная «А»");
    const QByteArray bytes = ToCp1251(text);
    // One byte per character: the sizes agree because each character of this text has a place in
    // Windows-1251.
    EXPECT_EQ(bytes.size(), text.size());
    EXPECT_EQ(static_cast<unsigned char>(bytes.at(0)), 0xCA);  // К
    EXPECT_EQ(static_cast<unsigned char>(bytes.at(10)), 0xB9); // №
    EXPECT_EQ(FromCp1251(bytes), text);

    // The blank after \xB8 also ends the escape: with the letter A directly behind it, the
    // compiler would read A as a further hex digit.
    EXPECT_EQ(FromCp1251(QByteArray("\xC0\xFF\xA8\xB8 A")), Q("АяЁё A"));
    // Characters without a byte become one '?' each, also outside the basic plane.
    EXPECT_EQ(ToCp1251(Q("a中😀b")), QByteArray("a??b"));

    // Each of the 256 byte values must survive decoding and encoding, even 0x98, to which
    // Windows-1251 assigns no character. Bytes of a foreign text are thus not lost by a round
    // trip.
    QByteArray every;
    // The counter is an int because an 8-bit one would wrap before reaching 256 and the loop would
    // not end.
    for (int b = 0; b < 256; ++b)
        every.append(static_cast<char>(b));
    EXPECT_EQ(ToCp1251(FromCp1251(every)), every);
}

// --- The general keys of the settings file. ---

IniFile Ini(const char *text)
{
    // The keys come from the text handed to Parse, so the key tests need no file on disk.
    IniFile ini(QStringLiteral("unused.INI"));
    ini.Parse(QByteArray(text));
    return ini;
}

TEST(GeneralKeys, DefaultsWithoutKeys)
{
    GeneralData data;
    // The fields start with values other than the defaults, so the checks below prove that loading
    // writes a default for a missing key instead of leaving the old value.
    data.serialNumber = 7;
    data.holidays.fill(0x0101);
    data.flowScale.fill(1);
    data.thermoCorr.fill(5);
    LoadGeneralKeys(Ini("[General]\r\nLeft=3\r\n"), data);
    EXPECT_EQ(data.serialNumber, 0);
    EXPECT_EQ(data.password, 5947);
    EXPECT_EQ(data.netAddr, 0);
    // 256 is 0x0100, in the packed layout month 1 with day 0, and a zero day means no date.
    for (auto holiday : data.holidays)
        EXPECT_EQ(holiday, 256);
    for (auto correction : data.thermoCorr)
        EXPECT_EQ(correction, 0);
    for (auto scale : data.flowScale)
        EXPECT_EQ(scale, 10);
    EXPECT_EQ(data.linkAddrGuard, 0x5AA5);
}

TEST(GeneralKeys, ValuesAreCutToTheirWidthWithoutRangeCheck)
{
    GeneralData data;
    // The section name is in lower case here and has to be found all the same.
    LoadGeneralKeys(Ini("[general]\nLinkAddr=300\nSerNumber=-1\nPassword=12345\nHoliday15=70000\n"
                        "ThermoCorr3=-5\nThermoCorr4=40000\nFlowScale2=5000\nLinkAddrGuard=4660\n"),
                    data);
    // 300 keeps its low 8 bits: 300 - 256 = 44. In the same way -1 becomes 65535 in the unsigned
    // 16-bit serial number.
    EXPECT_EQ(data.netAddr, 44);
    EXPECT_EQ(data.serialNumber, 65535);
    EXPECT_EQ(data.password, 12345);
    EXPECT_EQ(data.holidays[15], 70000 % 65536);
    EXPECT_EQ(data.thermoCorr[3], -5);
    // The corrections are signed, so 40000 wraps to 40000 - 65536 = -25536, while -5 above stays
    // as it is.
    EXPECT_EQ(data.thermoCorr[4], 40000 - 65536);
    // 5000 is above the 1000 allowed for typed scales but fits the field, so it is kept.
    EXPECT_EQ(data.flowScale[2], 5000);
    EXPECT_EQ(data.linkAddrGuard, 0x1234);
}

TEST(GeneralKeys, SavedInOrderAsUnsignedOrSignedValues)
{
    GeneralData data;
    data.serialNumber = 40000;
    data.password = 65535;
    data.netAddr = 127;
    data.holidays[0] = 12 * 256 + 25;
    data.thermoCorr[3] = -5;
    data.flowScale[2] = 1000;
    IniFile ini(QStringLiteral("unused.INI"));
    // The guard key is in the file before saving, so the checks below can tell whether saving
    // leaves it alone.
    ini.Parse("[General]\r\nLinkAddrGuard=4660\r\n");
    SaveGeneralKeys(ini, data);

    const QString text = QString::fromUtf8(ini.Serialize());
    // Neighbouring keys are compared as one piece of text, which also fixes their order and the CR
    // LF line ends. Holiday0 is 12 * 256 + 25 = 3097, and serial number 40000 must not turn
    // negative.
    EXPECT_TRUE(text.contains(Q("SerNumber=40000\r\nPassword=65535\r\nLinkAddr=127\r\nHoliday0=3097\r\n")));
    // Holiday15 was not set above, so 256 shows that a fresh GeneralData already holds the
    // default. The holidays are followed directly by the corrections.
    EXPECT_TRUE(text.contains(Q("Holiday15=256\r\nThermoCorr0=0\r\n")));
    EXPECT_TRUE(text.contains(Q("ThermoCorr3=-5\r\n")));
    EXPECT_TRUE(text.contains(Q("ThermoCorr13=0\r\nFlowScale0=10\r\nFlowScale1=10\r\nFlowScale2=1000\r\n")));
    EXPECT_TRUE(text.contains(Q("LinkAddrGuard=4660\r\n"))); // read, never written over

    // Loading into a fresh object shows that the saved values can be read back, including 65535
    // and the negative correction.
    GeneralData back;
    LoadGeneralKeys(ini, back);
    EXPECT_EQ(back.serialNumber, 40000);
    EXPECT_EQ(back.password, 65535);
    EXPECT_EQ(back.holidays, data.holidays);
    EXPECT_EQ(back.thermoCorr, data.thermoCorr);
    EXPECT_EQ(back.flowScale, data.flowScale);
    EXPECT_EQ(back.linkAddrGuard, 0x1234);
}

// --- Transfers without a port: nothing is sent and nothing taken over. ---

TEST(GeneralTransfers, WithoutAPortEveryStepReportsTheSendFailure)
{
    GeneralData data;
    // Recognisable values go into the arrays, so a transfer that cleared or filled them despite
    // its failure would show in the comparison at the end.
    data.holidays.fill(0x0101);
    data.thermoCorr.fill(5);
    data.flowScale.fill(7);
    // A full copy taken before the first transfer; all the calls below work on the same data
    // object, so its final state covers them together.
    const GeneralData before = data;

    EXPECT_EQ(ReadHolidays(TestLine(), data).text, Q("Ошибка передачи"));
    EXPECT_EQ(WriteHolidays(TestLine(), data).text, Q("Ошибка передачи"));
    const IdentityReadResult identity = ReadIdentity(TestLine(), data);
    EXPECT_FALSE(identity.ok);
    EXPECT_EQ(identity.text, Q("Ошибка передачи"));
    // The write of the identity adds SN to the message, which names the step that failed. The
    // clock value varies from run to run but does not affect the expected text.
    EXPECT_EQ(WriteIdentity(TestLine(), data, CurrentClock()).text, Q("Ошибка передачи SN"));
    const SensorReadResult thermo = ReadThermo(TestLine(), data, true);
    EXPECT_EQ(thermo.text, Q("Ошибка передачи"));
    // The count of values taken over must be zero as well, not just the text a failure.
    EXPECT_EQ(thermo.taken, 0);
    EXPECT_EQ(ReadFlows(TestLine(), data, true).text, Q("Ошибка передачи"));
    EXPECT_EQ(WriteAllCorrections(TestLine(), data).text, Q("Ошибка передачи"));
    EXPECT_EQ(WriteFlowScales(TestLine(), data).text, Q("Ошибка передачи"));

    // Reads that failed must leave the former values in place rather than defaults or partial
    // answers.
    EXPECT_EQ(data.holidays, before.holidays);
    EXPECT_EQ(data.thermoCorr, before.thermoCorr);
    EXPECT_EQ(data.flowScale, before.flowScale);
    EXPECT_EQ(data.serialNumber, before.serialNumber);
    EXPECT_EQ(data.password, before.password);
}

} // namespace
