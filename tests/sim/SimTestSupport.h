// Helpers shared by the simulator's tests.
#pragma once

#include "km3040/Controller.h"

#include <chrono>
#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A fixed moment for reproducible controllers: Monday 2024-03-04 10:20:30.
inline km3040::LocalTime FixedClock()
{
    using namespace std::chrono;
    return local_days{2024y / March / 4} + hours{10} + minutes{20} + seconds{30};
}

// The answer to one request; an empty answer (command 0) when there is none.
inline km3040::Answer Ask(km3040::Controller &controller, std::uint8_t command, const Bytes &data = {})
{
    return controller.Respond(command, data).value_or(km3040::Answer{});
}

inline Bytes Status(std::uint8_t code)
{
    return {code};
}

// Bytes from..to-1 of data.
inline Bytes Slice(const Bytes &data, std::size_t from, std::size_t to)
{
    return data.size() >= to ? Bytes(data.begin() + from, data.begin() + to) : Bytes{};
}
