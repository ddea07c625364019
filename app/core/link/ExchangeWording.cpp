/*
 * Turns the outcome of an exchange into the text shown to the user. An outcome goes through
 * ExchangeText, which hands a failure to FaultText and a success to SuccessText; both take the
 * operation's own texts from WordingOf, and FaultText fills the gaps with the standard ones. The
 * line indicator takes a separate path, from a LineStatus alone. Nothing is kept between calls, so
 * a text depends on the arguments only.
 */
#include "ExchangeWording.h"

#include "PortNames.h"
#include "SerialLine.h"
#include "Wake.h"
#include "WakeCodes.h"

namespace {

// An operation's own texts; an empty one falls back to the standard text.
struct Wording {
    // The braced lists below fill these fields by position, so changing their order would silently
    // give one outcome the text of another. A list of four leaves anyFailure empty.
    QString sendFailed = {};
    QString receiveFailed = {};
    QString executionFailed = {};
    QString success = {};
    QString anyFailure = {}; // where set, the one text of every failure
};

QString Utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// The identity item a command moves, as its texts name it.
QString IdentityItem(std::uint8_t command)
{
    switch (command) {
    case CMD_SN_RD:
    case CMD_SN_WR: return QStringLiteral("SN");
    case CMD_INFO_RD: return QStringLiteral("INFO");
    case CMD_COMMENT_RD:
    case CMD_COMMENT_WR: return QStringLiteral("Comment");
    case CMD_PASSWORD_RD:
    case CMD_PASSWORD_WR: return QStringLiteral("Password");
    case CMD_LINKADDR_RD:
    case CMD_LINKADDR_WR: return QStringLiteral("LinkAddr");
    // A command without a case of its own ends up named ClockData, so a new identity item needs
    // its case here or its texts will name the wrong one.
    default: break;
    }
    return QStringLiteral("ClockData");
}

// The part of a loop's parameters a command moves: 1 or 2.
int ParamsPart(std::uint8_t command)
{
    // Any command but these two counts as part 1; whether it moves loop parameters at all is not
    // checked.
    return command == CMD_PARAMS2_RD || command == CMD_PARAMS2_WR ? 2 : 1;
}

Wording IdentityReadWording(std::uint8_t command)
{
    const QString item = IdentityItem(command);
    // The address's receive text has always had two spaces.
    const QString receiveFailed = command == CMD_LINKADDR_RD ? QStringLiteral("Ошибка приема  LinkAddr")
                                                             : QStringLiteral("Ошибка приема ") + item;
    // The success text stays empty: reading a single item has no message of its own, while
    // IdentityReadWhole has one. A refused CMD_SN_RD gives "Ошибка чтения SN".
    return {{}, receiveFailed, QStringLiteral("Ошибка чтения ") + item, {}};
}

Wording IdentityWriteWording(std::uint8_t command)
{
    const QString item = IdentityItem(command);
    // Here the send text names the item and the receive text is left to the standard one, the
    // reverse of reading.
    return {SendFailedText() + u' ' + item, {}, QStringLiteral("Ошибка записи ") + item, {}};
}

Wording ManualControlWording(std::uint8_t command)
{
    return {{},
            {},
            command == CMD_VALVE_MANUAL ? Utf8("Ошибка управления приводом") : Utf8("Ошибка управления реле"),
            {}};
}

Wording WordingOf(Operation operation, std::uint8_t command)
{
    using enum Operation;
    // There is no default case, so a compiler that warns about unhandled enumerators can point at
    // an operation added without a wording. The command matters only to the identity items, the
    // loop parameter parts and manual control.
    switch (operation) {
    case Plain: return {};
    case HolidaysRead:
        return {{},
                {},
                Utf8("Ошибка выполнения команды чтения праздничных дней"),
                Utf8("Праздничные дни считаны")};
    case HolidaysWrite:
        return {{},
                {},
                Utf8("Ошибка выполнения команды записи праздничных дней"),
                Utf8("Праздничные дни записаны")};
    case IdentityRead: return IdentityReadWording(command);
    case IdentityWrite: return IdentityWriteWording(command);
    case IdentityReadWhole: return {{}, {}, {}, Utf8("Данные считаны из регулятора")};
    case IdentityWriteWhole: return {{}, {}, {}, Utf8("Данные записаны в регулятор")};
    case AllCorrectionsWrite: return {{}, {}, {}, Utf8("Все корректировки записаны")};
    case ThermoRead:
        return {{},
                {},
                Utf8("Ошибка выполнения команды чтения данных термодатчиков"),
                Utf8("Данные термодатчиков считаны")};
    case ThermoCorrectionsWrite:
        return {{},
                {},
                Utf8("Ошибка записи корректировок термодатчиков"),
                Utf8("Корректировки термодатчиков записаны")};
    case FlowRead:
        return {{},
                {},
                Utf8("Ошибка выполнения команды чтения датчиков расхода"),
                Utf8("Данные датчиков расхода считаны")};
    case FlowScalesWrite:
        return {{},
                {},
                Utf8("Ошибка записи масштаба датчиков расхода"),
                Utf8("Масштабы датчиков расхода записаны")};
    case LoopStateRead: return {{}, {}, Utf8("Ошибка выполнения команды"), Utf8("Состояние канала считано")};
    case ControlDataRead: return {{}, {}, {}, Utf8("Управляющие данные считаны")};
    case LoopParamsPartRead:
        // The command picks the number, so a caller that wants this text has to pass it:
        // CMD_PARAMS2_RD gives "2-я часть", CMD_PARAMS2_WR does the same for the write below.
        return {{}, {}, {}, QStringLiteral("%1-я часть параметров канала считана").arg(ParamsPart(command))};
    case LoopParamsPartWrite:
        return {
            {}, {}, {}, QStringLiteral("%1-я часть параметров канала установлена").arg(ParamsPart(command))};
    case CurveRead:
        return {{}, {}, Utf8("Ошибка выполнения команды CMD_GRAF_RD"), Utf8("График обратной воды считан")};
    case ScheduleRead:
        return {{}, {}, Utf8("Ошибка выполнения команды CMD_SETPOINT_RD"), Utf8("Расписание считано")};
    case CurveWrite: return {{}, {}, {}, Utf8("График обратной воды записан")};
    case ScheduleWrite: return {{}, {}, {}, Utf8("Расписание записано")};
    case ArchiveHeaderRead:
        return {{}, {}, Utf8("Ошибка чтения заголовка архива"), Utf8("Состояние архива считано")};
    case ArchiveClear: return {{}, {}, Utf8("Ошибка стирания архива"), Utf8("Стирание архива выполнено")};
    case TestTempsSet:
    case TestTempsReset: return {{}, {}, {}, Utf8("Выполнено")};
    case ManualControl: return ManualControlWording(command);
    case SettingsArchiveRead: {
        // The fifth position is anyFailure: it replaces even the busy line and damaged answer
        // texts, which no other field can change.
        return {{}, {}, {}, {}, SettingsArchiveReadFailedText()};
    }
    case SettingsArchiveExportRead: {
        return {{}, {}, {}, {}, Utf8("Ошибка чтения архива конфигурации")};
    }
    }
    // Reached only by a value outside the cases above; it then gets the standard failure texts and
    // an empty success text.
    return {};
}

// What the line has learnt, after the state: the adapter's echo, a late answer's measured delay.
QString LinkNotes(const LineStatus &status)
{
    QString notes;
    if (status.echoing)
        notes += QStringLiteral("; адаптер возвращает эхо");
    // Both numbers come from the line's own measurement: an answer 310 ms late suggests (310 / 100
    // + 1) * 100 = 400 ms. The line sets them back to 0 once the configured delay covers the
    // suggestion, and the note disappears.
    if (status.suggestedLinkDelayMs > 0)
        notes += QStringLiteral("; ответ пришел через %1 мс: задержка линии %2 мс")
                     .arg(status.lateAnswerMs)
                     .arg(status.suggestedLinkDelayMs);
    return notes;
}

QString StateText(const LineStatus &status, const QString &line)
{
    switch (status.state) {
    case LineState::Answering: return QStringLiteral("%1: Связь есть").arg(line);
    case LineState::NotAnswering:
        // The count covers both kinds of failure since the last good answer: two silences and then
        // a damaged answer show "Ответ искажён (3)", not 1.
        return QStringLiteral("%1: Нет ответа (%2)").arg(line).arg(status.failuresInRow);
    case LineState::Garbled:
        return QStringLiteral("%1: Ответ искажён (%2)").arg(line).arg(status.failuresInRow);
    // An open line with no exchange counted yet shows only its port and rate. A closed one is
    // handled by LineIndicatorText before it gets here.
    default: return line;
    }
}

// The standard text is passed as a function, so it is built only when the operation has none of
// its own.
QString OrStandard(const QString &own, QString (*standard)())
{
    return own.isEmpty() ? standard() : own;
}

} // namespace

QString SendFailedText()
{
    return QStringLiteral("Ошибка передачи");
}

QString BusyLineText()
{
    return QStringLiteral("Линия занята посторонним обменом: данные идут без перерыва");
}

QString ReceiveFailedText()
{
    return QStringLiteral("Ошибка приема");
}

QString ExecutionFailedText()
{
    return QStringLiteral("Ошибка выполнения");
}

QString DamagedAnswerText()
{
    return QStringLiteral("Ответ искажён");
}

QString FaultText(Operation operation, ExchangeFault code, std::uint8_t command)
{
    const Wording own = WordingOf(operation, command);
    // Has to come before the anyFailure check, or a success of an operation with a single failure
    // text would be told as a failure.
    if (code == ExchangeFault::None)
        return own.success;
    if (!own.anyFailure.isEmpty())
        return own.anyFailure;
    // For IdentityWrite with CMD_SN_WR, NotSent gives "Ошибка передачи SN", NoAnswer falls back to
    // "Ошибка приема", and Refused gives "Ошибка записи SN".
    const QString sendFailed = OrStandard(own.sendFailed, SendFailedText);
    const QString receiveFailed = OrStandard(own.receiveFailed, ReceiveFailedText);
    const QString executionFailed = OrStandard(own.executionFailed, ExecutionFailedText);
    switch (code) {
    case ExchangeFault::None: break;
    case ExchangeFault::NotSent:
    case ExchangeFault::Stopped: return sendFailed;
    // A busy line and a damaged answer skip the operation's send and receive texts, since their
    // cause lies on the line whatever was asked.
    case ExchangeFault::BusyLine: return BusyLineText();
    case ExchangeFault::NoAnswer:
    case ExchangeFault::LineLost: return receiveFailed;
    case ExchangeFault::Damaged: return DamagedAnswerText();
    case ExchangeFault::WrongCommand:
        // An answer to another command reads as a missing answer for some operations and as a
        // failed execution for the rest.
        return WrongCommandIsUnanswered(operation) ? receiveFailed : executionFailed;
    // Both leave the switch for the execution text below, as would a code without a case.
    case ExchangeFault::Refused:
    case ExchangeFault::Short: break;
    }
    return executionFailed;
}

QString SuccessText(Operation operation, std::uint8_t command)
{
    return WordingOf(operation, command).success;
}

QString ExchangeText(const ExchangeResult &result)
{
    if (!result.ok)
        return FaultText(result.operation, result.code, result.command);
    // Such an exchange still counts as ok, so the length has to be compared before SuccessText,
    // which would report the part as read. With 20 bytes of an expected 34 the text says "20 байт
    // из 34".
    if (result.operation == Operation::LoopParamsPartRead && result.answer.length < result.expectedLength)
        return ShortPartText(ParamsPart(result.command), result.answer.length, result.expectedLength);
    return SuccessText(result.operation, result.command);
}

QString ShortPartText(int part, int received, int size)
{
    return QStringLiteral("%1-я часть параметров канала считана не полностью: %2 байт из %3")
        .arg(part)
        .arg(received)
        .arg(size);
}

QString AnswerDescription(const WakeAnswer &answer)
{
    // The length check guards data[0]: a CMD_STATUS without data goes on to the general form, with
    // its length of 0.
    if (answer.command == CMD_STATUS && answer.length >= 1)
        return QStringLiteral("CMD_STATUS, код %1").arg(answer.data[0]);
    // A null name stands for a command the table does not know; its number is shown instead.
    const char *known = WakeCommandName(answer.command);
    const QString name =
        known ? QString::fromLatin1(known) : QStringLiteral("команда %1").arg(answer.command);
    // This is the length the frame announced, which for a frame cut short may be more than what
    // arrived.
    return QStringLiteral("%1, %2 байт").arg(name).arg(answer.length);
}

QString SettingsArchiveReadFailedText()
{
    return QStringLiteral("Ошибка чтения архива настроек");
}

QString LineIndicatorText(const LineStatus &status)
{
    // Number 0 marks a line opened by device name rather than from the menu. Closing keeps both
    // fields, so a closed line can still name its last port.
    const QString port = status.portNumber != 0 ? PortName(status.portNumber) : status.device;
    const QString closed = QStringLiteral("Порт закрыт");
    if (status.state == LineState::Closed)
        return port.isEmpty() ? closed : QStringLiteral("%1: %2").arg(port, closed);
    QString line = QStringLiteral("%1 @ %2").arg(port).arg(status.baud);
    // Address 0 means frames carry no address byte, so there is nothing to show.
    if (status.address != 0)
        line += QStringLiteral(", адрес %1").arg(status.address);
    return StateText(status, line) + LinkNotes(status);
}
