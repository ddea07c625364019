/*
 * Turns sensor readings and alarm flags into table text; markers are tested first, or -32768 would
 * show as -3276.8.
 */
#include "Formats.h"

#include "ComData.h"
#include "Numbers.h"

QString FormatTemp(std::int16_t tenths)
{
    if (tenths == kThermoError)
        return QStringLiteral("А");
    if (tenths == kThermoNoValue)
        return QStringLiteral("--");
    return TenthsText(tenths);
}

QString FormatSensorFlag(std::uint8_t flag)
{
    return flag == 0 ? QStringLiteral("1") : QStringLiteral("А");
}
