#include "maker/maker_window.h"

#include <vector>

#include "common/strings.h"
#include "maker/make.h"
#include "maker/maker_texts.h"
#include "platform/errors/error.h"

namespace update {
namespace {

template <typename Items>
std::vector<std::u16string> ItemTexts(const Items& items) {
  return {items.begin(), items.end()};
}

}  // namespace

MakerWindow::MakerWindow(MakerView& view, std::u16string_view program_folder)
    : view_(view), program_folder_(program_folder) {}

std::u16string MakerWindow::SourceFolder() const {
  return program_folder_ + u"\\" + std::u16string(maker_texts::kSourceFolderName);
}

std::u16string MakerWindow::AddressOfItem(std::u16string_view item) {
  return std::u16string(item.substr(0, item.find(u'=')));
}

void MakerWindow::Form_Load() {
  view_.SetComboItems(MakerCombo::Combo1, ItemTexts(maker_texts::kCombo1Items));
  view_.SetComboItems(MakerCombo::Combo2, ItemTexts(maker_texts::kCombo2Items));
  view_.SetComboIndex(MakerCombo::Combo1, 0);
  Combo1_Click(0);
}

void MakerWindow::Combo1_Click(int index) {
  if (index < 0 || index >= static_cast<int>(maker_texts::kCombo1Items.size())) return;
  view_.SetText(MakerBox::txturl, AddressOfItem(maker_texts::kCombo1Items[static_cast<std::size_t>(index)]));
}

void MakerWindow::Combo2_Click(int index) {
  if (index < 0 || index >= static_cast<int>(maker_texts::kCombo2Items.size())) return;
  view_.SetText(MakerBox::txturl, AddressOfItem(maker_texts::kCombo2Items[static_cast<std::size_t>(index)]));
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
  return inputs;
}

void MakerWindow::Command1_Click() {
  try {
    const MadePage made = MakePage(SourceFolder(), Inputs());
    view_.SetText(MakerBox::txtfilecount, DecimalText(static_cast<long long>(made.filecount)));
    StorePage(SourceFolder(), made);
    view_.ShowMessage(std::u16string(maker_texts::kDone));
  } catch (const std::exception& e) {
    view_.ShowMessage(u"制作失败: " + DescriptionOf(e));
    view_.EndProgram(kMakeFailed);
  }
}

}  // namespace update
