#pragma once

#include <cstdint>
#include <span>

namespace update {

// Fills the buffer from the system's source of randomness, good for
// identifiers that must not repeat. False when the source cannot be read;
// the buffer's content is then unspecified.
[[nodiscard]] bool FillRandomBytes(std::span<std::uint8_t> buffer);

}  // namespace update
