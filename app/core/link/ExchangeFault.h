// How an exchange or a transfer ended, as codes: what went wrong, and the operation it belonged to.
// The texts the engineer reads are chosen from these at the edge (ExchangeWording); the command line's
// exit codes and the agent's metrics are mapped from the same codes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

enum class ExchangeFault : std::uint8_t {
    None,         // carried out
    NotSent,      // the request did not leave (or the command is not one the program sends)
    BusyLine,     // the line never paused for the drain before the request: not sent
    Stopped,      // not sent: the operation it belonged to was stopped
    NoAnswer,     // nothing came back that could be taken
    LineLost,     // nothing came back and the line went away meanwhile
    Damaged,      // an answer began but arrived damaged (CRC, escape, cut short)
    WrongCommand, // a whole answer to another command than the one asked
    Refused,      // the controller's status answer refused the command
    Short,        // the right command, but not the length expected of it
};

// Each fault's name where programs read it (the agent's metrics and its workers' reports): lower case,
// never reworded, in the order of the codes.
inline constexpr std::array<std::string_view, 10> kFaultKeys = {
    "none", "not_sent", "busy_line", "stopped", "no_answer", "line_lost", "damaged", "wrong_command", "refused", "short"};
static_assert(kFaultKeys.size() == static_cast<std::size_t>(ExchangeFault::Short) + 1);

constexpr std::string_view FaultKey(ExchangeFault fault)
{
    return kFaultKeys[static_cast<std::size_t>(fault)];
}
// The fault of a name; none for a name that is no fault's.
constexpr std::optional<ExchangeFault> FaultOfKey(std::string_view key)
{
    for (std::size_t k = 0; k < kFaultKeys.size(); ++k)
        if (kFaultKeys[k] == key)
            return static_cast<ExchangeFault>(k);
    return std::nullopt;
}

// The operations with wordings of their own. The command beside the code tells the item where an
// operation moves several (the identity items, the two parts of a loop's parameters).
enum class Operation : std::uint8_t {
    Plain, // standard texts, no success text of its own
    HolidaysRead,
    HolidaysWrite,
    IdentityRead,       // one of SN, INFO, Comment, Password, LinkAddr, ClockData
    IdentityWrite,      // one of SN, Comment, Password, LinkAddr, ClockData
    IdentityReadWhole,  // every identity item read
    IdentityWriteWhole, // every identity item written
    ThermoRead,
    ThermoCorrectionsWrite,
    FlowRead,
    FlowScalesWrite,
    AllCorrectionsWrite, // the thermo corrections, then the flow scales
    LoopStateRead,
    ControlDataRead,
    LoopParamsPartRead,  // CMD_PARAMS1_RD or CMD_PARAMS2_RD
    LoopParamsPartWrite, // CMD_PARAMS1_WR or CMD_PARAMS2_WR
    CurveRead,
    ScheduleRead,
    CurveWrite,
    ScheduleWrite,
    ArchiveHeaderRead,
    ArchiveClear,
    TestTempsSet,
    TestTempsReset,
    ManualControl,             // CMD_VALVE_MANUAL, CMD_RELAY_MANUAL or CMD_ALTER_MANUAL
    SettingsArchiveRead,       // the settings archive read for the state page, the CLI and the harvest
    SettingsArchiveExportRead, // the same read for an export
};

// Operations that take an answer to another command for no answer at all (a late answer to an
// earlier request): the exchange stops at the receive step for them.
constexpr bool WrongCommandIsUnanswered(Operation operation)
{
    return operation == Operation::LoopParamsPartRead || operation == Operation::TestTempsReset;
}
