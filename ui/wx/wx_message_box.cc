#include "ui/wx/wx_message_box.h"

#include <wx/button.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <vector>

#include "ui/wx/wx_text.h"
#include "ui/wx/wx_window_support.h"

namespace update {
namespace {

using namespace message_box_layout;

// Wide enough for the title beside a window manager's buttons; text wraps
// beyond kWrapWidth.
constexpr int kMinWidth = 300;
constexpr int kWrapWidth = 440;
// The platform's margin between a box's edge and its text.
constexpr int kTextMargin = 18;

// Sizes given for 96 dots per inch, at the screen's resolution (the GTK
// port's own device-independent pixels do not follow the font resolution).
int Scaled(int pixels) { return pixels * ScreenDpi() / 96; }

class MessageDialog : public wxDialog {
 public:
  MessageDialog(wxWindow* parent, const MessageBoxContent& content, bool question)
      : wxDialog(parent, wxID_ANY, ToWx(std::u16string(kMessageBoxTitle)), wxDefaultPosition, wxDefaultSize,
                 wxCAPTION),
        question_(question) {
    SetName("messagebox");
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(Text(content.text, "text"), wxSizerFlags().Border(wxALL, Scaled(kTextMargin)));
    if (!content.detail.empty()) {
      wxStaticText* detail = Text(content.detail, "detail");
      detail->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
      column->Add(detail, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxBOTTOM, Scaled(kTextMargin)));
    }
    if (!content.address.empty()) {
      // Read-only but selectable: the user copies it into a browser.
      auto* address = new wxTextCtrl(this, wxID_ANY, ToWx(content.address), wxDefaultPosition,
                                     wxSize(Scaled(kWrapWidth), -1), wxTE_READONLY, wxDefaultValidator, "address");
      address->SelectAll();
      column->Add(address, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, Scaled(kTextMargin)));
    }
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    if (question) {
      AddButton(buttons, wxID_YES, kYesCaption, "yes")->SetFocus();
      buttons->AddSpacer(Scaled(kMargin));
      AddButton(buttons, wxID_NO, kNoCaption, "no");
    } else {
      AddButton(buttons, wxID_OK, kOkCaption, "ok")->SetFocus();
    }
    column->AddStretchSpacer();
    column->Add(buttons, wxSizerFlags().Right().Border(wxALL, Scaled(kMargin)));
    column->SetMinSize(Scaled(kMinWidth), -1);
    SetSizerAndFit(column);
    // A question is answered with its buttons; where the window manager
    // offers a close button anyway, it closes a plain box as OK does and is
    // refused on a question.
    Bind(wxEVT_CLOSE_WINDOW, [this, question](wxCloseEvent& event) {
      if (!question) {
        EndModal(wxID_OK);
      } else if (event.CanVeto()) {
        event.Veto();
      }
    });
    PlaceBelow(parent);
  }

  [[nodiscard]] bool Question() const { return question_; }

  void CloseAfter(int milliseconds) {
    timer_.SetOwner(this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { EndModal(wxID_OK); });
    timer_.StartOnce(milliseconds);
  }

 private:
  wxStaticText* Text(const std::u16string& text, const char* name) {
    auto* label = new wxStaticText(this, wxID_ANY, ToWx(text), wxDefaultPosition, wxDefaultSize, 0, name);
    label->Wrap(Scaled(kWrapWidth));
    return label;
  }

  wxButton* AddButton(wxBoxSizer* row, int id, std::u16string_view caption, const char* name) {
    auto* button = new wxButton(this, id, ToWx(std::u16string(caption)), wxDefaultPosition,
                                wxSize(Scaled(kButtonWidth), Scaled(kButtonHeight)), 0, wxDefaultValidator, name);
    button->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { EndModal(id); });
    row->Add(button);
    return button;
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
    Move(owner.x + (owner.width - size.x) / 2, owner.GetBottom() + Scaled(kMargin));
  }

  const bool question_;
  wxTimer timer_;
};

// The boxes open now, the newest last. Only the toolkit's thread shows
// boxes; a box of the run arrives while another is open when the user's
// stop question is still up.
std::vector<MessageDialog*> open_boxes;

// Shows the box until it is answered. A box never stands over an open
// question, where a click meant for the question would land on it: the
// question ends as answered No (not to stop: the run has come to what it
// shows next) and goes before this box shows.
int RunBox(MessageDialog& dialog) {
  if (!open_boxes.empty() && open_boxes.back()->Question() && open_boxes.back()->IsModal()) {
    open_boxes.back()->EndModal(wxID_NO);
  }
  open_boxes.push_back(&dialog);
  const int answer = dialog.ShowModal();
  open_boxes.erase(std::find(open_boxes.begin(), open_boxes.end(), &dialog));
  return answer;
}

}  // namespace

void ShowMessageBox(wxWindow* parent, const MessageBoxContent& content, bool auto_close) {
  MessageDialog dialog(parent, content, false);
  if (auto_close) dialog.CloseAfter(1000);
  (void)RunBox(dialog);
}

bool AskYesNoBox(wxWindow* parent, const MessageBoxContent& content) {
  MessageDialog dialog(parent, content, true);
  return RunBox(dialog) == wxID_YES;
}

}  // namespace update
