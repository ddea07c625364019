// Value-to-text rules that the loop state table, the data archive table and its export share.
#pragma once

#include <QString>
#include <cstdint>

// Tenths of a degree with one decimal in the user's locale; the sensor-fault marker (-32768) shows
// "А", the no-value marker (-32767) "--".
QString FormatTemp(std::int16_t tenths);
// A sensor's alarm bit or byte: 0 (sensor fine) shows "1", anything else "А".
QString FormatSensorFlag(std::uint8_t flag);
