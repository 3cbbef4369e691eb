#pragma once

// The control ids of the Win32 windows, for the windows and for tests that
// read them from outside (GetDlgCtrlID). No system header: the Linux-built
// tests include it too.
namespace update::win32 {

// Window `main`.
inline constexpr int kTitleId = 1;     // lbtitle
inline constexpr int kInforId = 2;     // lbinfor
inline constexpr int kProgressId = 3;  // lbprogress
inline constexpr int kBarId = 4;       // the download's bar
inline constexpr int kBytesId = 5;     // its bytes and speed
inline constexpr int kCommand1Id = 11, kCommand2Id = 12, kCommand3Id = 13;

// The message boxes: the text, what stands below it, and the buttons (the
// system's IDOK, IDYES and IDNO).
inline constexpr int kBoxTextId = 100;
inline constexpr int kBoxBelowId = 101;
inline constexpr int kOkButtonId = 1, kYesButtonId = 6, kNoButtonId = 7;

// Window `frmMakeinfor`: the controls that are not text boxes or labels.
inline constexpr int kCombo1Id = 201, kCombo2Id = 202, kCknoupdateId = 203, kMakeButtonId = 204;

}  // namespace update::win32
