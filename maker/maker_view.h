#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace update {

// The text boxes, lists and check box of window `frmMakeinfor`.
enum class MakerBox {
  txtversion, txttitle, txtinfor, txtmsg, txtpatchurl, txtfilecount, txttotalsize, txtauto, txturl, txtshow,
  txtkeyfile,   // the private key file that signs the page; empty: not signed
  txtprevious,  // earlier releases' folders, separated by ";"; empty: no patches
  txtlevel      // the patches' compression level
};
enum class MakerCombo { Combo1, Combo2 };

// How a make ends (the process's exit status, as for a run of the updater).
inline constexpr int kMakeCompleted = 0;
inline constexpr int kMakeFailed = 1;

// A make's way through its patches: patch `number` of `count` (from 1), for
// the file at `file` (below the source folder, as the system writes paths),
// `done` of its `size` bytes compressed so far.
struct PatchingProgress {
  std::size_t number = 0;
  std::size_t count = 0;
  std::u16string file;
  std::uint64_t done = 0;
  std::uint64_t size = 0;
};

// The progress as a line: "正在制作补丁 2/5: data/app.exe", with the
// percentage done once some of the file is.
[[nodiscard]] std::u16string PatchingText(const PatchingProgress& progress);

// What the maker's logic asks of its window (or of the command line, which
// plays the window's part). Calls come from the one thread that drives it.
class MakerView {
 public:
  virtual ~MakerView() = default;

  [[nodiscard]] virtual std::u16string Text(MakerBox box) const = 0;
  virtual void SetText(MakerBox box, const std::u16string& text) = 0;
  // cknoupdate: the page gets the redirect script.
  [[nodiscard]] virtual bool RedirectScriptTicked() const = 0;
  virtual void SetComboItems(MakerCombo combo, const std::vector<std::u16string>& items) = 0;
  virtual void SetComboIndex(MakerCombo combo, int index) = 0;
  // Shows how far the patches are (txtshow in the windows). False when the
  // view has gone: the make stops.
  [[nodiscard]] virtual bool ShowPatchProgress(const PatchingProgress& progress) = 0;
  // A message box with an OK button.
  virtual void ShowMessage(const std::u16string& text) = 0;
  // The program ends now with this exit status.
  virtual void EndProgram(int exit_status) = 0;
};

}  // namespace update
