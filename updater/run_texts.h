/*
 * Holds user-visible texts as compile-time views of string literals, which live as long as the
 * program, so a view may be kept without copying.
 */
#pragma once

#include <string_view>

namespace update {

// Texts of window `main`.
inline constexpr std::u16string_view kLoadingCaption = u"获取数据中..........";
inline constexpr std::u16string_view kNoUpdateMessage = u"无更新";
inline constexpr std::u16string_view kAutoUpdateCaption = u"自动更新";
// Ends in a colon: the details are meant to follow it.
inline constexpr std::u16string_view kUpdateErrorMessage = u"更新异常:";
inline constexpr std::u16string_view kCompletedMessage = u"更新完毕,请再次运行一次程序";
inline constexpr std::u16string_view kCacheNotUpdated = u"未更新缓存";
inline constexpr std::u16string_view kUpdateProblem = u"更新遇到问题";
inline constexpr std::u16string_view kStoppedText = u"更新已停止,下次运行时继续";
inline constexpr std::u16string_view kNotAManifest = u"服务器返回的页面不是更新清单(页面中没有 <list> 元素)";
inline constexpr std::u16string_view kNeedsAdminText = u"需要管理员权限才能更新此文件夹";
inline constexpr std::u16string_view kQuestionTail =
    u",重新运行update.exe,请选'是';手动下载更新包,请选'否';";

}  // namespace update
