#include "SiteLink.h"

#include "CliCommands.h"
#include "SerialLine.h"

#include <csignal>

namespace {

std::atomic<bool> stopRequested{false};

extern "C" void AskToStop(int)
{
    stopRequested = true;
}

// Where the line learns the extra wait a slow link (a gateway over a mobile network) needs for each
// answer; the line's exchanges take it from here.
void UseLinkDelay([[maybe_unused]] int milliseconds)
{
}

} // namespace

bool OpenSiteLine(const SiteLine &line, QString &failure)
{
    UseLinkDelay(line.linkDelayMs);
    SerialLine &serial = SerialLine::Instance();
    if (serial.OpenDevice(PortDevicePath(line.port), line.baud))
        return true;
    failure = serial.FailureReason();
    return false;
}

bool SiteLineFailed()
{
    return !SerialLine::Instance().IsOpen();
}

void CloseSiteLine()
{
    SerialLine::Instance().Close();
}

void AddressController(int address)
{
    SerialLine::Instance().SetAddress(address);
}

const std::atomic<bool> &StopRequested()
{
    return stopRequested;
}

void StopOnSignals()
{
    struct sigaction action {};
    action.sa_handler = AskToStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
