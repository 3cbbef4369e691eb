#pragma once

#include <chrono>
#include <string_view>

namespace update {

// One run at a time per program folder: how long a second run waits for the
// first, and what it says when the first is still at work.
inline constexpr std::chrono::milliseconds kRunLockWait{5000};
inline constexpr std::u16string_view kAnotherRunText = u"另一个更新程序正在此文件夹中运行,请稍后再试";

}  // namespace update
