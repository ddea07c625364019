#include "ScriptedLine.h"

#include <comframe.h>

#include <algorithm>
#include <cstring>

namespace {

struct Script {
    const std::uint8_t *next = nullptr;
    const std::uint8_t *end = nullptr;
    std::uint8_t lastCommand = 0;

    bool Take(std::uint8_t &byte)
    {
        if (next == end)
            return false;
        byte = *next++;
        return true;
    }
} script;

constexpr std::size_t kCallerBuffer = 128;

} // namespace

void ScriptLine(const std::uint8_t *input, std::size_t size)
{
    script = {input, input + size, 0};
}

extern "C" int COMFRAME_CALL TxFrame(std::uint8_t, std::uint8_t cmd, std::uint8_t, const std::uint8_t *)
{
    script.lastCommand = cmd;
    return 1;
}

extern "C" int COMFRAME_CALL RxFrame(std::uint32_t timeoutMs, std::uint8_t *addr, std::uint8_t *cmd,
                                     std::uint8_t *len, std::uint8_t *data)
{
    if (timeoutMs == 0)
        return 0; // the drain before a request: the script answers requests only
    std::uint8_t shape = 0, command = script.lastCommand, length = 0;
    if (!script.Take(shape) || ((shape & 2) && !script.Take(command)) || !script.Take(length))
        return 0;
    const std::size_t available = static_cast<std::size_t>(script.end - script.next);
    const std::size_t stored = std::min({std::size_t{length}, kCallerBuffer, available});
    std::memcpy(data, script.next, stored);
    script.next += std::min(std::size_t{length}, available);
    *addr = 0;
    *cmd = command;
    *len = length;
    return !(shape & 1) && length <= kCallerBuffer && stored == length;
}
