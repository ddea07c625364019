// The state page's reads over any answers: the state answer for every kind of loop (and one out of
// range) and the control data, decoded straight from the input and through the exchange. Decoding
// never reads past what arrived, and a value the answer lacks shows "--".
#include "LoopState.h"
#include "ScriptedLine.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The input as one answer of up to 128 bytes.
WakeAnswer AnswerOf(const std::uint8_t *input, std::size_t size)
{
    WakeAnswer answer;
    answer.command = CMD_LOOP_STATE_RD;
    answer.length = static_cast<std::uint8_t>(std::min<std::size_t>(size, WAKE_BUFFER_SIZE));
    std::memcpy(answer.data, input, answer.length);
    return answer;
}

// A failed read keeps the grid (send failure) or fills every value cell with "--".
template <class Read> void CheckFailed(const Read &read)
{
    if (read.ok || !read.values)
        return;
    for (const QString &text : *read.values)
        if (text != MissingValueText())
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *input, std::size_t size)
{
    const WakeAnswer answer = AnswerOf(input, size);
    for (int kind = 0; kind <= kHotWater + 1; ++kind) { // one past the kinds as well
        const StateTexts texts = DecodeLoopState(answer, static_cast<LoopKind>(kind));
        // Row 0 is the main temperature for every kind: missing when its two bytes did not arrive.
        if (answer.length < 2 && texts[0] != MissingValueText())
            std::abort();
        const StateValues values = DecodeStateValues(answer, static_cast<LoopKind>(kind));
        if (answer.length < 2 && values[StateField::MainTemperature])
            std::abort();
    }
    (void)DecodeControlData(answer);

    // Through the exchange: the first byte picks the loop selector (its low two bits) and the kind
    // (the rest, out of range too); the bytes after it are the scripted answers.
    if (size == 0)
        return 0;
    SerialLine &line = ScriptLine(input + 1, size - 1);
    CheckFailed(ReadLoopState(line, static_cast<std::uint8_t>(input[0] & 3), static_cast<LoopKind>(input[0] >> 2)));
    CheckFailed(ReadControlData(line, input[0] & 3));
    return 0;
}
