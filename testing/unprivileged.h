#pragma once

#include <functional>

namespace update::testing {

// Runs `body` in a child process that has dropped root rights (uid and gid
// 65534, no groups), so that permission checks apply even when the tests run
// as root. Returns the child's exit status: body's return value, or 255 when
// the child died or could not drop its rights.
int RunUnprivileged(const std::function<int()>& body);

// The user id the unprivileged child runs as.
inline constexpr unsigned kUnprivilegedId = 65534;

}  // namespace update::testing
