#pragma once

#include <functional>

// Runs onQuit on the main thread when SIGINT or SIGTERM arrives.
void InstallQuitSignals(std::function<void()> onQuit);
