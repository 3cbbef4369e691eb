#pragma once

#include <array>
#include <string_view>

namespace update {

// The design texts of window `frmMakeinfor`. The publishing addresses are a
// maintainer's own: change them here, in one place. Each list item is a
// folder address, "=", then a label naming what that folder serves.
namespace maker_texts {

inline constexpr std::u16string_view kCaption = u"upinfor.html生成";
inline constexpr std::u16string_view kSourceFolderName = u"放要更新的文件";
inline constexpr std::u16string_view kPageName = u"upinfor.html";
inline constexpr std::u16string_view kDone = u"完毕";
// The patches a make writes, at the top of the source folder: published with
// it, never listed as files of the release.
inline constexpr std::u16string_view kPatchFolderName = u".update-patches";

// What the boxes hold when the window opens.
inline constexpr std::u16string_view kVersion = u"1";
inline constexpr std::u16string_view kTitle = u"更新为1.2版本";
inline constexpr std::u16string_view kAuto = u"yes";
inline constexpr std::u16string_view kUrl = u"http://127.0.0.1:8080/app";
inline constexpr std::u16string_view kPatchLevel = u"19";

inline constexpr std::u16string_view kLabel9 = u"更新包地址";
inline constexpr std::u16string_view kLabel10 = u"非空则弹出提示";
inline constexpr std::u16string_view kLabel11 = u"其他地址";
inline constexpr std::u16string_view kLabel12 = u"签名私钥文件";
// Earlier releases as installed, separated by ";": each changed file gets a
// patch from its copy in each.
inline constexpr std::u16string_view kLabel13 = u"旧版本文件夹";
inline constexpr std::u16string_view kLabel14 = u"补丁级别";
inline constexpr std::u16string_view kRedirectScript = u"重新安装(页面提示后转到patchurl)";
inline constexpr std::u16string_view kMake = u"制作";

inline constexpr std::array<std::u16string_view, 18> kCombo1Items = {
    u"http://127.0.0.1:8080/app=示例程序 本机测试",
    u"http://example.com/app/stable=示例程序 正式版",
    u"http://example.com/app/beta=示例程序 测试版",
    u"http://example.com/app/lite=示例程序 精简版",
    u"http://example.com/app/pro=示例程序 专业版",
    u"http://example.com/app/edu=示例程序 教育版",
    u"http://example.com/app/x64=示例程序 64位版",
    u"http://example.com/app/x86=示例程序 32位版",
    u"http://example.com/app/portable=示例程序 绿色版",
    u"http://example.com/app/enterprise=示例程序 企业版",
    u"http://example.com/tools/stable=工具箱 正式版",
    u"http://example.com/tools/beta=工具箱 测试版",
    u"http://example.com/viewer/stable=查看器 正式版",
    u"http://example.com/viewer/beta=查看器 测试版",
    u"http://example.com/plugins/stable=插件包 正式版",
    u"http://example.com/plugins/beta=插件包 测试版",
    u"http://example.com/lang/zh-cn=语言包 简体中文",
    u"http://example.com/lang/zh-tw=语言包 繁體中文",
};

inline constexpr std::array<std::u16string_view, 2> kCombo2Items = {
    u"http://mirror.example.com/app/stable=镜像 示例程序 正式版",
    u"http://mirror.example.com/app/beta=镜像 示例程序 测试版",
};

}  // namespace maker_texts
}  // namespace update
