// A small reproducible generator: the same seed gives the same controller.
#pragma once

#include <cstdint>

namespace km3040 {

class Random {
  public:
    explicit Random(std::uint32_t seed) : state_(seed ? seed : 1) {}
    std::uint32_t Next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // A whole number from low to high inclusive.
    int Between(int low, int high)
    {
        if (high <= low)
            return low;
        return low + static_cast<int>(Next() % static_cast<std::uint32_t>(high - low + 1));
    }

  private:
    std::uint32_t state_;
};

} // namespace km3040
