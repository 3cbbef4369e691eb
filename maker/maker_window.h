#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maker/maker_view.h"

namespace update {

// The logic of window `frmMakeinfor`: the maintainer's manifest maker. It
// talks to its window only through a MakerView.
class MakerWindow {
 public:
  // `program_folder` in the core's path form, without a trailing backslash.
  MakerWindow(MakerView& view, std::u16string_view program_folder);

  // Fills the two lists and selects item 0 of Combo1, which sets txturl.
  void Form_Load();
  // A list item picked: txturl becomes its address.
  void Combo1_Click(int index);
  void Combo2_Click(int index);
  // The make: writes the page for the source folder's files, sets
  // txtfilecount and shows "完毕". With earlier folders (txtprevious) it
  // makes their patches at txtlevel first, shows each in txtshow as it goes
  // and then how many were written. A make that fails (a level that is no
  // level among the reasons) shows why and ends the program with exit
  // status 1; no page is written then.
  void Command1_Click();
  // The command line's --expires: a signed page made here expires after
  // that many days. The window itself has no box for it.
  void SetExpiryDays(std::optional<int> days) { expires_days_ = days; }
  // The command line's --previous folders, in place of txtprevious's: a
  // folder's name may hold the ";" that separates them there.
  void SetPreviousFolders(std::vector<std::u16string> folders) { previous_folders_ = std::move(folders); }

  // The part of a list item before its first "=" (the whole item without one).
  [[nodiscard]] static std::u16string AddressOfItem(std::u16string_view item);
  // The folders of txtprevious: separated by ";", blanks around each and
  // empty parts left out.
  [[nodiscard]] static std::vector<std::u16string> FoldersOfList(std::u16string_view list);
  // The level in txtlevel: 1 to 22, the default when empty; nothing when
  // it is no such number.
  [[nodiscard]] static std::optional<int> PatchLevelOf(std::u16string_view text);
  [[nodiscard]] std::u16string SourceFolder() const;

 private:
  [[nodiscard]] struct MakerInputs Inputs() const;

  MakerView& view_;
  std::u16string program_folder_;
  std::optional<int> expires_days_;
  std::optional<std::vector<std::u16string>> previous_folders_;
};

}  // namespace update
