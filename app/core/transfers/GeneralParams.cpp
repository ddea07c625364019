#include "GeneralParams.h"

#include "Cp1251.h"
#include "IniFile.h"
#include "Numbers.h"
#include "SerialLine.h"
#include "SettingsKeys.h"
#include "Wake.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>

namespace {

constexpr int kTextLimit = 255; // characters kept of a version text or comment

} // namespace

QString TextFromAnswer(const WakeAnswer &answer)
{
    QString text;
    for (int i = 0; i < answer.length && text.size() < kTextLimit; ++i)
        if (answer.data[i] != 0)
            text.append(FromCp1251(static_cast<char>(answer.data[i])));
    return text;
}

namespace {

// One exchange a sensor, asking by its index, in order; take() decodes each answer into the image. The
// first failure ends the read, keeping the sensors taken before it.
template <class Take>
SensorReadResult ReadSensors(SerialLine &line, std::uint8_t command, int count, Operation operation,
                             Take take)
{
    for (int i = 0; i < count; ++i) {
        ExchangeResult result = Exchange(line, command, RequestWithByte(i), operation);
        if (!result.ok)
            return {Outcome(result), i};
        take(static_cast<std::size_t>(i), result.answer);
    }
    return {Succeeded(operation), count};
}

// One exchange a sensor, its index and its word, in order; the first failure ends the write.
template <class T, std::size_t N>
TransferResult WriteSensorWords(SerialLine &line, std::uint8_t command, const std::array<T, N> &values,
                                Operation operation)
{
    for (std::size_t i = 0; i < N; ++i) {
        WakeRequest request = RequestWithByte(static_cast<int>(i));
        request.Word(static_cast<std::uint16_t>(values[i]));
        const ExchangeResult result = Exchange(line, command, request, operation);
        if (!result.ok)
            return Outcome(result);
    }
    return Succeeded(operation);
}

QString IndexedKey(const char *base, int index)
{
    return QLatin1String(base) + QString::number(index);
}

// The range shown in a rule's message, "(0-65535)".
QString RangeText(const ValueRange &range)
{
    return QStringLiteral("(%1-%2)").arg(range.min).arg(range.max);
}

} // namespace

// --- General groups. ---

std::span<const GeneralKeyGroup> GeneralKeyGroups()
{
    static const GeneralKeyGroup groups[] = {
        {kSerialNumberKey, 1, kSerialRange, ImageGroup::Identity},
        {kPasswordKey, 1, kPasswordRange, ImageGroup::Identity},
        {kLinkAddrKey, 1, kNetAddrRange, ImageGroup::Identity},
        {QLatin1String(kHolidayKeyBase), kHolidayCount, kHolidayRange, ImageGroup::Holidays},
        {QLatin1String(kThermoCorrKeyBase), kThermoCount, kCorrectionRange, ImageGroup::Corrections},
        {QLatin1String(kFlowScaleKeyBase), kFlowCount, kScaleRange, ImageGroup::Corrections},
    };
    return groups;
}

const GeneralKeyGroup *FindGeneralKeyGroup(const QString &key)
{
    for (const GeneralKeyGroup &group : GeneralKeyGroups())
        if (group.key == key)
            return &group;
    return nullptr;
}

// --- Rules. ---

Checked<std::uint16_t> CheckSerial(const QString &text)
{
    return CheckWhole<std::uint16_t>(text, kSerialRange.max,
                                     QStringLiteral("Недопустимый номер ") + RangeText(kSerialRange));
}

Checked<std::uint16_t> CheckPassword(const QString &text)
{
    return CheckWhole<std::uint16_t>(text, kPasswordRange.max,
                                     QStringLiteral("Недопустимый пароль ") + RangeText(kPasswordRange));
}

Checked<std::uint8_t> CheckNetAddr(const QString &text)
{
    return CheckWhole<std::uint8_t>(text, kNetAddrRange.max,
                                    QStringLiteral("Недопустимый адрес ") + RangeText(kNetAddrRange));
}

Checked<QDateTime> CheckClock(const QString &text)
{
    const QString date = Lenient(ShortDateFormat());
    const QStringList formats{date + QLatin1Char(' ') + Lenient(TimeFormat(QLocale::LongFormat)),
                              date + QLatin1Char(' ') + Lenient(TimeFormat(QLocale::ShortFormat)), date};
    for (const QString &format : formats) {
        const QDateTime parsed = QLocale().toDateTime(text.simplified(), format);
        if (parsed.isValid() && parsed.date().year() >= 2000 && parsed.date().year() <= 2099)
            return Checked<QDateTime>::Ok(WallClock(parsed.date(), parsed.time()));
    }
    return Checked<QDateTime>::Error(QStringLiteral("Недопустимые дата/время"));
}

QString CutComment(const QString &text)
{
    return text.left(kCommentFieldWidth);
}

namespace {

// The most days month 1..12 has in any year (a holiday has no year: 29.02 is one); 31 for month 0,
// which the controller keeps as it is.
int LongestMonth(int month)
{
    return month >= 1 && month <= 12 ? QDate(2000, month, 1).daysInMonth() : 31;
}

} // namespace

Checked<std::uint16_t> CheckHoliday(const QString &text)
{
    using Result = Checked<std::uint16_t>;
    const QString entry = text.trimmed();
    if (entry.isEmpty() || entry == QLatin1String("-") || entry == QLatin1String("--.--"))
        return Result::Ok(kHolidayEmpty); // no date
    const qsizetype dot = entry.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return Result::Error(QStringLiteral("Недопустимая дата"));
    const WholeNumber day = ParseWhole(entry.left(dot));
    const WholeNumber month = ParseWhole(entry.mid(dot + 1));
    if (!day.isNumber || !month.isNumber)
        return Result::Error(QStringLiteral("Недопустимое число"));
    if (!InRange(month, 0, 12) || !InRange(day, 0, LongestMonth(static_cast<int>(month.value))))
        return Result::Error(QStringLiteral("Недопустимая дата"));
    return Result::Ok(static_cast<std::uint16_t>(month.value * 256 + day.value));
}

Checked<std::int16_t> CheckCorrection(const QString &text)
{
    const std::optional<double> x = ParseDecimal(text);
    if (!x)
        return Checked<std::int16_t>::Error(QStringLiteral("Недопустимое число"));
    const double tenths = RoundHalfEven(*x * 10);
    const double v = RoundHalfEven(tenths / 5) * 5; // steps of half a degree
    if (v > kCorrectionRange.max || v < kCorrectionRange.min)
        return Checked<std::int16_t>::Error(QStringLiteral("Превышен диапазон"));
    return Checked<std::int16_t>::Ok(static_cast<std::int16_t>(v));
}

Checked<std::uint16_t> CheckScale(const QString &text)
{
    const WholeNumber number = ParseWhole(text);
    if (!number.isNumber)
        return Checked<std::uint16_t>::Error(QStringLiteral("Недопустимое число"));
    if (!InRange(number, kScaleRange.min, kScaleRange.max))
        return Checked<std::uint16_t>::Error(QStringLiteral("Превышен диапазон"));
    return Checked<std::uint16_t>::Ok(static_cast<std::uint16_t>(number.value));
}

// --- Display texts. ---

QString HolidayText(std::uint16_t holiday)
{
    const int day = holiday & 0xFF;
    const int month = holiday >> 8;
    if (day == 0)
        return QStringLiteral("--.--");
    const auto twoDigits = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    return twoDigits(day) + QLatin1Char('.') + twoDigits(month);
}

QString ThermoName(int sensor)
{
    static const std::array<QString, kThermoCount> names{
        QStringLiteral("Тнар.в.1"), QStringLiteral("Тнар.в.2"), QStringLiteral("К1 Тсм."),
        QStringLiteral("К1 Тобр."), QStringLiteral("К1 Tп.1"),  QStringLiteral("К1 Tп.2"),
        QStringLiteral("К2 Тсм."),  QStringLiteral("К2 Тобр."), QStringLiteral("К2 Tп.1"),
        QStringLiteral("К2 Tп.2"),  QStringLiteral("К3 Тгвс"),  QStringLiteral("К3 Тсм."),
        QStringLiteral("К3 Тобр."), QStringLiteral("Tсетевая"),
    };
    return sensor >= 0 && sensor < kThermoCount ? names[static_cast<std::size_t>(sensor)] : QString();
}

QString TemperatureText(std::int16_t temperature, std::uint8_t status)
{
    if (temperature == kThermoError)
        return QStringLiteral("А Err=") + QString::number(status);
    if (temperature == kThermoNoValue)
        return QStringLiteral("--");
    return TenthsText(temperature);
}

QString CorrectionText(std::int16_t correction)
{
    return TenthsText(correction);
}

QString FlowText(std::int16_t flow)
{
    return TenthsText(flow);
}

QString ScaleText(std::uint16_t scale)
{
    return QString::number(scale);
}

// --- Clock record. ---

ClockRecord PackClock(const QDateTime &clock)
{
    const QDate date = clock.date();
    const QTime time = clock.time();
    return {static_cast<std::uint8_t>(time.second()),    static_cast<std::uint8_t>(time.minute()),
            static_cast<std::uint8_t>(time.hour()),      static_cast<std::uint8_t>(date.dayOfWeek()),
            static_cast<std::uint8_t>(date.day()),       static_cast<std::uint8_t>(date.month()),
            static_cast<std::uint8_t>(date.year() % 100)};
}

std::optional<QDateTime> DecodeClock(const std::uint8_t *record)
{
    const int second = record[0], minute = record[1], hour = record[2];
    const int day = record[4], month = record[5], year = record[6];
    if (second > 59 || minute > 59 || hour > 23 || year > 99)
        return std::nullopt;
    const QDate date(2000 + year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return WallClock(date, QTime(hour, minute, second));
}

void TakeClock(GeneralData &data, const QDateTime &clock)
{
    data.clock = clock;
    data.clockTakenAt = std::chrono::steady_clock::now();
}

QDateTime RunningClock(const GeneralData &data)
{
    if (!data.clock.isValid())
        return {};
    const auto since = std::chrono::steady_clock::now() - data.clockTakenAt;
    return data.clock.addSecs(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// --- Transfers. ---

TransferResult ReadHolidays(SerialLine &line, GeneralData &data)
{
    ExchangeResult result = Exchange(line, CMD_HOLIDAY_RD, WakeRequest{}, Operation::HolidaysRead);
    if (result.ok)
        for (auto &holiday : data.holidays)
            holiday = result.answer.Uword();
    return Outcome(result);
}

TransferResult WriteHolidays(SerialLine &line, const GeneralData &data)
{
    WakeRequest request;
    for (const auto holiday : data.holidays)
        request.Word(holiday);
    return Outcome(Exchange(line, CMD_HOLIDAY_WR, request, Operation::HolidaysWrite));
}

IdentityReadResult ReadIdentity(SerialLine &line, GeneralData &data)
{
    IdentityReadResult outcome;
    const auto read = [&line, &outcome](std::uint8_t command) {
        ExchangeResult result = Exchange(line, command, WakeRequest{}, Operation::IdentityRead);
        static_cast<TransferResult &>(outcome) = Outcome(result);
        return result;
    };

    ExchangeResult result = read(CMD_SN_RD);
    if (!result.ok)
        return outcome;
    data.serialNumber = result.answer.Uword();
    outcome.taken = kItemVersion;

    result = read(CMD_INFO_RD);
    if (!result.ok)
        return outcome;
    data.version = TextFromAnswer(result.answer);
    outcome.taken = kItemComment;

    result = read(CMD_COMMENT_RD);
    if (!result.ok)
        return outcome;
    data.comment = TextFromAnswer(result.answer);
    outcome.taken = kItemPassword;

    result = read(CMD_PASSWORD_RD);
    if (!result.ok)
        return outcome;
    data.password = result.answer.Uword();
    outcome.taken = kItemNetAddr;

    result = read(CMD_LINKADDR_RD);
    if (!result.ok)
        return outcome;
    data.netAddr = result.answer.Byte();
    outcome.taken = kItemClock;

    result = read(CMD_CLOCK_RD);
    if (!result.ok)
        return outcome;
    const std::optional<QDateTime> clock = DecodeClock(result.answer.data);
    if (!clock) {
        // A clock that is no date reads as the item's execution error.
        static_cast<TransferResult &>(outcome) =
            Failed(Operation::IdentityRead, ExchangeFault::Short, CMD_CLOCK_RD);
        outcome.refreshPage = false;
        return outcome;
    }
    TakeClock(data, *clock);
    outcome.taken = kIdentityItemCount;
    static_cast<TransferResult &>(outcome) = Succeeded(Operation::IdentityReadWhole);
    return outcome;
}

namespace {

// The outcome with where the controller answers now, when a written address moved it.
TransferResult WithMoved(TransferResult result, const QString &moved)
{
    result.text += moved;
    return result;
}

} // namespace

TransferResult WriteIdentity(SerialLine &line, GeneralData &data, const QDateTime &now,
                             bool withComment)
{
    WakeRequest serial;
    serial.Word(data.serialNumber);
    WakeRequest comment; // as much of it as a frame holds
    for (const char byte : ToCp1251(data.comment).left(WAKE_BUFFER_SIZE))
        comment.Byte(static_cast<std::uint8_t>(byte));
    WakeRequest password;
    password.Word(data.password);
    WakeRequest netAddr;
    netAddr.Word(data.linkAddrGuard).Byte(data.netAddr);
    const QDateTime sentClock = data.clock.isValid() ? RunningClock(data) : now;
    WakeRequest clock;
    for (const std::uint8_t byte : PackClock(sentClock))
        clock.Byte(byte);

    const struct {
        std::uint8_t command;
        const WakeRequest &request;
    } steps[] = {
        {CMD_SN_WR, serial},        {CMD_COMMENT_WR, comment}, {CMD_PASSWORD_WR, password},
        {CMD_LINKADDR_WR, netAddr}, {CMD_CLOCK_WR, clock},
    };
    QString moved; // where the controller answers after a new address
    for (const auto &step : steps) {
        if (step.command == CMD_COMMENT_WR && !withComment)
            continue;
        const ExchangeResult result = Exchange(line, step.command, step.request, Operation::IdentityWrite);
        if (!result.ok)
            return WithMoved(Outcome(result), moved);
        if (step.command == CMD_LINKADDR_WR && line.Address() != 0 && line.Address() != data.netAddr) {
            line.SetAddress(data.netAddr);
            moved = QStringLiteral("; регулятор теперь отвечает по адресу %1").arg(data.netAddr);
        }
    }
    if (data.clock.isValid())
        TakeClock(data, sentClock);
    return WithMoved(Succeeded(Operation::IdentityWriteWhole), moved);
}

SensorReadResult ReadThermo(SerialLine &line, GeneralData &data, bool withCorrections)
{
    return ReadSensors(line, CMD_THERMO_RD, kThermoCount, Operation::ThermoRead,
                       [&](std::size_t sensor, WakeAnswer &answer) {
                           data.thermoTemp[sensor] = answer.Word();
                           const std::int16_t correction = answer.Word();
                           if (withCorrections)
                               data.thermoCorr[sensor] = correction;
                           data.thermoStatus[sensor] = answer.Byte();
                       });
}

TransferResult WriteThermoCorrections(SerialLine &line, const GeneralData &data)
{
    return WriteSensorWords(line, CMD_THERMO_CORR_WR, data.thermoCorr, Operation::ThermoCorrectionsWrite);
}

SensorReadResult ReadFlows(SerialLine &line, GeneralData &data, bool withCorrections)
{
    return ReadSensors(line, CMD_FLOW_RD, kFlowCount, Operation::FlowRead,
                       [&](std::size_t sensor, WakeAnswer &answer) {
                           data.flow[sensor] = answer.Word();
                           const std::uint16_t scale = answer.Uword();
                           if (withCorrections)
                               data.flowScale[sensor] = scale;
                       });
}

TransferResult WriteFlowScales(SerialLine &line, const GeneralData &data)
{
    return WriteSensorWords(line, CMD_FLOW_SCALE_WR, data.flowScale, Operation::FlowScalesWrite);
}

TransferResult WriteAllCorrections(SerialLine &line, const GeneralData &data)
{
    TransferResult result = WriteThermoCorrections(line, data);
    if (!result.ok)
        return result;
    result = WriteFlowScales(line, data);
    if (!result.ok)
        return result;
    return Succeeded(Operation::AllCorrectionsWrite);
}

// --- Settings keys. ---

void LoadGeneralKeys(const IniFile &ini, GeneralData &data)
{
    // Cut to the width of the value, without a range check: the rules are for typed values only.
    const auto read = [&ini](const QString &key, int fallback) {
        return ini.ReadInteger(kGeneralSection, key, fallback);
    };
    data.serialNumber = static_cast<std::uint16_t>(read(kSerialNumberKey, 0));
    data.password = static_cast<std::uint16_t>(read(kPasswordKey, HEATPILOT_DEFAULT_PASSWORD));
    data.netAddr = static_cast<std::uint8_t>(read(kLinkAddrKey, 0));
    for (int i = 0; i < kHolidayCount; ++i)
        data.holidays[static_cast<std::size_t>(i)] =
            static_cast<std::uint16_t>(read(IndexedKey(kHolidayKeyBase, i), kHolidayEmpty));
    for (int i = 0; i < kThermoCount; ++i)
        data.thermoCorr[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(read(IndexedKey(kThermoCorrKeyBase, i), 0));
    for (int i = 0; i < kFlowCount; ++i)
        data.flowScale[static_cast<std::size_t>(i)] =
            static_cast<std::uint16_t>(read(IndexedKey(kFlowScaleKeyBase, i), 10));
    data.linkAddrGuard =
        static_cast<std::uint16_t>(read(kLinkAddrGuardKey, HEATPILOT_LINKADDR_GUARD)); // never written
}

void SaveGeneralKeys(IniFile &ini, const GeneralData &data)
{
    const auto write = [&ini](const QString &key, int value) {
        ini.WriteInteger(kGeneralSection, key, value);
    };
    write(kSerialNumberKey, data.serialNumber);
    write(kPasswordKey, data.password);
    write(kLinkAddrKey, data.netAddr);
    for (int i = 0; i < kHolidayCount; ++i)
        write(IndexedKey(kHolidayKeyBase, i), data.holidays[static_cast<std::size_t>(i)]);
    for (int i = 0; i < kThermoCount; ++i)
        write(IndexedKey(kThermoCorrKeyBase, i), data.thermoCorr[static_cast<std::size_t>(i)]);
    for (int i = 0; i < kFlowCount; ++i)
        write(IndexedKey(kFlowScaleKeyBase, i), data.flowScale[static_cast<std::size_t>(i)]);
}
