/*
 * Packs a local date and time into 32 bits, unpacks it, reads the local clock and picks a loop's
 * type. PackTime nests the fields as mixed-radix digits with the year outermost. UnpackTime peels
 * them off from the seconds up, so both must keep the same radices.
 */
#include "km3040/State.h"

#include <ctime>

namespace km3040 {

using namespace std::chrono;

std::uint32_t PackTime(LocalTime time)
{
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    const std::uint32_t years = static_cast<std::uint32_t>(static_cast<int>(date.year()) - 2000);
    // Months and days count from 1, hence radices 13 and 32. 2024-03-05 06:07:08 gives (24 * 13 +
    // 3) * 32 + 5 = 10085 here and 871366028 in the end.
    const std::uint32_t dayNumber = ((years * 13 + unsigned(date.month())) * 32 + unsigned(date.day()));
    return (dayNumber * 24 + static_cast<std::uint32_t>(clock.hours().count())) * 3600 +
           static_cast<std::uint32_t>(clock.minutes().count() * 60 + clock.seconds().count());
}

std::optional<LocalTime> UnpackTime(std::uint32_t packed)
{
    const unsigned second = packed % 60;
    packed /= 60;
    const unsigned minute = packed % 60;
    packed /= 60;
    const unsigned hour = packed % 24;
    packed /= 24;
    const unsigned dayOfMonth = packed % 32;
    packed /= 32;
    const unsigned monthNumber = packed % 13;
    const int yearNumber = 2000 + static_cast<int>(packed / 13);
    const year_month_day date{year{yearNumber}, month{monthNumber}, day{dayOfMonth}};
    // The radices leave room for month 0, day 0 or 30 February; a packed 0 is refused here.
    if (yearNumber > 65535 || !date.ok())
        return std::nullopt;
    return local_days{date} + hours{hour} + minutes{minute} + seconds{second};
}

LocalTime LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
#ifdef _WIN32
    localtime_s(&parts, &now);
#else
    localtime_r(&now, &parts);
#endif
    const year_month_day date{year{parts.tm_year + 1900}, month{unsigned(parts.tm_mon + 1)},
                              day{unsigned(parts.tm_mday)}};
    // A leap second, 60, becomes second 0 of the same minute.
    return local_days{date} + hours{parts.tm_hour} + minutes{parts.tm_min} + seconds{parts.tm_sec % 60};
}

LoopType TypeOfLoop(int loop, const LoopParams &params)
{
    if (loop == 2)
        return kHotWater;
    return (params.mode & 0x40) ? kVentilation : kHeating;
}

} // namespace km3040
