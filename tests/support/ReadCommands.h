// Which commands a comparison of a profile may send: reads only.
#pragma once

#include "WakeCodes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// An empty list passes, and a single code outside the table makes the result false.
inline bool OnlyReads(const std::vector<std::uint8_t> &commands)
{
    // This list is an allowlist: a code that is not here counts as a write, so a new read command
    // has to be added before a comparison may send it.
    static const std::uint8_t reads[] = {CMD_INFO_RD,  CMD_LINKADDR_RD, CMD_SN_RD,      CMD_COMMENT_RD,
                                         CMD_CLOCK_RD, CMD_PARAMS2_RD,  CMD_HOLIDAY_RD, CMD_SETPOINT_RD,
                                         CMD_GRAF_RD,  CMD_PASSWORD_RD, CMD_THERMO_RD,  CMD_PARAMS1_RD,
                                         CMD_FLOW_RD};
    return std::all_of(commands.begin(), commands.end(), [](std::uint8_t command) {
        return std::find(std::begin(reads), std::end(reads), command) != std::end(reads);
    });
}
