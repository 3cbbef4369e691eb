#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "maker/maker_view.h"

namespace update {

// The maker without a window: the boxes hold the texts given on the command
// line (the window's design texts otherwise), messages go to the terminal as
// lines or as JSON Lines.
class ConsoleMakerView : public MakerView {
 public:
  ConsoleMakerView(std::ostream& out, bool json);

  std::u16string Text(MakerBox box) const override;
  void SetText(MakerBox box, const std::u16string& text) override { texts_[box] = text; }
  bool RedirectScriptTicked() const override { return redirect_script_; }
  void SetRedirectScript(bool ticked) { redirect_script_ = ticked; }
  void SetComboItems(MakerCombo, const std::vector<std::u16string>&) override {}
  void SetComboIndex(MakerCombo, int) override {}
  // A line as each patch begins and at each tenth of a large one; in JSON
  // every report, as a "patching" event (a run's "patch" event tells of a patched file).
  bool ShowPatchProgress(const PatchingProgress& progress) override;
  void ShowMessage(const std::u16string& text) override;
  void EndProgram(int exit_status) override { exit_status_ = exit_status; }

  // Writes the last line (the end event in JSON) and gives the exit status:
  // 0 unless the make ended the program.
  int Finish();

 private:
  std::ostream& out_;
  bool json_;
  std::map<MakerBox, std::u16string> texts_;
  bool redirect_script_ = false;
  std::optional<int> exit_status_;
  std::uint64_t shown_tenths_ = 0;  // of the patch under way
};

}  // namespace update
