#pragma once

// What the file-system backends share about their steps: the test hook of
// file_system.h, and a hook for end-to-end tests of the built program; and
// the backends' own calls that the shared code builds on.
#include <string>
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

// `folder` "\" `name`, with no second separator where `folder` ends in one.
[[nodiscard]] std::u16string JoinPath(std::u16string_view folder, std::u16string_view name);

// Each backend's: a copy of one file (its content and permissions), and the
// system's own failure for a path that is not there.
void CopyOneFile(std::u16string_view from, std::u16string_view to, bool overwrite);
[[noreturn]] void RaiseNotFound(std::u16string_view path);

}  // namespace update
