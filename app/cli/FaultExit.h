// The exit code of a command that ended in a transfer's fault, the one mapping from fault codes to
// the exit status.
#pragma once

#include "CliOptions.h"
#include "ExchangeFault.h"

// kExitOk for none, kExitPort for a line lost under the command, kExitTransfer for every other fault.
constexpr ExitCode ExitCodeOf(ExchangeFault code)
{
    switch (code) {
    case ExchangeFault::None: return kExitOk;
    case ExchangeFault::LineLost: return kExitPort;
    case ExchangeFault::NotSent:
    case ExchangeFault::BusyLine:
    case ExchangeFault::Stopped:
    case ExchangeFault::NoAnswer:
    case ExchangeFault::Damaged:
    case ExchangeFault::WrongCommand:
    case ExchangeFault::Refused:
    case ExchangeFault::Short: break;
    }
    return kExitTransfer;
}

// The exit code of a transfer that failed: its fault's, and kExitTransfer where the failure names no
// fault of an exchange (an answer that could not be decoded, say).
constexpr ExitCode FailedTransferExit(ExchangeFault code)
{
    return code == ExchangeFault::None ? kExitTransfer : ExitCodeOf(code);
}
