/*
 * Reads the boxes into one set of inputs, runs the make over the source folder and reports back,
 * all through the view. The boxes are read afresh at each make, so what they hold at that moment
 * counts. Control runs from Inputs to MakePage to StorePage, and a standard exception from one of
 * them lands in Command1_Click, which shows the reason and ends the program. Values from the
 * command line are kept in the object and must be set before the make they are meant for.
 */
#include "maker/maker_window.h"

#include <algorithm>
#include <vector>

#include "common/strings.h"
#include "maker/make.h"
#include "maker/maker_texts.h"
#include "platform/errors/error.h"

namespace update {
namespace {

template <typename Items>
std::vector<std::u16string> ItemTexts(const Items& items) {
  // A view turns into a string only explicitly; the range constructor does that for each item.
  return {items.begin(), items.end()};
}

}  // namespace

MakerWindow::MakerWindow(MakerView& view, std::u16string_view program_folder)
    : view_(view), program_folder_(program_folder) {}

std::u16string MakerWindow::SourceFolder() const {
  return program_folder_ + u"\\" + std::u16string(maker_texts::kSourceFolderName);
}

// Without "=", find gives npos and substr takes the whole item. An address that itself held "="
// would be cut there.
std::u16string MakerWindow::AddressOfItem(std::u16string_view item) {
  return std::u16string(item.substr(0, item.find(u'=')));
}

void MakerWindow::Form_Load() {
  view_.SetComboItems(MakerCombo::Combo1, ItemTexts(maker_texts::kCombo1Items));
  view_.SetComboItems(MakerCombo::Combo2, ItemTexts(maker_texts::kCombo2Items));
  view_.SetComboIndex(MakerCombo::Combo1, 0);
  // Called directly, so txturl is filled whether or not the view reports the selection as a click.
  Combo1_Click(0);
}

void MakerWindow::Combo1_Click(int index) {
  // The sign is tested before the cast, where -1 would become a huge index.
  if (index < 0 || index >= static_cast<int>(maker_texts::kCombo1Items.size())) return;
  view_.SetText(MakerBox::txturl, AddressOfItem(maker_texts::kCombo1Items[static_cast<std::size_t>(index)]));
}

void MakerWindow::Combo2_Click(int index) {
  if (index < 0 || index >= static_cast<int>(maker_texts::kCombo2Items.size())) return;
  view_.SetText(MakerBox::txturl, AddressOfItem(maker_texts::kCombo2Items[static_cast<std::size_t>(index)]));
}

std::vector<std::u16string> MakerWindow::FoldersOfList(std::u16string_view list) {
  std::vector<std::u16string> folders;
  // An unfound ";" is clamped to the list's size, so the next start is size + 1 and ends the loop;
  // npos + 1 would wrap to 0 and start over. For "a;b" the starts are 0, 2 and 4.
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t end = std::min(list.find(u';', at), list.size());
    std::u16string folder = TrimSpaces(list.substr(at, end - at));
    if (!folder.empty()) folders.push_back(std::move(folder));
    at = end + 1;
  }
  return folders;
}

std::optional<int> MakerWindow::PatchLevelOf(std::u16string_view text) {
  const std::u16string digits = TrimSpaces(text);
  if (digits.empty()) return kDefaultPatchLevel;
  // Two digits are enough for the range and keep the sum below from overflowing.
  if (digits.size() > 2) return std::nullopt;
  int level = 0;
  for (const char16_t c : digits) {
    if (c < u'0' || c > u'9') return std::nullopt;
    level = level * 10 + (c - u'0');
  }
  if (level < kMinPatchLevel || level > kMaxPatchLevel) return std::nullopt;
  return level;
}

MakerInputs MakerWindow::Inputs() const {
  MakerInputs inputs;
  inputs.header.version = view_.Text(MakerBox::txtversion);
  inputs.header.title = view_.Text(MakerBox::txttitle);
  inputs.header.infor = view_.Text(MakerBox::txtinfor);
  inputs.header.msg = view_.Text(MakerBox::txtmsg);
  inputs.header.patchurl = view_.Text(MakerBox::txtpatchurl);
  inputs.header.auto_ = view_.Text(MakerBox::txtauto);
  inputs.url = view_.Text(MakerBox::txturl);
  inputs.header.redirect_script = view_.RedirectScriptTicked();
  inputs.key_file = view_.Text(MakerBox::txtkeyfile);
  inputs.expires_days = expires_days_;
  // A list that was set wins even when it is empty.
  inputs.previous_folders = previous_folders_ ? *previous_folders_ : FoldersOfList(view_.Text(MakerBox::txtprevious));
  const std::u16string level = view_.Text(MakerBox::txtlevel);
  const std::optional<int> patch_level = PatchLevelOf(level);
  if (!patch_level) {
    throw Error(u"补丁级别须为" + DecimalText(kMinPatchLevel) + u"到" + DecimalText(kMaxPatchLevel) +
                u"的整数: " + level);
  }
  inputs.patch_level = *patch_level;
  return inputs;
}

void MakerWindow::Command1_Click() {
  try {
    const MakerInputs inputs = Inputs();
    const MadePage made = MakePage(SourceFolder(), inputs,
                                   [this](const PatchingProgress& progress) { return view_.ShowPatchProgress(progress); });
    view_.SetText(MakerBox::txtfilecount, DecimalText(static_cast<long long>(made.filecount)));
    StorePage(SourceFolder(), made);
    // Asks for the folders, not the patches: a make that wrote none still says 0.
    if (!inputs.previous_folders.empty()) {
      view_.SetText(MakerBox::txtshow, u"已写入补丁 " + DecimalText(static_cast<long long>(made.patchcount)) + u" 个");
    }
    view_.ShowMessage(std::u16string(maker_texts::kDone));
  } catch (const std::exception& e) {
    view_.ShowMessage(u"制作失败: " + DescriptionOf(e));
    view_.EndProgram(kMakeFailed);
  }
}

}  // namespace update
