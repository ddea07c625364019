/*
 * Answers a serial line's requests from a byte script instead of a port. Each call to ScriptLine
 * rewinds one shared transport to a new input; a send then records the command, and a receive with
 * a nonzero timeout decodes the next answer at the cursor. The input is read in place, not copied.
 */
#include "ScriptedLine.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kCallerBuffer = WAKE_BUFFER_SIZE;

class ScriptedTransport final : public LineTransport {
  public:
    void Script(const std::uint8_t *input, std::size_t size)
    {
        next_ = input;
        end_ = input + size;
        lastCommand_ = 0;
    }

    bool Open(const QString &, int) override { return true; }
    void Close() override {}
    bool Probe(const QString &) override { return true; }
    bool Send(std::uint8_t, std::uint8_t command, const std::uint8_t *, std::uint8_t) override
    {
        lastCommand_ = command;
        return true;
    }
    FrameArrival Receive(std::uint32_t timeoutMs, std::uint8_t &from, WakeAnswer &frame) override
    {
        if (timeoutMs == 0)
            return FrameArrival::Nothing; // the drain before a request: the script answers requests only
        std::uint8_t shape = 0, command = lastCommand_, length = 0;
        // Running out inside these leading bytes uses up the tail, so later receives find nothing
        // too.
        if (!Take(shape) || ((shape & 2) && !Take(command)) || !Take(length))
            return FrameArrival::Nothing;
        const std::size_t available = static_cast<std::size_t>(end_ - next_);
        // Bounded by both the frame's buffer and the input: length 200 with 150 bytes left stores
        // 128, moves the cursor 150 and gives Cut.
        const std::size_t stored = std::min({std::size_t{length}, kCallerBuffer, available});
        std::memcpy(frame.data, next_, stored);
        // Skips the declared length, not the stored one, so the next answer starts at its own
        // shape byte.
        next_ += std::min(std::size_t{length}, available);
        from = 0;
        frame.command = command;
        frame.length = length;
        const bool whole = !(shape & 1) && length <= kCallerBuffer && stored == length;
        return whole ? FrameArrival::Whole : FrameArrival::Cut;
    }
    bool Purge() override { return true; }
    QString OpenFailureText(const QString &) const override { return {}; }
    std::optional<QString> LostLineText(const QString &) const override { return std::nullopt; }

  private:
    bool Take(std::uint8_t &byte)
    {
        if (next_ == end_)
            return false;
        byte = *next_++;
        return true;
    }

    const std::uint8_t *next_ = nullptr;
    const std::uint8_t *end_ = nullptr;
    std::uint8_t lastCommand_ = 0;
};

} // namespace

SerialLine &ScriptLine(const std::uint8_t *input, std::size_t size)
{
    // Declared before the line that uses it, so it is destroyed after it.
    static ScriptedTransport transport;
    static SerialLine line(transport);
    transport.Script(input, size);
    return line;
}
