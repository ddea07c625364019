// The command table of the controller: request lengths and the handler of every code.
#pragma once

#include "km3040/Controller.h"

namespace km3040 {

using Handler = Answer (*)(State &state, std::uint8_t command, std::span<const std::uint8_t> data);

struct CommandInfo {
    std::uint8_t code;
    bool read;         // answered with its own code and data; otherwise with CMD_STATUS
    int requestLength; // -1: the handler checks it
    Handler handle;
};

// nullptr for a code the controller does not know.
const CommandInfo *FindCommandInfo(std::uint8_t code);
Answer Refused(std::uint8_t code);

} // namespace km3040
