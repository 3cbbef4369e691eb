#pragma once

#include <cstdint>

namespace update {

// A whole number from low to high, both ends included (each end about half as
// likely as each value between them). high - low must fit 16 bits; a negative
// sum comes back positive.
[[nodiscard]] std::int16_t RandomInt(std::int16_t low, std::int16_t high);

}  // namespace update
