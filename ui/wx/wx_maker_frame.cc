#include "ui/wx/wx_maker_frame.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "maker/maker_texts.h"
#include "ui/window_layout.h"
#include "ui/wx/update_icon.xpm"
#include "ui/wx/wx_message_box.h"
#include "ui/wx/wx_text.h"
#include "ui/wx/wx_window_support.h"

namespace update {
namespace {

using maker_layout::Place;

wxString Wx(std::u16string_view text) { return ToWx(std::u16string(text)); }

}  // namespace

MakerFrame::MakerFrame(const std::u16string& program_folder, std::optional<bool> answer,
                     std::optional<int>& exit_status)
    : wxFrame(nullptr, wxID_ANY, Wx(maker_texts::kCaption)),
      answer_(answer),
      exit_status_(exit_status),
      dpi_(ScreenDpi()),
      logic_(*this, program_folder) {
  using namespace maker_layout;
  SetIcon(wxIcon(update_icon_xpm));
  SetSize(Px(kWidth), Px(kHeight));
  auto* panel = new wxPanel(this);
  auto position = [this](const Place& p) { return wxPoint(Px(p.left), Px(p.top)); };
  auto size = [this](const Place& p) { return wxSize(Px(p.width), Px(p.height)); };
  auto label = [&](const Place& p, std::u16string_view caption) {
    new wxStaticText(panel, wxID_ANY, Wx(caption), position(p), p.width ? size(p) : wxDefaultSize);
  };
  auto box = [&](MakerBox which, const Place& p, std::u16string_view text, long style = 0) {
    boxes_[which] = new wxTextCtrl(panel, wxID_ANY, Wx(text), position(p), size(p), style);
  };
  label(kLabel1, u"version");
  box(MakerBox::txtversion, kTxtversion, maker_texts::kVersion);
  label(kLabel2, u"title");
  box(MakerBox::txttitle, kTxttitle, maker_texts::kTitle);
  label(kLabel3, u"infor");
  box(MakerBox::txtinfor, kTxtinfor, u"", wxTE_MULTILINE);
  label(kLabel4, u"msg");
  box(MakerBox::txtmsg, kTxtmsg, u"");
  label(kLabel10, maker_texts::kLabel10);
  label(kLabel5, u"patchurl");
  box(MakerBox::txtpatchurl, kTxtpatchurl, u"");
  label(kLabel6, u"filecount");
  box(MakerBox::txtfilecount, kTxtfilecount, u"");
  label(kLabel7, u"totalsize");
  box(MakerBox::txttotalsize, kTxttotalsize, u"");
  label(kLabel8, u"auto");
  box(MakerBox::txtauto, kTxtauto, maker_texts::kAuto);
  box(MakerBox::txturl, kTxturl, maker_texts::kUrl);
  // The toolkit's check box needs a little more height than the layout's.
  cknoupdate_ = new wxCheckBox(panel, wxID_ANY, Wx(maker_texts::kRedirectScript), position(kCknoupdate),
                               wxSize(Px(kCknoupdate.width), -1));
  label(kLabel9, maker_texts::kLabel9);
  combo1_ = new wxComboBox(panel, wxID_ANY, wxEmptyString, position(kCombo1), wxSize(Px(kCombo1.width), -1));
  label(kLabel11, maker_texts::kLabel11);
  combo2_ = new wxComboBox(panel, wxID_ANY, wxEmptyString, position(kCombo2), wxSize(Px(kCombo2.width), -1));
  box(MakerBox::txtshow, kTxtshow, u"", wxTE_MULTILINE);
  auto* make = new wxButton(panel, wxID_ANY, Wx(maker_texts::kMake), position(kCommand1), size(kCommand1));

  combo1_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& e) { logic_.Combo1_Click(e.GetSelection()); });
  combo2_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& e) { logic_.Combo2_Click(e.GetSelection()); });
  make->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_.Command1_Click(); });
  // Closing the window is the way out of the maker.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
    if (!exit_status_) exit_status_ = 0;
    Destroy();
  });
}

int MakerFrame::Px(int twips) const { return TwipsToPixels(twips, dpi_); }

std::u16string MakerFrame::Text(MakerBox box) const { return FromWx(boxes_.at(box)->GetValue()); }

void MakerFrame::SetText(MakerBox box, const std::u16string& text) { boxes_.at(box)->ChangeValue(ToWx(text)); }

bool MakerFrame::RedirectScriptTicked() const { return cknoupdate_->GetValue(); }

void MakerFrame::SetComboItems(MakerCombo combo, const std::vector<std::u16string>& items) {
  wxArrayString texts;
  for (const auto& item : items) texts.Add(ToWx(item));
  (combo == MakerCombo::Combo1 ? combo1_ : combo2_)->Set(texts);
}

void MakerFrame::SetComboIndex(MakerCombo combo, int index) {
  (combo == MakerCombo::Combo1 ? combo1_ : combo2_)->SetSelection(index);
}

void MakerFrame::ShowMessage(const std::u16string& text) {
  ShowMessageBox(this, text, answer_.has_value());
}

void MakerFrame::EndProgram(int exit_status) {
  exit_status_ = exit_status;
  Hide();
  wxTheApp->ExitMainLoop();
}

void MakerFrame::SetSmallIcon(const std::u16string& file, std::int16_t index) {
  SetIconFromFile(*this, file, index);
}

}  // namespace update
