#include "SiteLink.h"

#include "ProgramPorts.h"
#include "SerialLine.h"

#include <csignal>

namespace {

std::atomic<bool> stopRequested{false};

extern "C" void AskToStop(int)
{
    stopRequested = true;
}

} // namespace

bool OpenSiteLine(SerialLine &serial, const SiteLine &line, QString &failure)
{
    serial.SetLinkDelay(line.linkDelayMs); // the site file's range is the line's
    if (serial.OpenDevice(PortDevicePath(line.port), line.baud))
        return true;
    failure = serial.FailureReason();
    return false;
}

bool SiteLineFailed(const SerialLine &serial)
{
    return !serial.IsOpen() || serial.Lost();
}

void CloseSiteLine(SerialLine &serial)
{
    serial.Close();
}

void AddressController(SerialLine &serial, int address)
{
    serial.SetAddress(address);
}

const std::atomic<bool> &StopRequested()
{
    return stopRequested;
}

void StopOnSignals()
{
#ifdef Q_OS_WIN
    // A console's Ctrl+C and Ctrl+Break arrive as SIGINT and SIGBREAK.
    for (const int signal : {SIGINT, SIGBREAK, SIGTERM})
        std::signal(signal, AskToStop);
#else
    // Without SA_RESTART: a wait on the line ends at the signal instead of running on.
    struct sigaction action {};
    action.sa_handler = AskToStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}
