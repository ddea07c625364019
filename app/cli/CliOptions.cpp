/*
 * Turns the arguments of heatpilot-cli into a checked CliRequest, or into a Russian message saying
 * what is wrong with them, and holds the help and version texts. Split first sorts the words into
 * options, flags and operands without knowing the command. ParseCommandLine then looks up the
 * first operand in Commands(), and TakeOperands and TakeOptions check everything else against that
 * entry, with TakeSiteOptions taking over for commands that have no port of their own. The checks
 * fill one shared request and answer nothing on success or the message on failure, and the first
 * failure ends the parse.
 */
#include "CliOptions.h"

#include "BuildConfig.h"
#include "MqttLink.h"
#include "PortNames.h"
#include "SerialLine.h"
#include "SiteFile.h"

#include <QMap>
#include <QSet>
#include <QStringDecoder>

namespace {

// Split, the command table and the checks all compare against these constants, so a renamed option
// changes there at once. The help text and several error messages spell the names out themselves
// and have to be changed by hand.
const QString kPort = QStringLiteral("--port");
const QString kBaud = QStringLiteral("--baud");
const QString kLoop = QStringLiteral("--loop");
const QString kLoops = QStringLiteral("--loops");
const QString kOut = QStringLiteral("--out");
const QString kAddress = QStringLiteral("--address");
const QString kFormat = QStringLiteral("--format");
const QString kLinkDelay = QStringLiteral("--link-delay");
const QString kNoGeneral = QStringLiteral("--no-general");
const QString kListen = QStringLiteral("--listen");
const QString kWebConfig = QStringLiteral("--web.config.file");
const QString kSite = QStringLiteral("--site");
const QString kStore = QStringLiteral("--store");
const QString kLine = QStringLiteral("--line");
const QString kSerial = QStringLiteral("--serial");
const QString kFrom = QStringLiteral("--from");
const QString kTo = QStringLiteral("--to");
const QString kPush = QStringLiteral("--push");
const QString kMqtt = QStringLiteral("--mqtt");
const QString kHelp = QStringLiteral("--help");
const QString kVersion = QStringLiteral("--version");

// Split knows an option only from this list or the next one. A new option must be added here as
// well as to its command's entry, or it is refused as unknown. The lists copy the names above, so
// they have to stay below them: objects in one source file are initialised in order of definition.
const QStringList kValueOptions{kPort, kBaud, kLoop, kLoops, kOut, kAddress, kFormat, kLinkDelay,
                                kListen, kWebConfig, kSite, kStore, kLine, kSerial, kFrom, kTo, kPush, kMqtt};
// --help and --version belong to no command's entry and need none: ParseCommandLine answers them
// before the options are compared with the command.
const QStringList kFlagOptions{kNoGeneral, kHelp, kVersion};

// The commands that talk to the controller and the options each of them takes besides the port's.
struct CommandEntry {
    const char *name;
    CliCommand command;
    // For a command with a port these come on top of --port, --baud, --address and --link-delay;
    // for the others this is the full set.
    QStringList options;
    // True means exactly one operand after the command's name, false means none.
    bool takesFile;
    bool takesPort = true; // false: the lines come from a site file
};

// The size has to match the rows: one row too many does not compile, while one too few leaves an
// entry whose name is null. The table is built at the first call, by which time the option names
// it copies exist.
const std::array<CommandEntry, 10> &Commands()
{
    // The first bool is takesFile. A row that ends there keeps takesPort at its default of true;
    // the second false marks a command that works without --port.
    static const std::array<CommandEntry, 10> commands{{
        {"read-profile", CliCommand::ReadProfile, {}, true},
        {"write-profile", CliCommand::WriteProfile, {kLoops, kNoGeneral}, true},
        {"archive", CliCommand::Archive, {kLoop, kOut}, false},
        {"state", CliCommand::State, {kLoop, kFormat}, false},
        {"diff-profile", CliCommand::DiffProfile, {}, true},
        {"scan", CliCommand::Scan, {kFormat}, false},
        {"serve", CliCommand::Serve, {kListen, kWebConfig, kSite, kStore, kPush, kMqtt}, false, false},
        {"serve-line", CliCommand::ServeLine, {kSite, kLine, kStore, kPush}, false, false},
        {"harvest", CliCommand::Harvest, {kSite, kStore, kLine, kPush}, false, false},
        {"history",
         CliCommand::History,
         {kStore, kSite, kSerial, kLine, kAddress, kLoop, kFrom, kTo, kOut},
         false,
         false},
    }};
    return commands;
}

// The arguments sorted into options (the last value of each) and operands, before any rule is checked.
struct RawCommandLine {
    // An option typed with an empty value, as in "--out=", is present here with an empty string.
    // Checks that must tell this from an absent option use contains(), since value() answers an
    // empty string for both.
    QMap<QString, QString> values;
    QSet<QString> flags;
    // The command's name comes first, then its file if it takes one.
    QStringList operands;
};

// Options may stand before or after the command, because whatever is not an option or its value
// simply joins the operands in order. Answers nothing when all words were sorted, else the
// message.
std::optional<QString> Split(const QStringList &arguments, RawCommandLine &raw)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("-h")) {
            raw.flags.insert(kHelp);
            continue;
        }
        // A lone "-" and an empty argument count as operands. There is no "--" terminator, so a
        // file whose name starts with a dash has to be given as "./-name".
        if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            raw.operands.append(argument);
            continue;
        }
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? argument : argument.left(equals);
        if (kFlagOptions.contains(name)) {
            // A flag with an equals sign is refused even if nothing follows the sign.
            if (equals >= 0)
                return QStringLiteral("Параметр %1 не принимает значения").arg(name);
            raw.flags.insert(name);
        } else if (kValueOptions.contains(name)) {
            // Without an equals sign the next word is the value whatever it starts with, and the
            // index moves past it. So "--address -1" reaches the range check as "-1" and is not
            // reported as an unknown option.
            if (equals >= 0)
                raw.values[name] = argument.mid(equals + 1);
            else if (i + 1 < arguments.size())
                raw.values[name] = arguments[++i];
            else
                return QStringLiteral("Для параметра %1 нужно значение").arg(name);
        } else {
            return QStringLiteral("Неизвестный параметр: %1").arg(argument);
        }
    }
    return std::nullopt;
}

// Surrounding spaces are allowed. Empty text, trailing letters as in "12a" and numbers too large
// for an int all give nothing, so callers can pass the empty string of an absent option and have
// it refused.
std::optional<int> ToInt(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// A loop number as the engineer counts them (1 to 3) to its index.
std::optional<int> LoopIndex(const QString &text)
{
    const std::optional<int> number = ToInt(text);
    if (!number || *number < 1 || *number > kLoopCount)
        return std::nullopt;
    // "1" becomes 0 and "3" becomes 2, the index used for the arrays of loops.
    return *number - 1;
}

// Shared by the three places that read a loop number. The numbers in the text are fixed and do not
// follow kLoopCount.
QString BadLoopText(const QString &text)
{
    return QStringLiteral("Номер контура «%1» недопустим: нужен 1, 2 или 3").arg(text);
}

std::optional<QString> TakeLoops(const QString &list, CliRequest &request)
{
    // Cleared first so that only the loops named remain: "1,3" leaves the first and third set and
    // the second not. Without --loops this function is not called and the request keeps its
    // initial selection.
    request.loops.fill(false);
    // LoopsToWrite reads this: a loop asked for by number but absent from the profile is then an
    // error, where otherwise it would just be left out.
    request.loopsGiven = true;
    // Empty parts are kept by split, so "1," and an empty list are refused through the empty item.
    // "1, 3" passes because ToInt trims, and a repeated number sets the same flag again.
    for (const QString &item : list.split(QLatin1Char(','))) {
        const std::optional<int> loop = LoopIndex(item);
        if (!loop)
            return BadLoopText(item);
        request.loops[static_cast<std::size_t>(*loop)] = true;
    }
    return std::nullopt;
}

// "2026-12-16", "2026-12-16T10:15[:30]", "2026-12-16 10:15[:30]" or "16.12.2026[ 10:15[:30]]"; a date
// alone stands for its first second, or with endOfDay for its last.
std::optional<QDateTime> TakeDate(const QString &text, bool endOfDay)
{
    const QString given = text.trimmed();
    // The whole text has to match a format, so "2026-12-16 10:15" fails both of these and goes on
    // to the formats with a time. An impossible date such as 2026-02-30 matches none.
    for (const char *format : {"yyyy-MM-dd", "dd.MM.yyyy"}) {
        const QDate date = QDate::fromString(given, QLatin1String(format));
        // "--to 16.12.2026" becomes 23:59:59 of that day, so that records of the last day fall
        // within the period. The time is local.
        if (date.isValid())
            return QDateTime(date, endOfDay ? QTime(23, 59, 59) : QTime(0, 0));
    }
    // endOfDay plays no part here: a time without seconds means second 0, so "--to
    // 2026-12-16T10:15" ends at 10:15:00.
    for (const char *format : {"yyyy-MM-ddTHH:mm:ss", "yyyy-MM-ddTHH:mm", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm",
                               "dd.MM.yyyy HH:mm:ss", "dd.MM.yyyy HH:mm"}) {
        const QDateTime time = QDateTime::fromString(given, QLatin1String(format));
        if (time.isValid())
            return time;
    }
    return std::nullopt;
}

// --address N, where given.
std::optional<QString> TakeAddress(const RawCommandLine &raw, CliRequest &request)
{
    // An absent option leaves both address fields as they were. Used by the port commands and by
    // history, where the address only picks out a controller in the store.
    if (!raw.values.contains(kAddress))
        return std::nullopt;
    const std::optional<int> address = ToInt(raw.values[kAddress]);
    // 0 is accepted and means no address, as the help says. The bound in the message is written
    // out, so it has to be changed together with kHighestLineAddress.
    if (!address || *address < 0 || *address > kHighestLineAddress)
        return QStringLiteral("Адрес «%1» недопустим: нужен 0..127").arg(raw.values[kAddress]);
    request.address = *address;
    // Lets a command tell a typed 0 from no address at all.
    request.addressGiven = true;
    return std::nullopt;
}

// The options of serve, serve-line, harvest and history.
std::optional<QString> TakeSiteOptions(const RawCommandLine &raw, const CommandEntry &entry, CliRequest &request)
{
    // TakeOptions has already refused options the command does not take, so for those the lookups
    // below find nothing and the fields become or stay empty.
    if (entry.options.contains(kSite)) {
        request.site = raw.values.value(kSite);
        // --site has two meanings. For history it is a site's name, which may be left out but not
        // given empty; for the others it is the path of the site file and is required.
        if (entry.command == CliCommand::History) {
            if (raw.values.contains(kSite) && request.site.isEmpty())
                return QStringLiteral("Не указано имя площадки: --site ИМЯ");
        } else if (request.site.isEmpty()) {
            return QStringLiteral("Не указан файл площадки: --site ФАЙЛ");
        }
    }
    // Harvest and history cannot work without a store, while serve and serve-line may run without
    // one.
    request.store = raw.values.value(kStore);
    if ((entry.command == CliCommand::Harvest || entry.command == CliCommand::History) && request.store.isEmpty())
        return QStringLiteral("Не указано хранилище: --store ПАПКА или URI");
    // Assigned only when typed, so that the request's own initial address stays otherwise.
    if (raw.values.contains(kListen))
        request.listen = raw.values[kListen];
    request.webConfig = raw.values.value(kWebConfig);
    if (entry.command == CliCommand::ServeLine && !raw.values.contains(kLine))
        return QStringLiteral("Не указана линия: --line ИМЯ");
    request.line = raw.values.value(kLine);
    // Checked while parsing, so a bad URL stops the program before any line is opened or record
    // read.
    if (raw.values.contains(kPush)) {
        request.push = raw.values[kPush];
        if (const QString problem = CentreUrlProblem(request.push); !problem.isEmpty())
            return QStringLiteral("--push: %1").arg(problem);
    }
    // The parsed broker serves only as a check here and is dropped; the request carries the text
    // as typed.
    if (raw.values.contains(kMqtt)) {
        request.mqtt = raw.values[kMqtt];
        if (const MqttBrokerParse broker = ParseMqttUrl(request.mqtt); !broker.broker)
            return QStringLiteral("--mqtt: %1").arg(broker.error);
    }
    // Everything below is for history alone.
    if (entry.command != CliCommand::History)
        return std::nullopt;
    if (std::optional<QString> error = TakeAddress(raw, request))
        return error;

    // One check covers both a bad and a missing number: an absent --serial gives an empty string,
    // which ToInt refuses. The number has to fit 16 bits.
    const std::optional<int> serial = ToInt(raw.values.value(kSerial));
    if (!serial || *serial < 0 || *serial > 0xFFFF)
        return QStringLiteral("Серийный номер «%1» недопустим: нужен 0..65535").arg(raw.values.value(kSerial));
    request.serial = *serial;
    const std::optional<int> loop = LoopIndex(raw.values.value(kLoop));
    if (!loop)
        return raw.values.contains(kLoop) ? BadLoopText(raw.values[kLoop]) : QStringLiteral("Не указан контур: --loop N");
    request.loop = *loop;
    // The bool is endOfDay: the start takes the first second of a bare date and the end its last.
    // The same date in --from and --to therefore covers that whole day, 00:00:00 to 23:59:59.
    for (const auto &[name, endOfDay] : {std::pair{kFrom, false}, std::pair{kTo, true}}) {
        if (!raw.values.contains(name))
            continue;
        const std::optional<QDateTime> time = TakeDate(raw.values[name], endOfDay);
        if (!time)
            return QStringLiteral("Дата «%1» недопустима: нужна ГГГГ-ММ-ДД или ДД.ММ.ГГГГ, можно со временем ЧЧ:ММ")
                .arg(raw.values[name]);
        (name == kFrom ? request.from : request.to) = time;
    }
    // Checked only when both ends are given, since either may stay open. Equal ends are allowed.
    if (request.from && request.to && *request.from > *request.to)
        return QStringLiteral("Начало периода %1 позже его конца %2: --from должна быть не позже --to")
            .arg(raw.values[kFrom], raw.values[kTo]);
    // For history --out names a file and is required; for archive the same option names a folder
    // and may be left out.
    request.outFile = raw.values.value(kOut);
    if (request.outFile.isEmpty())
        return QStringLiteral("Не указан файл: --out ФАЙЛ.xlsx");
    return std::nullopt;
}

// The options of a command that talks to the controller, checked against what the command takes.
std::optional<QString> TakeOptions(const RawCommandLine &raw, const CommandEntry &entry, CliRequest &request)
{
    // The full set of names this command accepts.
    const QStringList taken =
        (entry.takesPort ? QStringList{kPort, kBaud, kAddress, kLinkDelay} : QStringList{}) + entry.options;
    // An option that exists but belongs to another command is an error, not ignored: "state
    // --loops 1" is refused. The map gives its names in sorted order, so with several strays the
    // one reported need not be the first typed.
    for (const QString &name : raw.values.keys() + raw.flags.values())
        if (!taken.contains(name))
            return QStringLiteral("Параметр %1 не относится к команде %2")
                .arg(name, QLatin1String(entry.name));
    // Has to come before the --port check, which these commands could not pass.
    if (!entry.takesPort)
        return TakeSiteOptions(raw, entry, request);

    request.port = raw.values.value(kPort);
    if (request.port.isEmpty())
        return QStringLiteral("Не указан порт: --port УСТРОЙСТВО");

    request.baud = kDefaultBaudRate;
    if (raw.values.contains(kBaud)) {
        const std::optional<int> baud = ToInt(raw.values[kBaud]);
        // A rate is accepted only if UsableBaudRate gives it back unchanged, so a rate it would
        // replace is reported and not silently swapped.
        if (!baud || UsableBaudRate(*baud) != *baud)
            return QStringLiteral("Скорость «%1» недопустима").arg(raw.values[kBaud]);
        request.baud = *baud;
    }

    if (std::optional<QString> error = TakeAddress(raw, request))
        return error;
    // Left unset when absent, which differs from 0: LinkDelayOf falls back to the delay stored for
    // a menu port only when this is unset, so "--link-delay 0" overrides that delay.
    if (raw.values.contains(kLinkDelay)) {
        const std::optional<int> delay = ToInt(raw.values[kLinkDelay]);
        if (!delay || *delay < 0 || *delay > kMostLinkDelayMs)
            return QStringLiteral("Задержка линии «%1» недопустима: нужно 0..%2 мс")
                .arg(raw.values[kLinkDelay])
                .arg(kMostLinkDelayMs);
        request.linkDelayMs = *delay;
    }
    if (raw.values.contains(kFormat)) {
        const std::optional<OutputFormat> format = OutputFormatNamed(raw.values[kFormat]);
        if (!format)
            return QStringLiteral("Формат «%1» недопустим: нужен text, json или prometheus")
                .arg(raw.values[kFormat]);
        request.format = *format;
    }

    // Asks the command's entry, not the arguments: a command that lists --loop cannot do without
    // it.
    if (entry.options.contains(kLoop)) {
        if (!raw.values.contains(kLoop))
            return QStringLiteral("Не указан контур: --loop N");
        const std::optional<int> loop = LoopIndex(raw.values[kLoop]);
        if (!loop)
            return BadLoopText(raw.values[kLoop]);
        request.loop = *loop;
    }
    if (raw.values.contains(kLoops))
        if (std::optional<QString> error = TakeLoops(raw.values[kLoops], request))
            return error;
    // Only write-profile accepts the flag, so for the other port commands this is true.
    request.general = !raw.flags.contains(kNoGeneral);
    request.outFolder = raw.values.value(kOut);
    // ReadAndExportArchive takes an empty folder as a request for the program's export folder. An
    // explicit "--out=" is refused here so that it does not silently end up there.
    if (raw.values.contains(kOut) && request.outFolder.isEmpty())
        return QStringLiteral("Для параметра --out нужна папка");
    return std::nullopt;
}

// The operands after the command's name: one profile file, or none.
std::optional<QString> TakeOperands(const QStringList &operands, const CommandEntry &entry,
                                    CliRequest &request)
{
    // Drops the command's name; the caller has made sure that there is one.
    const QStringList rest = operands.mid(1);
    if (entry.takesFile) {
        if (rest.isEmpty() || rest.first().isEmpty())
            return QStringLiteral("Не указан файл профиля");
        request.file = rest.first();
    }
    // Both the number of operands allowed and the index of the first surplus one: for
    // "read-profile a b" it is 1, and rest[1] is "b".
    const qsizetype expected = entry.takesFile ? 1 : 0;
    if (rest.size() > expected)
        return QStringLiteral("Лишний аргумент: %1").arg(rest[expected]);
    return std::nullopt;
}

// A result without a request is what marks failure to the caller.
ParsedCommandLine Failed(const QString &why)
{
    return {std::nullopt, why};
}

// For help and version, which need nothing but the command; the other fields keep their initial
// values.
ParsedCommandLine Request(CliCommand command)
{
    CliRequest request;
    request.command = command;
    return {request, {}};
}

} // namespace

// Works on the raw argv, because once converted to QString a bad byte has already been replaced
// and the original file name is lost.
std::optional<QString> ArgumentsNotUtf8(int argc, const char *const *argv)
{
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return std::nullopt; // the arguments come as UTF-16
#else
    // Starts after the program's own name, which is not used as an argument.
    for (int i = 1; i < argc; ++i) {
        // A new decoder for each argument, so that an error or a half-read character in one does
        // not carry over to the next.
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString taken = utf8(QByteArrayView(argv[i]));
        if (utf8.hasError())
            return QStringLiteral("аргумент «%1» не в кодировке UTF-8: такое имя файла или папки не может быть "
                                  "передано как есть")
                .arg(taken);
    }
    return std::nullopt;
#endif
}

// Expects the arguments without the program's name, which would otherwise be taken for the
// command. Sorting comes first, so an unknown option is reported even beside --help.
ParsedCommandLine ParseCommandLine(const QStringList &arguments)
{
    RawCommandLine raw;
    if (std::optional<QString> error = Split(arguments, raw))
        return Failed(*error);
    // Answered before any command is looked at, so "state --help" works although the port and loop
    // are missing. With both flags given, help wins.
    if (raw.flags.contains(kHelp))
        return Request(CliCommand::Help);
    if (raw.flags.contains(kVersion))
        return Request(CliCommand::Version);
    if (raw.operands.isEmpty() || raw.operands.first().trimmed().isEmpty())
        return Failed(QStringLiteral("Не указана команда"));

    const QString &name = raw.operands.first();
    // The bare words do the same as the flags but accept no further operand.
    if (name == QLatin1String("help") || name == QLatin1String("version")) {
        if (raw.operands.size() > 1)
            return Failed(QStringLiteral("Лишний аргумент: %1").arg(raw.operands[1]));
        return Request(name == QLatin1String("help") ? CliCommand::Help : CliCommand::Version);
    }
    for (const CommandEntry &entry : Commands()) {
        if (name != QLatin1String(entry.name))
            continue;
        CliRequest request;
        request.command = entry.command;
        // Operands are checked before options: "read-profile" with neither file nor port reports
        // the file first. A request left half filled by a failure is dropped, since Failed carries
        // none.
        if (std::optional<QString> error = TakeOperands(raw.operands, entry, request))
            return Failed(*error);
        if (std::optional<QString> error = TakeOptions(raw, entry, request))
            return Failed(*error);
        return {request, {}};
    }
    return Failed(QStringLiteral("Неизвестная команда: %1").arg(name));
}

// Written by hand, not built from Commands() or the constants: a changed command, limit or
// default, such as 0..10000 ms for --link-delay, has to be changed here too. The last line has no
// line break.
QString HelpText()
{
    return QStringLiteral(
        "heatpilot-cli - обмен с регулятором КМ-3040 из командной строки.\n"
        "\n"
        "Использование:\n"
        "  heatpilot-cli --port УСТРОЙСТВО [--baud N] read-profile ФАЙЛ\n"
        "  heatpilot-cli --port УСТРОЙСТВО [--baud N] write-profile ФАЙЛ [--loops СПИСОК] [--no-general]\n"
        "  heatpilot-cli --port УСТРОЙСТВО [--baud N] archive --loop N [--out ПАПКА]\n"
        "  heatpilot-cli --port УСТРОЙСТВО [--baud N] state --loop N [--format ФОРМАТ]\n"
        "  heatpilot-cli --port УСТРОЙСТВО [--baud N] diff-profile ФАЙЛ\n"
        "  heatpilot-cli --port УСТРОЙСТВО [--baud N] scan [--format ФОРМАТ]\n"
        "  heatpilot-cli serve --site ФАЙЛ [--listen УЗЕЛ:ПОРТ] [--web.config.file ФАЙЛ]\n"
        "                      [--store ПАПКА|URI] [--push URL] [--mqtt URL]\n"
        "  heatpilot-cli harvest --site ФАЙЛ --store ПАПКА|URI [--line ИМЯ] [--push URL]\n"
        "  heatpilot-cli history --store ПАПКА|URI [--site ИМЯ] --serial N [--line ИМЯ] [--address N]\n"
        "                        --loop N [--from ДАТА] [--to ДАТА] --out ФАЙЛ.xlsx\n"
        "  heatpilot-cli --help | help\n"
        "  heatpilot-cli --version\n"
        "\n"
        "Команды:\n"
        "  read-profile   считывает из регулятора общие данные (серийный номер, пароль, сетевой адрес,\n"
        "                 праздничные дни, корректировки термодатчиков, масштабы датчиков расхода) и\n"
        "                 настройку контуров (параметры, график обратной воды, расписание) в профиль;\n"
        "                 прочие строки существующего профиля остаются. При ошибке файл не меняется.\n"
        "  write-profile  записывает профиль в регулятор: праздничные дни, корректировки термодатчиков\n"
        "                 и масштабы датчиков расхода, затем каждый контур, который есть в профиле;\n"
        "                 после неудачного шага продолжает и в конце перечисляет неудачные.\n"
        "                 Серийный номер, сетевой адрес, пароль и часы у каждого регулятора свои:\n"
        "                 они не записываются.\n"
        "  archive        считывает архив данных контура (заголовок, архив настроек, записи) и\n"
        "                 сохраняет его в .xlsx и .csv, как экспорт программы; печатает пути файлов.\n"
        "  state          печатает текущее состояние контура, по строке «название: значение».\n"
        "  diff-profile   считывает из регулятора то, что есть в профиле, и печатает каждое отличие\n"
        "                 строкой «[раздел] параметр: в регуляторе → в профиле»; ничего не записывает.\n"
        "  scan           опрашивает адреса 1..127 линии и печатает найденные регуляторы: адрес,\n"
        "                 серийный номер и версию.\n"
        "  serve          следит за линиями файла площадки до SIGTERM/SIGINT и отдает Prometheus\n"
        "                 GET /metrics и GET /healthz; с Harvest= в файле площадки собирает архивы\n"
        "                 в хранилище; с Share= отдает линию программам наладчика (tcp://УЗЕЛ:ПОРТ),\n"
        "                 продолжая ее опрос; с --mqtt или MQTT= публикует значения брокеру MQTT\n"
        "                 с обнаружением Home Assistant (только чтение: из брокера в регулятор\n"
        "                 ничего не идет).\n"
        "  harvest        считывает в хранилище новые записи архивов данных всех регуляторов площадки,\n"
        "                 линии площадки - одновременно; с --line - только этой линии; с --push или\n"
        "                 Push= отправляет в центр то, что центр еще не подтвердил (без --line).\n"
        "  history        сохраняет записи контура из хранилища за период в .xlsx и .csv, как экспорт\n"
        "                 архива.\n"
        "\n"
        "Параметры:\n"
        "  --port УСТРОЙСТВО  последовательный порт: путь устройства (/dev/ttyUSB0) или COM1..COM12,\n"
        "                     как их сопоставляет файл настроек программы, или шлюз в сети:\n"
        "                     tcp://УЗЕЛ:ПОРТ, rfc2217://УЗЕЛ:ПОРТ\n"
        "  --address N        адрес регулятора на линии, 1..127 (по умолчанию 0: без адреса)\n"
        "  --format ФОРМАТ    вывод state и scan: text (по умолчанию), json или prometheus\n"
        "  --baud N           скорость, бит/с (по умолчанию 115200)\n"
        "  --link-delay МС    добавка к ожиданию каждого ответа для медленной связи (сотовый роутер,\n"
        "                     VPN, шлюз), 0..10000 мс; по умолчанию для COM1..COM12 - из файла\n"
        "                     настроек программы, иначе 0\n"
        "  --loop N           контур: 1, 2 или 3\n"
        "  --loops СПИСОК     только эти контуры, через запятую, например 1,3 (по умолчанию все)\n"
        "  --no-general       без общих данных, только контуры\n"
        "  --out ПАПКА        папка для файлов архива (по умолчанию папка экспорта программы)\n"
        "  --site ФАЙЛ|ИМЯ    файл площадки: по разделу на линию, ключи Port, Addresses, Baud, Poll,\n"
        "                     LinkDelay, Harvest, Share, ShareAllow, ShareIdle; раздел [Site]: Name\n"
        "                     (метка site), Push (центр), MQTT (брокер); у history - имя площадки, когда номер\n"
        "                     регулятора есть в хранилище PostgreSQL у нескольких площадок\n"
        "  --line ИМЯ         линия файла площадки (harvest, history)\n"
        "  --listen УЗЕЛ:ПОРТ адрес serve (по умолчанию 127.0.0.1:9840)\n"
        "  --web.config.file ФАЙЛ  TLS и пароли serve (формат экспортёров Prometheus)\n"
        "  --store ПАПКА|URI  хранилище архивов: папка (SQLite) или база PostgreSQL многих площадок,\n"
        "                     postgresql://ПОЛЬЗОВАТЕЛЬ@УЗЕЛ/БАЗА; пароль - в файле паролей\n"
        "                     (~/.pgpass или PGPASSFILE), не в адресе\n"
        "  --push URL         VictoriaMetrics центра, например http://centre:8428: записи архивов\n"
        "                     с их временем (важнее Push= файла площадки)\n"
        "  --mqtt URL         брокер MQTT serve, mqtt://УЗЕЛ[:ПОРТ] (по умолчанию порт 1883; важнее\n"
        "                     MQTT= файла площадки); логин - в HEATPILOT_MQTT_USER и\n"
        "                     HEATPILOT_MQTT_PASSWORD_FILE, не в адресе\n"
        "  --serial N         серийный номер регулятора (history); у двух регуляторов с одним номером\n"
        "                     history различает их по --line (линия файла площадки) и --address\n"
        "  --from, --to ДАТА  начало и конец периода history: ГГГГ-ММ-ДД или ДД.ММ.ГГГГ, можно со\n"
        "                     временем ЧЧ:ММ[:СС]\n"
        "  --help, -h         эта справка\n"
        "  --version          версия программы\n"
        "\n"
        "Коды завершения:\n"
        "  0  выполнено\n"
        "  1  обмен не удался или регулятор отказал\n"
        "  2  ошибка в командной строке\n"
        "  3  порт не открывается или потерян: устройство пропало, шлюз закрыл соединение\n"
        "      (serve: адрес уже занят)\n"
        "  4  файл не читается, не является профилем или не записывается; файл площадки неверен\n"
        "  5  профиль отличается от регулятора (diff-profile)\n"
        "  6  центр не принял архивы (harvest): отправятся со следующим сбором");
}

QString VersionText()
{
    // HEATPILOT_VERSION has to be a macro that expands to a string literal, because QStringLiteral
    // does not take a variable.
    return QStringLiteral("heatpilot-cli %1").arg(QStringLiteral(HEATPILOT_VERSION));
}
