/*
 * Moves a loop's parameters, return-water curve and weekly schedule between the image in memory,
 * the serial line and the settings file. One field table drives the parameter paths: a row's
 * position is the parameter number and sets the memory order, its part and offset place the value
 * in one of two transfer blocks, and its key and default serve the file. A transfer of several
 * steps joins their outcomes so that the first failure is the one returned, though later steps may
 * still run. The curve travels in one request and the schedule in one request per day.
 */
#include "LoopParams.h"

#include "IniFile.h"
#include "LoopGrids.h"
#include "SettingsKeys.h"
#include "Wake.h"

namespace {

// Number, key, member, transfer part, offset in the part, default in the settings file.
const std::array<LoopField, kLoopParamCount> kFields{{
    {"mode", &LoopParams::mode, 1, 0, 0},
    {"t_cycle", &LoopParams::t_cycle, 1, 1, 5000},
    {"t_action", &LoopParams::t_action, 1, 3, 50},
    {"k_prop", &LoopParams::k_prop, 1, 5, 10},
    {"k_integr", &LoopParams::k_integr, 1, 6, 300},
    {"k_diff", &LoopParams::k_diff, 1, 8, 0},
    {"t_protect", &LoopParams::t_protect, 1, 9, 10},
    {"relay_mode", &LoopParams::relay_mode, 2, 0, 1},
    {"t_pump_protect", &LoopParams::t_pump_protect, 2, 9, 1},
    {"relay_alternating", &LoopParams::relay_alternating, 2, 13, 1},
    {"t_pump_work", &LoopParams::t_pump_work, 2, 14, 24},
    {"t_psens_fail", &LoopParams::t_psens_fail, 2, 15, 5},
    {"flow_mode", &LoopParams::flow_mode, 2, 16, 0},
    {"flow_limit", &LoopParams::flow_limit, 2, 17, 250},
    {"k_slope1", &LoopParams::k_slope1, 1, 14, 10},
    {"k_slope2", &LoopParams::k_slope2, 1, 15, 5},
    {"T_point", &LoopParams::T_point, 1, 16, -50},
    {"T_start", &LoopParams::T_start, 1, 18, 50},
    {"T_quiet", &LoopParams::T_quiet, 1, 20, 10},
    {"k_corr", &LoopParams::k_corr, 1, 21, 0},
    {"T_min", &LoopParams::T_min, 1, 22, 200},
    {"T_max", &LoopParams::T_max, 1, 24, 800},
    {"T_back_crit", &LoopParams::T_back_crit, 1, 26, 300},
    {"t_warmup", &LoopParams::t_warmup, 1, 28, 1},
    {"T_max_back", &LoopParams::T_max_back, 1, 29, 600},
    {"T_max_mixt", &LoopParams::T_max_mixt, 1, 31, 800},
    {"T_summer", &LoopParams::T_summer, 1, 33, 150},
    {"T_summer_hist", &LoopParams::T_summer_hist, 1, 35, 50},
    {"t_season_running", &LoopParams::t_season_running, 1, 36, 7},
    {"t_season_pulse", &LoopParams::t_season_pulse, 1, 37, 5},
    {"N_outsens", &LoopParams::N_outsens, 1, 38, 1},
    {"t_arc", &LoopParams::t_arc, 1, 10, 60},
    {"average_on", &LoopParams::average_on, 1, 12, 0},
    {"overwrite_on", &LoopParams::overwrite_on, 1, 13, 1},
    {"TR_outside", &LoopParams::TR_outside, 2, 1, 50},
    {"TR_mixt", &LoopParams::TR_mixt, 2, 3, 500},
    {"TR_back", &LoopParams::TR_back, 2, 5, 350},
    {"TR_d_back", &LoopParams::TR_d_back, 2, 7, -10},
    {"TR_d_mixt", &LoopParams::TR_d_mixt, 2, 11, 100},
    {"TR_d_mixt_mode", &LoopParams::TR_d_mixt_mode, 2, 10, 0},
    {"T_max_mixt_enable", &LoopParams::T_max_mixt_enable, 1, 39, 0},
}};

// The return-water curve of a fresh settings file, from -35 °C up, in 0.1 °C.
constexpr std::array<std::int16_t, kCurvePoints> kDefaultCurve{
    520, 520, 520, 520, 520, 520, 520, 520, 520, 520, 520, 520, // -35 .. -24
    530, 540, 550, 560, 570, 580, 570, 560, 560, 550, 540, 530, // -23 .. -12
    520, 510, 500, 490, 490, 480, 470, 450, 450, 440, 430,      // -11 .. -1
    420, 410, 400, 390, 390, 380, 370, 360, 340, 330,           // 0 .. 9
    310, 310, 310, 310, 310, 310,                               // 10 .. 15
};
constexpr std::uint16_t kDefaultPointTemp = 200; // 20,0 °C, relay off

// The lookup is checked: a number outside the table, negative ones included, throws
// std::out_of_range.
const LoopField &Field(int paramNo)
{
    return kFields.at(static_cast<std::size_t>(paramNo));
}

// A field's value as the 16 bits that travel (an 8-bit field in the low byte).
std::uint16_t RawValue(const LoopParams &params, const LoopField &field)
{
    // The number is worked out from the field's address, so the reference must point into kFields
    // itself; a copy of the row would give a meaningless number. Negative values keep their two's
    // complement bits: -50 travels as 0xFFCE.
    return static_cast<std::uint16_t>(LoopParamValue(params, static_cast<int>(&field - kFields.data())));
}

// Low byte first: 5000 (0x1388) is stored as 88 13. An 8-bit field writes one byte only, since the
// byte after it belongs to the next field.
void PutField(std::uint8_t *bytes, int offset, const LoopField &field, std::uint16_t raw)
{
    bytes[offset] = static_cast<std::uint8_t>(raw & 0xFF);
    if (FieldSize(field) == 2)
        bytes[offset + 1] = static_cast<std::uint8_t>(raw >> 8);
}

// The result carries no sign. SetLoopParam restores it by casting to the member's own type, so the
// two are used together.
std::uint16_t GetField(const std::uint8_t *bytes, int offset, const LoopField &field)
{
    if (FieldSize(field) == 1)
        return bytes[offset];
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// Fields land at their own offsets, so the order of table rows does not matter here. Nothing
// checks the offsets against N: a new row's offset plus size must fit the part, and a gap between
// fields would go out as zero.
template <std::size_t N> std::array<std::uint8_t, N> PackPart(const LoopParams &params, int part)
{
    std::array<std::uint8_t, N> bytes{};
    for (const LoopField &field : kFields)
        if (field.part == part)
            PutField(bytes.data(), field.offset, field, RawValue(params, field));
    return bytes;
}

template <std::size_t N> WakeRequest LoopRequest(int loop, const std::array<std::uint8_t, N> &layout)
{
    WakeRequest request = RequestWithByte(loop);
    for (const std::uint8_t byte : layout)
        request.Byte(byte);
    return request;
}

// Offsets in the controller's memory order: the fields one after another by number.
std::array<int, kLoopParamCount> MemoryOffsets()
{
    // A running sum without padding, so inserting, moving or resizing a row shifts all rows after
    // it. These offsets differ from the transfer ones: relay_mode follows t_protect at 10 here,
    // but opens part 2 at offset 0.
    std::array<int, kLoopParamCount> offsets{};
    int offset = 0;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        offsets[i] = offset;
        offset += FieldSize(kFields[i]);
    }
    return offsets;
}

// A step's outcome joins the outcome so far; the first failure stays in front of later successes.
void Then(TransferResult &overall, const TransferResult &step)
{
    // Later failures are dropped as well. The overall result has to start as ok, otherwise no step
    // could ever replace it.
    if (overall.ok)
        overall = step;
}

int PartSize(int part)
{
    return part == 1 ? kPart1Size : kPart2Size;
}

// A part answered by anything but its own command (a refusal, a late answer to another request) takes
// nothing over, and the status says what came.
TransferResult PartOutcome(const ExchangeResult &result)
{
    TransferResult outcome = Outcome(result);
    if (result.code == ExchangeFault::WrongCommand)
        outcome.text =
            QStringLiteral("%1: пришел ответ %2").arg(outcome.text, AnswerDescription(result.answer));
    return outcome;
}

// Takes the part's fields that the answer carries; a short answer is reported, not refused.
TransferResult TakePart(LoopParams &params, int part, const ExchangeResult &result)
{
    // Unpacking runs before the failure is built, so the fields that did arrive stay in params. A
    // failed result therefore does not mean an untouched image.
    if (!UnpackPart(params, part, result.answer.data, result.answer.length)) {
        TransferResult outcome = Failed(Operation::LoopParamsPartRead, ExchangeFault::Short, result.command);
        outcome.text = ShortPartText(part, result.answer.length, PartSize(part));
        return outcome;
    }
    return Outcome(result);
}

// Reading and writing share this head, so both cover the whole curve; the writer appends its
// values behind it.
WakeRequest CurveRequest(int loop)
{
    WakeRequest request = RequestWithByte(loop);
    request.Byte(0).Byte(kCurvePoints);
    return request;
}

WakeRequest DayRequest(int loop, int dayRow)
{
    WakeRequest request = RequestWithByte(loop);
    request.Byte(static_cast<std::uint8_t>(ScheduleDayCode(dayRow)));
    return request;
}

// The write steps of curve and schedule go on after a refusal but not after a line failure.
bool LineFailed(const ExchangeResult &result)
{
    // Tested is the one failing step that counts as a refusal. A failure at another step makes the
    // writer give up the remaining days.
    return !result.ok && result.failedAt != ExchangeStep::Tested;
}

int ReadKey(const IniFile &ini, const QString &section, const QString &key, int fallback)
{
    return ini.ReadInteger(section, key, fallback);
}

// Days and points count from 0 and are rows, not the controller's day codes: the first point of
// row 0 is "Day0_point0_time", although that day is sent with code 8.
QString PointKey(int day, int point, const char *item)
{
    return QStringLiteral("Day%1_point%2_%3").arg(day).arg(point).arg(QLatin1String(item));
}

} // namespace

// Keys name the outdoor temperature instead of the index: with the curve starting at -35 °C, index
// 0 is "Temp_-35" and index 50 is "Temp_15".
QString CurveKey(int index)
{
    return QStringLiteral("Temp_%1").arg(index + kCurveLowest);
}

LoopKind LoopKindOf(int loop, const LoopParams &params)
{
    // Loops count from 0, so this is the third one. It is hot water whatever its mode byte holds;
    // for the others bit 6 alone decides, so mode 0x43 is ventilation and 0x03 is heating.
    if (loop == 2)
        return kHotWater;
    return (params.mode & 0x40) ? kVentilation : kHeating;
}

const std::array<LoopField, kLoopParamCount> &LoopFields()
{
    return kFields;
}

// The size follows from the member's type, so the table need not repeat it. Whatever is not an
// 8-bit member counts as two bytes; a wider member type would need its own case here and in
// PutField and GetField.
int FieldSize(const LoopField &field)
{
    return std::holds_alternative<U8Member>(field.member) ? 1 : 2;
}

int LoopParamValue(const LoopParams &params, int paramNo)
{
    // The member pointer's type picks the read, and widening to int keeps the sign of signed
    // members, which the settings file and the range checks need.
    return std::visit([&params](auto member) -> int { return params.*member; }, Field(paramNo).member);
}

void SetLoopParam(LoopParams &params, int paramNo, int value)
{
    // There is no range check: 70000 put into a 16-bit field becomes 4464, and 300 put into an
    // 8-bit field becomes 44. The same cast turns the raw 0xFFCE from the line back into -50 in a
    // signed 16-bit member.
    std::visit(
        [&params, value](auto member) {
            using T = std::remove_reference_t<decltype(params.*member)>;
            params.*member = static_cast<T>(value); // the low 8 or 16 bits
        },
        Field(paramNo).member);
}

std::int16_t ClampActionTime(LoopParams &params)
{
    // The product is computed as int, so a cycle of 5000 passes through 35000 without overflowing
    // 16 bits and gives 3500. Division comes last and rounds down: a cycle of 105 allows 73. The
    // action time is only ever lowered here, so a longer cycle does not raise it again.
    const int limit = params.t_cycle * 7 / 10;
    if (params.t_action > limit)
        params.t_action = static_cast<std::int16_t>(limit);
    return params.t_action;
}

std::array<std::uint8_t, kPart1Size> PackPart1(const LoopParams &params)
{
    return PackPart<kPart1Size>(params, 1);
}

std::array<std::uint8_t, kPart2Size> PackPart2(const LoopParams &params)
{
    return PackPart<kPart2Size>(params, 2);
}

// A field is taken only when all its bytes arrived; the others keep their old values. With two
// bytes of part 1, mode is stored but t_cycle, which needs bytes 1 and 2, is not. The result tells
// whether the whole part was there, and surplus bytes are ignored.
bool UnpackPart(LoopParams &params, int part, const std::uint8_t *data, int length)
{
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        const LoopField &field = kFields[i];
        if (field.part == part && field.offset + FieldSize(field) <= length)
            SetLoopParam(params, static_cast<int>(i), GetField(data, field.offset, field));
    }
    return length >= PartSize(part);
}

// No length is passed, so the caller must supply a buffer that covers every field of the table,
// kMemoryOrderSize bytes.
LoopParams UnpackMemoryOrder(const std::uint8_t *bytes)
{
    LoopParams params;
    const auto offsets = MemoryOffsets();
    for (std::size_t i = 0; i < kFields.size(); ++i)
        SetLoopParam(params, static_cast<int>(i), GetField(bytes, offsets[i], kFields[i]));
    return params;
}

// Uses the same offsets as UnpackMemoryOrder, so unpacking the result gives back the same field
// values. kMemoryOrderSize must cover the sum of all field sizes, because PutField does not check
// the end of the array.
std::array<std::uint8_t, kMemoryOrderSize> PackMemoryOrder(const LoopParams &params)
{
    std::array<std::uint8_t, kMemoryOrderSize> bytes{};
    const auto offsets = MemoryOffsets();
    for (std::size_t i = 0; i < kFields.size(); ++i)
        PutField(bytes.data(), offsets[i], kFields[i], RawValue(params, kFields[i]));
    return bytes;
}

int ScheduleDayCode(int dayRow)
{
    // Row 0 is sent as 8 and the other rows as their own number, so day code 0 never goes out.
    return dayRow == 0 ? 8 : dayRow;
}

// --- Transfers. ---

TransferResult ReadLoopParams(SerialLine &line, LoopParams &params, int loop)
{
    const ExchangeResult part1 =
        Exchange(line, CMD_PARAMS1_RD, RequestWithByte(loop), Operation::LoopParamsPartRead, kPart1Size);
    // A failed exchange ends the read before params is touched. A part 1 that is merely short goes
    // on to part 2, and its failure stays the overall result even when part 2 arrives complete.
    if (!part1.ok)
        return PartOutcome(part1);
    TransferResult overall = TakePart(params, 1, part1);
    const ExchangeResult part2 =
        Exchange(line, CMD_PARAMS2_RD, RequestWithByte(loop), Operation::LoopParamsPartRead, kPart2Size);
    Then(overall, part2.ok ? TakePart(params, 2, part2) : PartOutcome(part2));
    return overall;
}

namespace {

void NoteStep(LoopWriteSteps *steps, bool ok, const QString &name, bool day = false)
{
    // Callers that need no report pass nullptr. Days go to lists of their own so that
    // ScheduleSteps can fold a complete week into one word.
    if (!steps)
        return;
    (day ? (ok ? steps->writtenDays : steps->failedDays) : (ok ? steps->written : steps->failed)) << name;
}

// "расписание" when every day went, else the days: "расписание (ПНД, ВТР)".
QStringList ScheduleSteps(const QStringList &days)
{
    // Completeness is judged by the count alone, so a day must be noted no more than once per
    // write. An empty list gives no entry at all, which keeps stray commas out of the joined text.
    if (days.isEmpty())
        return {};
    if (days.size() == kScheduleDays)
        return {QStringLiteral("расписание")};
    return {QStringLiteral("расписание (%1)").arg(days.join(QStringLiteral(", ")))};
}

} // namespace

TransferResult WriteLoopParams(SerialLine &line, const LoopParams &params, int loop, LoopWriteSteps *steps)
{
    TransferResult overall{true, {}};
    // Both parts are sent regardless of how the first one went, even after a line failure, so the
    // controller can end up with only one of them. The steps list then tells which one was
    // accepted.
    const auto writePart = [&](std::uint8_t command, int part, const auto &packed) {
        const QString name = QStringLiteral("%1-я часть параметров").arg(part);
        const TransferResult result =
            Outcome(Exchange(line, command, LoopRequest(loop, packed), Operation::LoopParamsPartWrite));
        NoteStep(steps, result.ok, name);
        Then(overall, result);
    };
    writePart(CMD_PARAMS1_WR, 1, PackPart1(params));
    writePart(CMD_PARAMS2_WR, 2, PackPart2(params));
    return overall;
}

namespace {

TransferResult ReadCurve(SerialLine &line, LoopRecord &record, int loop)
{
    // The words are taken in index order, from the coldest point up. After a failed exchange the
    // record keeps its old curve.
    ExchangeResult result = Exchange(line, CMD_GRAF_RD, CurveRequest(loop), Operation::CurveRead);
    if (result.ok)
        for (auto &value : record.backWater)
            value = result.answer.Word();
    return Outcome(result);
}

TransferResult ReadSchedule(SerialLine &line, LoopRecord &record, int loop)
{
    ExchangeResult result;
    // The first failed day ends the reading. Days read before it are already in the record, so a
    // failure can leave a mix of new and old days.
    for (int day = 0; day < kScheduleDays; ++day) {
        result = Exchange(line, CMD_SETPOINT_RD, DayRequest(loop, day), Operation::ScheduleRead);
        if (!result.ok)
            return Outcome(result);
        for (SchedulePoint &point : record.schedule[static_cast<std::size_t>(day)]) {
            // A point arrives as hour, minute, temperature and relay. Each read is a statement of
            // its own because each one moves on through the answer, and C++ does not fix the order
            // in which the operands of | are evaluated.
            const int hour = result.answer.Byte();
            const int minute = result.answer.Byte();
            const std::uint16_t temp = result.answer.Uword();
            const std::uint8_t relay = result.answer.Byte();
            // Hour and minute share one word: 6:30 becomes 0x061E. The relay flag goes into bit 15
            // above the temperature: 200 with the relay on becomes 0x80C8.
            point.time = static_cast<std::uint16_t>(hour << 8 | minute);
            point.temp = static_cast<std::uint16_t>((temp & 0x7FFF) | (relay & 1) << 15);
        }
    }
    return Outcome(result);
}

} // namespace

TransferResult ReadCurveAndSchedule(SerialLine &line, LoopRecord &record, int loop)
{
    const TransferResult curve = ReadCurve(line, record, loop);
    // The curve just read stays in the record even when the schedule then fails.
    return curve.ok ? ReadSchedule(line, record, loop) : curve;
}

TransferResult WriteCurveAndSchedule(SerialLine &line, const LoopRecord &record, int loop, bool curve,
                                     bool schedule, LoopWriteSteps *steps)
{
    TransferResult overall{true, {}};
    if (curve) {
        WakeRequest request = CurveRequest(loop);
        for (const std::int16_t value : record.backWater)
            request.Word(static_cast<std::uint16_t>(value));
        const ExchangeResult result = Exchange(line, CMD_GRAF_WR, request, Operation::CurveWrite);
        NoteStep(steps, result.ok, QStringLiteral("график обратной воды"));
        Then(overall, Outcome(result));
        // A refused curve still lets the days go out, while a line failure ends the writing. Days
        // never tried then appear neither as written nor as failed.
        if (LineFailed(result) || !schedule)
            return overall;
    }

    for (int day = 0; day < kScheduleDays && schedule; ++day) {
        WakeRequest request = DayRequest(loop, day);
        for (const SchedulePoint &point : record.schedule[static_cast<std::size_t>(day)]) {
            // The reverse of ReadSchedule's packing: 0x061E goes out as bytes 6 and 30, and 0x80C8
            // as the word 200 followed by relay byte 1. The flag has to be masked off the
            // temperature because it travels separately.
            request.Byte(static_cast<std::uint8_t>(point.time >> 8))
                .Byte(static_cast<std::uint8_t>(point.time & 0xFF));
            request.Word(static_cast<std::uint16_t>(point.temp & 0x7FFF))
                .Byte(static_cast<std::uint8_t>(point.temp >> 15));
        }
        const ExchangeResult result = Exchange(line, CMD_SETPOINT_WR, request, Operation::ScheduleWrite);
        NoteStep(steps, result.ok, ScheduleDayName(day).trimmed(), true);
        Then(overall, Outcome(result));
        if (LineFailed(result))
            return overall;
    }
    return overall;
}

LoopReadResult ReadLoop(SerialLine &line, LoopRecord &record, int loop)
{
    LoopReadResult overall;
    // Only the base part is set to success; the taken flags and the failure list keep their
    // initial state.
    static_cast<TransferResult &>(overall) = {true, {}};
    // The overall result holds just the first failure, while the list collects the text of each
    // failed step.
    const auto step = [&overall](const TransferResult &result) {
        Then(overall, result);
        if (!result.ok)
            overall.failures << result.text;
        return result.ok;
    };
    // A failure here does not hold back the curve. The flag is also false after a short part,
    // although the fields that came are already in the record.
    overall.paramsTaken = step(ReadLoopParams(line, record.params, loop));
    overall.curveTaken = step(ReadCurve(line, record, loop));
    // As before: the schedule is asked for only after the curve came.
    overall.scheduleTaken = overall.curveTaken && step(ReadSchedule(line, record, loop));
    return overall;
}

TransferResult WriteLoop(SerialLine &line, const LoopRecord &record, int loop, LoopWriteParts parts)
{
    TransferResult overall{true, {}};
    LoopWriteSteps steps;
    if (parts.params)
        overall = WriteLoopParams(line, record.params, loop, &steps);
    // Runs even when the parameters failed; Then keeps the parameters' error in front. The steps
    // object is shared by both calls, so the lists below cover the whole write.
    if (parts.curve || parts.schedule)
        Then(overall, WriteCurveAndSchedule(line, record, loop, parts.curve, parts.schedule, &steps));
    const QStringList written = steps.written + ScheduleSteps(steps.writtenDays);
    // The lists are added only to a partial write. If part 2 was refused and the rest went
    // through, the error text is continued with ": 2-я часть параметров; записаны: 1-я часть
    // параметров, расписание".
    if (overall.ok || written.isEmpty())
        return overall; // all or nothing went: the step's own text says it
    const QStringList failed = steps.failed + ScheduleSteps(steps.failedDays);
    overall.text += QStringLiteral(": %1; записаны: %2")
                        .arg(failed.join(QStringLiteral(", ")), written.join(QStringLiteral(", ")));
    return overall;
}

// --- Settings sections. ---

QString LoopSection(int loop, const char *kind)
{
    // Section names count loops from 1: loop 0 lives in the sections that begin with "Loop1".
    return QStringLiteral("Loop%1%2").arg(loop + 1).arg(QLatin1String(kind));
}

void LoadLoopParams(const IniFile &ini, int loop, LoopParams &params)
{
    // Cut to the field's width, without a range check: the editors' limits are for typed values only.
    const QString section = LoopSection(loop, kLoopParamsKind);
    // A key missing from the file yields the table's default, so loading replaces every parameter
    // and nothing of the previous image remains.
    for (std::size_t i = 0; i < kFields.size(); ++i)
        SetLoopParam(params, static_cast<int>(i),
                     ReadKey(ini, section, QLatin1String(kFields[i].key), kFields[i].defaultValue));
}

// Fields equal to their defaults are written too, so changing a default in the table later does
// not alter files already saved.
void SaveLoopParams(IniFile &ini, int loop, const LoopParams &params)
{
    const QString section = LoopSection(loop, kLoopParamsKind);
    for (std::size_t i = 0; i < kFields.size(); ++i)
        ini.WriteInteger(section, QLatin1String(kFields[i].key), LoopParamValue(params, static_cast<int>(i)));
}

void LoadCurveAndSchedule(const IniFile &ini, int loop, LoopRecord &record)
{
    const QString curve = LoopSection(loop, kLoopCurveKind);
    // Missing points are filled one by one from the default curve, so a file with gaps gives a mix
    // of its own and default values.
    for (int j = 0; j < kCurvePoints; ++j)
        record.backWater[static_cast<std::size_t>(j)] = static_cast<std::int16_t>(
            ReadKey(ini, curve, CurveKey(j), kDefaultCurve[static_cast<std::size_t>(j)]));
    const QString schedule = LoopSection(loop, kLoopScheduleKind);
    for (int d = 0; d < kScheduleDays; ++d)
        for (int p = 0; p < kSchedulePoints; ++p) {
            SchedulePoint &point = record.schedule[static_cast<std::size_t>(d)][static_cast<std::size_t>(p)];
            point.time =
                static_cast<std::uint16_t>(ReadKey(ini, schedule, PointKey(d, p, "time"), kEmptyPointTime));
            // The cast accepts either notation of a set relay flag: -32568 and 32968 both become
            // 0x80C8, that is 20,0 °C with the relay on. SaveCurveAndSchedule writes the signed
            // one.
            point.temp =
                static_cast<std::uint16_t>(ReadKey(ini, schedule, PointKey(d, p, "temp"), kDefaultPointTemp));
        }
}

void SaveCurveAndSchedule(IniFile &ini, int loop, const LoopRecord &record)
{
    const QString curve = LoopSection(loop, kLoopCurveKind);
    for (int j = 0; j < kCurvePoints; ++j)
        ini.WriteInteger(curve, CurveKey(j), record.backWater[static_cast<std::size_t>(j)]);
    const QString schedule = LoopSection(loop, kLoopScheduleKind);
    for (int d = 0; d < kScheduleDays; ++d)
        for (int p = 0; p < kSchedulePoints; ++p) {
            const SchedulePoint &point =
                record.schedule[static_cast<std::size_t>(d)][static_cast<std::size_t>(p)];
            ini.WriteInteger(schedule, PointKey(d, p, "time"), point.time); // unsigned
            ini.WriteInteger(schedule, PointKey(d, p, "temp"),
                             static_cast<std::int16_t>(point.temp)); // signed
        }
}

void LoadLoopSection(const IniFile &ini, int loop, LoopRecord &record)
{
    LoadLoopParams(ini, loop, record.params);
    LoadCurveAndSchedule(ini, loop, record);
}

void LoadLoopSections(const IniFile &ini, std::array<LoopRecord, kLoopCount> &loops)
{
    for (int loop = 0; loop < kLoopCount; ++loop)
        LoadLoopSection(ini, loop, loops[static_cast<std::size_t>(loop)]);
}

void SaveLoopSections(IniFile &ini, const std::array<LoopRecord, kLoopCount> &loops)
{
    for (int loop = 0; loop < kLoopCount; ++loop) {
        SaveLoopParams(ini, loop, loops[static_cast<std::size_t>(loop)].params);
        SaveCurveAndSchedule(ini, loop, loops[static_cast<std::size_t>(loop)]);
    }
}
