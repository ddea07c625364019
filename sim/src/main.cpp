// km3040-sim: a КМ-3040 controller on a pseudo-terminal or a serial device, until SIGINT or SIGTERM.
#include "km3040/Controller.h"
#include "km3040/Server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// What Parse fills in and main reads. When Parse accepts a run without --help, exactly one of link
// and device is non-empty.
struct Options {
    std::string link;
    std::string device;
    km3040::ServeOptions serve;
    int controllers = 0; // > 0: that many on a shared line at addresses 1..N
    std::vector<km3040::FaultRule> faults;
};

void PrintHelp()
{
    std::cout << "Usage: km3040-sim --pty-link PATH [--controllers N] [--baud N] [--verbose] [--fault SPEC]...\n"
                 "       km3040-sim --device PATH [--controllers N] [--baud N] [--verbose] [--fault SPEC]...\n"
                 "\n"
                 "Plays a KM-3040 heating controller on a serial line until SIGINT or SIGTERM.\n"
                 "\n"
                 "  --pty-link PATH   create a pseudo-terminal and link PATH to it (removed on exit);\n"
                 "                    point the program's port at PATH\n"
                 "  --device PATH     serve an existing serial device instead (a USB adapter wired to\n"
                 "                    the engineer's port), raw 8N1 at --baud (115200 by default)\n"
                 "  --controllers N   N controllers (1..127) share the line at network addresses 1..N,\n"
                 "                    serial numbers 3125.., each answering only frames with its address\n"
                 "                    byte; without it one controller answers frames without one\n"
                 "  --baud N          send at the pace of N baud, 10 bits a byte, as a real line would;\n"
                 "                    without it a pseudo-terminal answers at once\n"
                 "  --verbose         log every request and answer as hex with the command name to stderr\n"
              << km3040::FaultSyntaxHelp() << "  --help            this text\n";
}

// Parses the command line; false with a message when it is wrong.
bool Parse(int argc, char **argv, Options &options, bool &help)
{
    // Parsing goes on after --help, so a wrong option later on the line still fails.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the current option, whatever it looks like, and moves i past it
        // so that the loop does not read it as an option.
        auto value = [&](std::string &out) {
            if (i + 1 >= argc) {
                std::cerr << "km3040-sim: " << arg << " needs a value\n";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--verbose" || arg == "-v") {
            options.serve.verbose = true;
        } else if (arg == "--pty-link") {
            if (!value(options.link))
                return false;
        } else if (arg == "--device") {
            if (!value(options.device))
                return false;
        } else if (arg == "--baud") {
            if (!value(text))
                return false;
            char *end = nullptr;
            const long baud = std::strtol(text.c_str(), &end, 10);
            // Text after the digits leaves end short of the terminator. An empty value parses as 0
            // and a number too large for long is clamped to its limit, so the range check refuses
            // both.
            if (*end != '\0' || baud < 50 || baud > 4000000) {
                std::cerr << "km3040-sim: bad rate '" << text << "'\n";
                return false;
            }
            options.serve.baud = static_cast<int>(baud);
        } else if (arg == "--controllers") {
            if (!value(text))
                return false;
            char *end = nullptr;
            const long count = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || count < 1 || count > 127) {
                std::cerr << "km3040-sim: --controllers takes 1..127, not '" << text << "'\n";
                return false;
            }
            options.controllers = static_cast<int>(count);
        } else if (arg == "--fault") {
            if (!value(text))
                return false;
            std::string error;
            // A bad rule comes back empty with the reason in error. Good ones pile up in order, as
            // --fault may be repeated.
            const auto rule = km3040::ParseFault(text, error);
            if (!rule) {
                std::cerr << "km3040-sim: --fault " << text << ": " << error << "\n";
                return false;
            }
            options.faults.push_back(*rule);
        } else {
            std::cerr << "km3040-sim: unknown option '" << arg << "' (see --help)\n";
            return false;
        }
    }
    // The two sides are equal when both paths are given or neither is, and both cases are refused.
    // An empty path counts as not given. --help lifts this check.
    if (!help && options.link.empty() == options.device.empty()) {
        std::cerr << "km3040-sim: give either --pty-link PATH or --device PATH (see --help)\n";
        return false;
    }
    return true;
}

#ifdef _WIN32
// Set by the handler and polled by the main thread. Windows runs the Ctrl+C handler in a thread of
// its own, so the flag has to be atomic.
std::atomic<bool> stopRequested{false};

extern "C" void RequestStop(int)
{
    stopRequested = true;
}

void PrepareStopSignals()
{
    std::signal(SIGINT, RequestStop); // Ctrl+C in the console
    std::signal(SIGTERM, RequestStop);
}

// Sleeps between looks at the flag, so a stop is noticed about 100 ms late at worst.
void WaitForStopSignal()
{
    while (!stopRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
#else
// The one set used both for blocking and for waiting: sigwait needs the signals it waits for to be
// blocked, so the two must not drift apart.
sigset_t StopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// Blocked before the serving thread starts, so only the wait below sees them.
void PrepareStopSignals()
{
    const sigset_t signals = StopSignals();
    // New threads inherit this mask. A signal that comes while the server is still being set up
    // stays pending, and sigwait then returns at once instead of the process being killed.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void WaitForStopSignal()
{
    const sigset_t signals = StopSignals();
    int signal = 0;
    sigwait(&signals, &signal);
}
#endif

} // namespace

// Exit codes: 2 for a wrong command line, 1 when the line cannot be opened, 0 for help or a normal
// stop.
int main(int argc, char **argv)
{
    Options options;
    bool help = false;
    if (!Parse(argc, argv, options, help))
        return 2;
    if (help) {
        PrintHelp();
        return 0;
    }

    // Must come before the server is created, since its thread takes over the signal mask in force
    // at that moment.
    PrepareStopSignals();

    // Without --controllers there is still one controller. options.controllers stays 0, which
    // keeps that case apart from --controllers 1, where the single controller has address 1 on a
    // shared line.
    const int count = std::max(options.controllers, 1);
    // Held by pointer so that the controllers stay where they are when the vector grows;
    // sharedLine keeps their plain addresses.
    std::vector<std::unique_ptr<km3040::Controller>> controllers;
    std::vector<km3040::Controller *> sharedLine;
    for (int i = 0; i < count; ++i) {
        auto &controller = *controllers.emplace_back(
            std::make_unique<km3040::Controller>(km3040::LocalNow(), 3040u + static_cast<std::uint32_t>(i)));
        // Each controller on the line gets all the fault rules.
        for (const km3040::FaultRule &rule : options.faults)
            controller.AddFault(rule);
        if (options.controllers > 0)
            controller.With([i](km3040::State &s) {
                // With --controllers 3 the addresses are 1, 2 and 3, and the serial numbers rise
                // by 0, 1 and 2 from the default. The range 1..127 checked in Parse keeps the
                // address within its byte.
                s.linkAddr = static_cast<std::uint8_t>(i + 1);
                s.serial = static_cast<std::uint16_t>(s.serial + i);
            });
        sharedLine.push_back(&controller);
    }
    // Declared after the controllers so that it is destroyed before them on every way out, as it
    // works on them while it serves.
    std::unique_ptr<km3040::SerialServer> server;
    try {
        const std::string &device = options.device;
        // The four cases are device or pseudo-terminal, each with a single controller or a shared
        // line. An exception from a constructor ends in the catch below.
        if (!device.empty() && options.controllers == 0)
            server = std::make_unique<km3040::DeviceServer>(*controllers.front(), device, options.serve);
        else if (!device.empty())
            server = std::make_unique<km3040::DeviceServer>(sharedLine, device, options.serve);
#ifdef _WIN32
        else
            throw std::runtime_error("--pty-link needs pseudo-terminals, which Windows has not: "
                                     "use --device COMn");
#else
        else if (options.controllers == 0)
            server = std::make_unique<km3040::PtyServer>(*controllers.front(), options.link, options.serve);
        else
            server = std::make_unique<km3040::PtyServer>(sharedLine, options.link, options.serve);
#endif
    } catch (const std::exception &e) {
        std::cerr << "km3040-sim: " << e.what() << "\n";
        return 1;
    }
    // endl flushes, so a script reading this through a pipe learns the path at once.
    std::cout << "km3040-sim: serving on " << server->DevicePath() << std::endl;

    WaitForStopSignal();
    server.reset(); // stops serving and removes the link
    std::cout << "km3040-sim: stopped" << std::endl;
    return 0;
}
