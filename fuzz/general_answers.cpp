// The general page's reads over any answers: identity with its texts and clock, holidays, sensors
// and flows. Whatever the controller answers, decoding never reads past what arrived into the
// image and never fails.
#include "GeneralParams.h"
#include "ScriptedLine.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *input, std::size_t size)
{
    ScriptLine(input, size);
    GeneralData data;
    ReadIdentity(data);
    ReadHolidays(data);
    ReadThermo(data, true);
    ReadFlows(data, true);
    ReadThermo(data, false);
    return 0;
}
