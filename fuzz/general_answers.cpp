// The general page's reads over any answers: identity with its texts and clock, holidays, sensors
// and flows. Whatever the controller answers, decoding never reads past what arrived into the
// image and never fails.
#include "GeneralParams.h"
#include "ScriptedLine.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *input, std::size_t size)
{
    SerialLine &line = ScriptLine(input, size);
    GeneralData data;
    ReadIdentity(line, data);
    ReadHolidays(line, data);
    ReadThermo(line, data, true);
    ReadFlows(line, data, true);
    ReadThermo(line, data, false);
    return 0;
}
