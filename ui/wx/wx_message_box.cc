#include "ui/wx/wx_message_box.h"

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "ui/wx/wx_text.h"

namespace update {
namespace {

using namespace message_box_layout;

class MessageDialog : public wxDialog {
 public:
  MessageDialog(wxWindow* parent, const std::u16string& text, bool question)
      : wxDialog(parent, wxID_ANY, ToWx(std::u16string(kMessageBoxTitle)), wxDefaultPosition, wxDefaultSize,
                 wxCAPTION) {
    auto* label = new wxStaticText(this, wxID_ANY, ToWx(text), wxPoint(2 * kMargin, 2 * kMargin));
    label->Wrap(420);
    const wxSize text_size = label->GetBestSize();
    const int buttons_width = question ? 2 * kButtonWidth + kMargin : kButtonWidth;
    const int width = std::max(text_size.x, buttons_width) + 4 * kMargin;
    const int height = text_size.y + 4 * kMargin + kButtonHeight + kMargin;
    SetClientSize(width, height);
    const int top = height - kMargin - kButtonHeight;
    const int right = width - kMargin - kButtonWidth;
    if (question) {
      auto* no = new wxButton(this, wxID_NO, wxString::FromUTF8("否"), wxPoint(right, top),
                              wxSize(kButtonWidth, kButtonHeight));
      auto* yes = new wxButton(this, wxID_YES, wxString::FromUTF8("是"),
                               wxPoint(right - kMargin - kButtonWidth, top), wxSize(kButtonWidth, kButtonHeight));
      yes->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_YES); });
      no->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_NO); });
      yes->SetFocus();
    } else {
      auto* ok = new wxButton(this, wxID_OK, wxString::FromUTF8("确定"), wxPoint(right, top),
                              wxSize(kButtonWidth, kButtonHeight));
      ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_OK); });
      ok->SetFocus();
    }
    // A box has no close button: it is answered with its buttons.
    Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& event) {
      if (event.CanVeto()) event.Veto();
    });
    PlaceBelow(parent);
  }

  // Below the window that asks, so that its progress stays in view; centred
  // on the screen when there is none.
  void PlaceBelow(wxWindow* parent) {
    if (parent == nullptr || !parent->IsShown()) {
      CentreOnScreen();
      return;
    }
    const wxRect owner = parent->GetScreenRect();
    const wxSize size = GetSize();
    Move(owner.x + (owner.width - size.x) / 2, owner.GetBottom() + kMargin);
  }

  void CloseAfter(int milliseconds) {
    timer_.SetOwner(this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { EndModal(wxID_OK); });
    timer_.StartOnce(milliseconds);
  }

 private:
  wxTimer timer_;
};

}  // namespace

void ShowMessageBox(wxWindow* parent, const std::u16string& text, bool auto_close) {
  MessageDialog dialog(parent, text, false);
  if (auto_close) dialog.CloseAfter(1000);
  dialog.ShowModal();
}

bool AskYesNoBox(wxWindow* parent, const std::u16string& text) {
  MessageDialog dialog(parent, text, true);
  return dialog.ShowModal() == wxID_YES;
}

}  // namespace update
