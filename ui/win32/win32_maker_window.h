#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/controls.h"
#include "maker/maker_view.h"
#include "maker/maker_window.h"
#include "ui/logic_thread.h"
#include "ui/win32/win32_dpi.h"

namespace update::win32 {

// Window `frmMakeinfor` in Win32: the maintainer's manifest maker. The make
// runs on a thread of its own, so that the window answers while it
// checksums large files. Closing the window ends the program with exit
// status 0.
class MakerWindowWin : public MakerView, public IconWindowControl {
 public:
  MakerWindowWin(const std::u16string& program_folder, std::optional<bool> answer);
  MakerWindowWin(const MakerWindowWin&) = delete;
  MakerWindowWin& operator=(const MakerWindowWin&) = delete;
  ~MakerWindowWin() override;

  [[nodiscard]] bool Created() const { return window_ != nullptr; }
  // Loads the logic, shows the window and runs it until the program ends.
  [[nodiscard]] int Run();

  // MakerView
  std::u16string Text(MakerBox box) const override;
  void SetText(MakerBox box, const std::u16string& text) override;
  bool RedirectScriptTicked() const override;
  void SetComboItems(MakerCombo combo, const std::vector<std::u16string>& items) override;
  void SetComboIndex(MakerCombo combo, int index) override;
  bool ShowPatchProgress(const PatchingProgress& progress) override;
  void ShowMessage(const std::u16string& text) override;
  void EndProgram(int exit_status) override;

  // IconWindowControl
  void SetSmallIcon(const std::u16string& file, std::int16_t index) override;

  LRESULT Handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  struct Control {
    HWND window;
    int left, top, width, height;  // twips; a label's width and height 0: its text's size
  };
  void CreateControls();
  void LayOut();
  [[nodiscard]] int Px(int twips) const;
  [[nodiscard]] HWND Combo(MakerCombo combo) const { return combo == MakerCombo::Combo1 ? combo1_ : combo2_; }

  HWND window_ = nullptr;
  std::vector<Control> controls_;
  std::map<MakerBox, HWND> boxes_;
  HWND combo1_ = nullptr;
  HWND combo2_ = nullptr;
  HWND cknoupdate_ = nullptr;
  std::unique_ptr<UiFont> font_;
  std::optional<bool> answer_;
  std::optional<int> exit_status_;
  // Stopped first thing in the destructor: its work uses what follows.
  LogicThread make_thread_;
  MarshalledMakerView marshalled_;
  MakerWindow logic_;
};

}  // namespace update::win32
