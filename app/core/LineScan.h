// Finding the controllers on a line: every address is asked for its serial number with a short wait,
// and those that answer for their version text.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// The wait for a serial number at each address: at 115200 bit/s the answer takes a few milliseconds
// even through a gateway, so a full scan of the line stays within seconds.
inline constexpr std::uint32_t kScanAnswerTimeoutMs = 50;

struct FoundController {
    int address = 0;
    std::uint16_t serialNumber = 0;
    QString version; // empty when the version read failed after the serial number came
    bool operator==(const FoundController &) const = default;
};

struct LineScanResult {
    std::vector<FoundController> found; // by address
    bool cancelled = false;             // stopped by the cancel flag before the last address
};

// Asks the addresses 1..127 of the open line in order. progress(address) is called before each
// address is asked, on the calling thread; cancel is looked at before each address. The line's own
// address is left as it was.
LineScanResult ScanLine(const std::atomic<bool> &cancel, const std::function<void(int address)> &progress,
                        std::uint32_t answerTimeoutMs = kScanAnswerTimeoutMs);
