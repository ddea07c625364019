// Ending a child process the hard way, for tests of what survives a program that is killed.
#pragma once

#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>

// Kills the child with SIGKILL, so it has no chance to close or finish anything, and reaps it; pid is
// -1 afterwards. A pid of -1 (no child, or one already killed) is left alone.
inline void KillChild(pid_t &pid)
{
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
}
