#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "common/controls.h"
#include "ui/download_meter.h"
#include "ui/logic_thread.h"
#include "ui/win32/win32_dpi.h"
#include "ui/win32/win32_tooltip.h"
#include "updater/main_view.h"
#include "updater/main_window.h"

namespace update::win32 {

// Window `main` in Win32: the updater window. Its logic runs on a thread of
// its own, so that the window keeps answering while a tick downloads or
// checksums a large file; every call the logic makes of this view arrives on
// the window's thread. Made and used on one thread, which runs its loop.
class UpdaterWindow : public MainView, public IconWindowControl {
 public:
  // `answer`: every question is answered so without showing it, and plain
  // message boxes close by themselves after a second.
  UpdaterWindow(const std::u16string& program_folder, std::optional<bool> answer, const RunSettings& settings);
  UpdaterWindow(const UpdaterWindow&) = delete;
  UpdaterWindow& operator=(const UpdaterWindow&) = delete;
  ~UpdaterWindow() override;

  // False when no window could be made (no display): nothing was shown.
  [[nodiscard]] bool Created() const { return window_ != nullptr; }
  // Loads the logic and runs the window until the program ends; the exit status.
  [[nodiscard]] int Run();

  // MainView, on the window's thread.
  void SetCaption(const std::u16string& caption) override;
  void SetLabel(MainLabel label, const std::u16string& text) override;
  void SetTimer(MainTimer timer, bool enabled) override;
  void ShowCentred() override;
  void ShowMessage(const std::u16string& text) override;
  bool AskYesNo(const std::u16string& text) override;
  // The detail stands below the text, apart from it.
  void ShowFailure(const std::u16string& text, const std::u16string& detail) override;
  bool AskAfterFailure(const std::u16string& text, const std::u16string& detail) override;
  // When no program opens the address, a box shows it to be copied.
  void OpenWithShell(const std::u16string& target) override;
  void EndProgram(int exit_status) override;
  void ShowDownload(const std::u16string& name, std::uint64_t received, std::optional<std::uint64_t> total) override;
  void EndDownload() override;

  // IconWindowControl
  void SetSmallIcon(const std::u16string& file, std::int16_t index) override;

  LRESULT Handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  void CreateControls();
  // Places every control for the window's DPI, in its font.
  void LayOut();
  // lbinfor again, with a scroll bar when its text is longer than its box.
  void FillInfor();
  void RefreshMeter();
  // Alt+F4 or a close request mid-run: asks whether to stop.
  void AskToStop();
  [[nodiscard]] std::optional<bool> Box(const std::u16string& text, const std::u16string& below, bool question,
                                        bool below_selected = false);
  [[nodiscard]] int Px(int twips) const;
  void Shutdown();

  HWND window_ = nullptr;
  HWND lbtitle_ = nullptr;
  HWND lbinfor_ = nullptr;
  HWND lbprogress_ = nullptr;
  HWND bar_ = nullptr;
  HWND bytes_ = nullptr;
  HWND commands_[3] = {};
  Tooltip title_tip_;
  std::unique_ptr<UiFont> font_;
  std::u16string infor_;
  bool timers_[2] = {false, false};
  DownloadMeter meter_;
  bool marquee_ = false;
  std::optional<bool> answer_;
  std::optional<int> exit_status_;
  bool shut_down_ = false;

  // Stopped by Shutdown() before anything goes: its work uses what follows.
  LogicThread logic_thread_;
  MarshalledMainView marshalled_;
  MainWindow logic_;
};

}  // namespace update::win32
