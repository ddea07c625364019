/*
 * Turns the text of a fault option into a FaultRule: which command misbehaves, how, with what
 * value and how many times. ParseFault cuts the text at the colons, then hands the parts to
 * CommandCode, the kKinds table and ParseTimes, and the first part that fails ends the parse with
 * a message in error. Letter case makes no difference in any part. No state is kept between calls,
 * so rules can be parsed in any order.
 */
#include "km3040/Fault.h"

#include "km3040/Controller.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <vector>

namespace km3040 {

namespace {

struct KindName {
    FaultKind kind;
    const char *name;
};

// Read in both directions: ParseFault finds a kind by its name and FaultKindName a name by its
// kind. The names must stay in lower case, because the text is lowered before it is compared.
constexpr std::array<KindName, 12> kKinds{{
    {FaultKind::NoAnswer, "noanswer"},
    {FaultKind::BadCrc, "badcrc"},
    {FaultKind::OtherCommand, "othercmd"},
    {FaultKind::ShortAnswer, "short"},
    {FaultKind::LongAnswer, "long"},
    {FaultKind::Refuse, "refuse"},
    {FaultKind::Delay, "delay"},
    {FaultKind::Noise, "noise"},
    {FaultKind::LateAnswer, "late"},
    {FaultKind::CutFrame, "cut"},
    {FaultKind::BadEscape, "badescape"},
    {FaultKind::FendNoise, "fendnoise"},
}};

std::string Lower(std::string_view text)
{
    std::string lower(text);
    // The cast to unsigned char matters: std::tolower is undefined for a negative char, which a
    // byte above 127 can be.
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Empty parts are kept, so "23::once" gives three parts and an empty text gives one empty part.
// The views point into the caller's text and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        // At the last part end is npos, and substr cuts the huge length down to what is left.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// A whole number in decimal, or in hex with 0x.
std::optional<int> Number(std::string_view text)
{
    int base = 10;
    // std::from_chars does not take the 0x prefix itself, so it is removed here. A bare "0x" stays
    // decimal and fails below, because the parse stops at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Text left over, as in "12a", and a number too large for int both count as no number.
    // Negative numbers pass, so the callers check the range.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::uint8_t> CommandCode(std::string_view text)
{
    // A text that is a number is settled here: 200 is refused at once and not looked up as a name.
    if (const auto number = Number(text))
        return *number >= 0 && *number <= 127 ? std::optional<std::uint8_t>(*number) : std::nullopt;
    std::string name = Lower(text);
    if (name.rfind("cmd_", 0) != 0)
        name = "cmd_" + name;
    // "thermo_rd" becomes "cmd_thermo_rd" and is compared with the name of each 7-bit code. Codes
    // without a name give "?", which cannot match a text that starts with "cmd_".
    for (int code = 0; code <= 127; ++code)
        if (Lower(CommandName(static_cast<std::uint8_t>(code))) == name)
            return static_cast<std::uint8_t>(code);
    return std::nullopt;
}

// Writes times only on success, so a refused text leaves the caller's value as it was.
bool ParseTimes(std::string_view text, int &times)
{
    const std::string lower = Lower(text);
    if (lower == "once")
        times = 1;
    else if (lower == "always")
        times = kAlways;
    else if (lower.rfind("times=", 0) == 0) {
        const auto number = Number(std::string_view(lower).substr(6));
        if (!number || *number < 1)
            return false;
        times = *number;
    } else {
        return false;
    }
    return true;
}

} // namespace

const char *FaultKindName(FaultKind kind)
{
    for (const KindName &entry : kKinds)
        if (entry.kind == kind)
            return entry.name;
    return "?";
}

// "15:refuse=3:times=2" gives command 15, kind Refuse, value 3 and two times. The error text is
// written only when nothing is returned.
std::optional<FaultRule> ParseFault(std::string_view spec, std::string &error)
{
    const std::vector<std::string_view> parts = Split(spec, ':');
    if (parts.size() < 2 || parts.size() > 3) {
        error = "expected COMMAND:KIND[=VALUE][:TIMES]";
        return std::nullopt;
    }
    FaultRule rule;
    // For "all" the command is left as FaultRule sets it up, and no code is looked up.
    if (Lower(parts[0]) != "all") {
        rule.command = CommandCode(parts[0]);
        if (!rule.command) {
            error = "unknown command '" + std::string(parts[0]) + "'";
            return std::nullopt;
        }
    }
    // Without an equals sign this is npos, and the substr below then takes the whole part as the
    // kind.
    const std::size_t equals = parts[1].find('=');
    const std::string kindName = Lower(parts[1].substr(0, equals));
    const auto kind = std::find_if(kKinds.begin(), kKinds.end(),
                                   [&](const KindName &entry) { return kindName == entry.name; });
    if (kind == kKinds.end()) {
        error = "unknown fault '" + kindName + "'";
        return std::nullopt;
    }
    rule.fault.kind = kind->kind;
    // A kind given without a value keeps the default of the rule. "delay=" is refused, because
    // Number does not accept an empty text.
    if (equals != std::string_view::npos) {
        const auto value = Number(parts[1].substr(equals + 1));
        if (!value || *value < 0 || *value > 65535) {
            error = "bad value in '" + std::string(parts[1]) + "'";
            return std::nullopt;
        }
        rule.fault.value = *value;
    }
    if (parts.size() == 3 && !ParseTimes(parts[2], rule.fault.times)) {
        error = "bad count '" + std::string(parts[2]) + "' (once, always or times=N)";
        return std::nullopt;
    }
    return rule;
}

std::string FaultSyntaxHelp()
{
    return "  --fault COMMAND:KIND[=VALUE][:TIMES]   misbehave on purpose (repeatable)\n"
           "      COMMAND  a code (23, 0x17), a name (CMD_THERMO_RD or thermo_rd) or 'all'\n"
           "      KIND     noanswer       the request is lost: not carried out, no answer\n"
           "               badcrc         the answer goes out with a wrong CRC\n"
           "               othercmd[=C]   the answer carries command C (default: CMD_STATUS 00 to a\n"
           "                              read, an echo of its own code to a write)\n"
           "               short[=N]      N bytes (1) cut from the answer data\n"
           "               long[=N]       N bytes (1) of 00 added to the answer data\n"
           "               refuse[=S]     not carried out; CMD_STATUS with status S (2)\n"
           "               delay[=MS]     the answer leaves MS ms (100) later\n"
           "               noise[=N]      N bytes (16) of noise, never C0, before the answer\n"
           "               late[=MS]      the answer leaves after MS ms (1500), past the requester's\n"
           "                              time-out, or just before the answer to the next request\n"
           "      TIMES    once (default), always or times=N\n"
           "      Faults for a command come before 'all' faults; each request meets at most one.\n"
           "      Examples: --fault 23:noanswer  --fault 15:refuse=3:times=2  --fault all:delay=50\n";
}

} // namespace km3040
