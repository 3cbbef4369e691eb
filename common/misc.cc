#include "common/misc.h"

#include <cmath>
#include <cstdlib>
#include <random>

namespace update {
namespace {

// Seeded once from the system's entropy: reseeding from the clock on every
// call gives equal numbers to calls in the same clock tick.
std::mt19937& Generator() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return generator;
}

}  // namespace

std::int16_t RandomInt(std::int16_t low, std::int16_t high) {
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const double r = uniform(Generator());
  const auto span = static_cast<std::int16_t>(high - low);
  const auto scaled = static_cast<std::int32_t>(std::nearbyint(r * span));  // halves to even
  return static_cast<std::int16_t>(std::abs(scaled + low));
}

}  // namespace update
