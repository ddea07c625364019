// Finding the controllers on a line: every address is asked for its serial number with a short wait,
// and those that answer for their version text.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class SerialLine;

// The wait for a serial number at each address: at 115200 bit/s the answer takes a few milliseconds
// even through a gateway, so a full scan of the line stays within seconds. The line's link delay is
// added to it (SerialLine::AnswerTimeout).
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
    bool lineLost = false;              // the line went away (SerialLine::Lost): the rest was not asked
    bool lineBusy = false;              // the line never paused (SerialLine::Busy): the rest was not asked
};

// Asks the addresses 1..127 of the open line in order. progress(address) is called before each
// address is asked and found(controller) as each answers, on the calling thread; cancel is looked at
// before each address. The line's own address is left as it was, and its indicator starts counting
// afresh afterwards (SerialLine::ForgetFailures).
LineScanResult ScanLine(SerialLine &line, const std::atomic<bool> &cancel,
                        const std::function<void(int address)> &progress,
                        const std::function<void(const FoundController &)> &found = {},
                        std::uint32_t answerTimeoutMs = kScanAnswerTimeoutMs);
