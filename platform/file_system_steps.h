#pragma once

// What the file-system backends share about their steps: the test hook of
// file_system.h, and a hook for end-to-end tests of the built program.
#include <string_view>

namespace update {

// Called by a backend before each step that changes something on the disk.
// True when the test hook wants this step to fail: the backend then raises
// the failure the system would give. Throws FileStepAborted for a step the
// hook aborts. With UPDATE_TEST_HOOK_STALL_BEFORE_CHANGING set (end-to-end
// tests only), a step whose path ends with its value (either separator)
// writes a line to stderr and never returns, for the test to kill the
// process there.
[[nodiscard]] bool FailFileStep(std::u16string_view kind, std::u16string_view path);

}  // namespace update
