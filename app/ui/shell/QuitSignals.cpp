/*
 * Turns a Unix signal into a callback run by the Qt event loop: the handler writes a byte to a
 * socket pair, and a notifier on the other end reads it.
 */
#include "shell/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: the main loop picks the byte up.
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

void InstallQuitSignals(std::function<void()> onQuit)
{
    // The pair is made once and reused by later calls; if that fails, the signals keep their
    // present handling.
    if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onQuit = std::move(onQuit)] {
        char byte = 0;
        // An unread byte would make the notifier fire again.
        [[maybe_unused]] auto got = ::read(signalPipe[0], &byte, 1);
        onQuit();
    });
    // Handlers go in last, when the pipe they write to exists.
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
#else
void InstallQuitSignals(std::function<void()>) {}
#endif
