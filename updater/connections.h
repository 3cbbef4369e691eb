#pragma once

namespace update {

// Downloads at once unless the command line says otherwise.
inline constexpr int kDefaultConnections = 6;
inline constexpr int kMaxConnections = 16;

}  // namespace update
