// Command codes and names of the controller's line protocol. Plain header: the simulator speaks the
// same codes.
#pragma once

#include <cstdint>

// These values go on the wire, so renumbering one breaks the exchange with the controller. A code
// must stay below 0x80: in a frame without an address byte the WAKE decoder takes a first value
// with bit 7 set as an address, so 200 (0xC8) would be read as address 72.
enum WakeCommand : std::uint8_t {
    CMD_STATUS = 1, // the controller's answer to every write and control command
    CMD_INFO_RD = 3,
    // Here the write code comes before the read code, while pairs such as 7 and 8 put the read
    // first, so neither can be worked out from the other by a fixed step.
    CMD_LINKADDR_WR = 4,
    CMD_LINKADDR_RD = 5,
    CMD_LOOP_STATE_RD = 6,
    CMD_SN_RD = 7,
    CMD_SN_WR = 8,
    CMD_COMMENT_RD = 9,
    CMD_COMMENT_WR = 10,
    CMD_CLOCK_RD = 11,
    CMD_CLOCK_WR = 12,
    CMD_PARAMS2_RD = 13,
    CMD_PARAMS2_WR = 14,
    CMD_HOLIDAY_RD = 15,
    CMD_HOLIDAY_WR = 16,
    CMD_SETPOINT_RD = 17,
    CMD_SETPOINT_WR = 18,
    CMD_GRAF_RD = 19,
    CMD_GRAF_WR = 20,
    CMD_PASSWORD_RD = 21,
    CMD_PASSWORD_WR = 22,
    CMD_THERMO_RD = 23,
    CMD_THERMO_CORR_WR = 24,
    CMD_PARAMS1_RD = 25,
    CMD_PARAMS1_WR = 26,
    CMD_RELAY_MANUAL = 27,
    CMD_VALVE_MANUAL = 28,
    CMD_ARCH_CLEAR = 29,
    CMD_ARCH_BLOCK_RD = 30,
    CMD_ARCH_HEADER_RD = 31,
    CMD_FLOW_RD = 32,
    CMD_FLOW_SCALE_WR = 33,
    CMD_ALTER_MANUAL = 34,
    // The numbering jumps from 34 to 50; the codes between have no name, and neither does 2.
    CMD_TEST_TEMP_SET = 50,
    CMD_TEST_TEMP_RESET = 51,
    CMD_CONTROL_DATA_RD = 52,
};

// The command's name as both ends print it ("CMD_THERMO_RD"); nullptr for a code that is no command.
constexpr const char *WakeCommandName(std::uint8_t code)
{
    // The switch is on a plain byte, not on the enum, so compilers do not warn when a new command
    // has no case: add it here by hand. Two commands given the same number do fail to compile, as
    // duplicate case labels.
    switch (code) {
    case CMD_STATUS: return "CMD_STATUS";
    case CMD_INFO_RD: return "CMD_INFO_RD";
    case CMD_LINKADDR_WR: return "CMD_LINKADDR_WR";
    case CMD_LINKADDR_RD: return "CMD_LINKADDR_RD";
    case CMD_LOOP_STATE_RD: return "CMD_LOOP_STATE_RD";
    case CMD_SN_RD: return "CMD_SN_RD";
    case CMD_SN_WR: return "CMD_SN_WR";
    case CMD_COMMENT_RD: return "CMD_COMMENT_RD";
    case CMD_COMMENT_WR: return "CMD_COMMENT_WR";
    case CMD_CLOCK_RD: return "CMD_CLOCK_RD";
    case CMD_CLOCK_WR: return "CMD_CLOCK_WR";
    case CMD_PARAMS2_RD: return "CMD_PARAMS2_RD";
    case CMD_PARAMS2_WR: return "CMD_PARAMS2_WR";
    case CMD_HOLIDAY_RD: return "CMD_HOLIDAY_RD";
    case CMD_HOLIDAY_WR: return "CMD_HOLIDAY_WR";
    case CMD_SETPOINT_RD: return "CMD_SETPOINT_RD";
    case CMD_SETPOINT_WR: return "CMD_SETPOINT_WR";
    case CMD_GRAF_RD: return "CMD_GRAF_RD";
    case CMD_GRAF_WR: return "CMD_GRAF_WR";
    case CMD_PASSWORD_RD: return "CMD_PASSWORD_RD";
    case CMD_PASSWORD_WR: return "CMD_PASSWORD_WR";
    case CMD_THERMO_RD: return "CMD_THERMO_RD";
    case CMD_THERMO_CORR_WR: return "CMD_THERMO_CORR_WR";
    case CMD_PARAMS1_RD: return "CMD_PARAMS1_RD";
    case CMD_PARAMS1_WR: return "CMD_PARAMS1_WR";
    case CMD_RELAY_MANUAL: return "CMD_RELAY_MANUAL";
    case CMD_VALVE_MANUAL: return "CMD_VALVE_MANUAL";
    case CMD_ARCH_CLEAR: return "CMD_ARCH_CLEAR";
    case CMD_ARCH_BLOCK_RD: return "CMD_ARCH_BLOCK_RD";
    case CMD_ARCH_HEADER_RD: return "CMD_ARCH_HEADER_RD";
    case CMD_FLOW_RD: return "CMD_FLOW_RD";
    case CMD_FLOW_SCALE_WR: return "CMD_FLOW_SCALE_WR";
    case CMD_ALTER_MANUAL: return "CMD_ALTER_MANUAL";
    case CMD_TEST_TEMP_SET: return "CMD_TEST_TEMP_SET";
    case CMD_TEST_TEMP_RESET: return "CMD_TEST_TEMP_RESET";
    case CMD_CONTROL_DATA_RD: return "CMD_CONTROL_DATA_RD";
    }
    // Reached for 0, 2, 35 to 49 and everything from 53 up, so a caller must test the result
    // before using it as a string.
    return nullptr;
}

// Frame data buffers on both sides hold this many bytes.
inline constexpr int WAKE_BUFFER_SIZE = 128;
