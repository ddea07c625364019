// Misbehaviour on demand: per command code (or for every command), once, N times or always.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace km3040 {

enum class FaultKind {
    NoAnswer,     // the request is lost: not carried out, nothing sent
    BadCrc,       // carried out; the answer goes out with a wrong CRC
    OtherCommand, // carried out; answered with command `value` (0: CMD_STATUS 00 to a read,
                  // an echo of its own code with data 00 to a write or control command)
    ShortAnswer,  // carried out; `value` bytes (default 1) cut from the end of the answer data
    LongAnswer,   // carried out; `value` bytes (default 1) of 00 added to the answer data
    Refuse,       // not carried out; CMD_STATUS with status code `value` (default 2)
    Delay,        // carried out; the answer leaves `value` ms later (default 100)
    Noise,        // carried out; `value` bytes (default 16) of line noise, never C0, before the answer
    LateAnswer,   // carried out; the answer leaves after `value` ms (default 1500, past every time-out),
                  // or just before the answer to the next request, so the requester's NEXT receive gets it
    CutFrame,     // carried out; the answer frame leaves without its last `value` line bytes (default 2)
    BadEscape,    // carried out; an escape byte followed by 00 (no valid pair) inside the answer frame
    FendNoise,    // carried out; the noise 11 C0 22 (with a start byte in it) before the answer
};

inline constexpr int kAlways = -1;

struct Fault {
    FaultKind kind = FaultKind::NoAnswer;
    int value = 0; // 0: the kind's default
    int times = 1; // requests it spoils; kAlways = every one
};

// A fault with the command it applies to; no command = every command.
struct FaultRule {
    std::optional<std::uint8_t> command;
    Fault fault;
};

// The command-line form, e.g. "23:noanswer", "15:refuse=3:times=2", "all:delay=50",
// "CMD_CLOCK_RD:badcrc:always". nullopt and a reason in error when the text is not understood.
std::optional<FaultRule> ParseFault(std::string_view spec, std::string &error);
// The syntax, for --help.
std::string FaultSyntaxHelp();
const char *FaultKindName(FaultKind kind);

} // namespace km3040
