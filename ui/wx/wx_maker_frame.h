#pragma once

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <map>
#include <utility>
#include <vector>
#include <optional>
#include <string>

#include "common/controls.h"
#include "maker/maker_view.h"
#include "maker/maker_window.h"
#include "ui/logic_thread.h"
#include "ui/window_layout.h"

namespace update {

// Window `frmMakeinfor` on the toolkit: the maintainer's manifest maker.
// The make runs on a thread of its own, so that the window answers while
// it checksums large files.
class MakerFrame : public wxFrame, public MakerView, public IconWindowControl {
 public:
  MakerFrame(const std::u16string& program_folder, std::optional<bool> answer,
             std::optional<int>& exit_status);

  ~MakerFrame() override;
  [[nodiscard]] MakerWindow& Logic() { return logic_; }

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

 private:
  [[nodiscard]] int Px(int twips) const;
  [[nodiscard]] wxSize PlaceSize(const maker_layout::Place& p) const;
  [[nodiscard]] wxSize PlaceWithoutOverlap(std::vector<std::pair<wxWindow*, maker_layout::Place>>& placed) const;

  std::map<MakerBox, wxTextCtrl*> boxes_;
  wxComboBox* combo1_ = nullptr;
  wxComboBox* combo2_ = nullptr;
  wxCheckBox* cknoupdate_ = nullptr;
  std::optional<bool> answer_;
  std::optional<int>& exit_status_;  // outlives the window: the runner reads it
  int dpi_ = 96;
  // Stopped first thing in the destructor: its work uses what follows.
  LogicThread make_thread_;
  MarshalledMakerView marshalled_;
  MakerWindow logic_;
};

}  // namespace update
