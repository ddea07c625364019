#include "LineScan.h"

#include "GeneralParams.h"
#include "SerialLine.h"
#include "Wake.h"
#include "WakeCodes.h"

namespace {

// The serial number of the controller at the address, asked with the short wait.
std::optional<std::uint16_t> SerialAt(SerialLine &line, int address, std::uint32_t timeoutMs)
{
    ExchangeResult result =
        ExchangeWith(line, static_cast<std::uint8_t>(address), timeoutMs, CMD_SN_RD, WakeRequest{});
    if (!result.ok)
        return std::nullopt;
    return result.answer.Uword();
}

// The version text, asked with the catalogue's wait: the controller is known to be there.
QString VersionAt(SerialLine &line, int address)
{
    const WakeCommandInfo *info = FindCommand(CMD_INFO_RD);
    const ExchangeResult result =
        ExchangeWith(line, static_cast<std::uint8_t>(address), info->timeoutMs, CMD_INFO_RD, WakeRequest{});
    return result.ok ? TextFromAnswer(result.answer) : QString();
}

} // namespace

LineScanResult ScanLine(SerialLine &line, const std::atomic<bool> &cancel,
                        const std::function<void(int address)> &progress,
                        const std::function<void(const FoundController &)> &found,
                        std::uint32_t answerTimeoutMs)
{
    LineScanResult result;
    for (int address = 1; address <= kHighestLineAddress; ++address) {
        if (cancel) {
            result.cancelled = true;
            break;
        }
        if (progress)
            progress(address);
        if (const std::optional<std::uint16_t> serial = SerialAt(line, address, answerTimeoutMs)) {
            result.found.push_back({address, *serial, VersionAt(line, address)});
            if (found)
                found(result.found.back());
        }
        if (line.Lost() || line.Busy()) {
            result.lineLost = line.Lost();
            result.lineBusy = !result.lineLost;
            break;
        }
    }
    line.ForgetFailures();
    return result;
}
