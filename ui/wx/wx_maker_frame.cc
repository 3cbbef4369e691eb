/*
 * Builds the maker's form from design places in twips, and carries text, choices and messages
 * between its controls and the logic. The constructor creates the controls first and positions
 * them together afterwards, moving rows down where the toolkit's controls need more height. Combo
 * choices call the logic directly on the toolkit's thread, while the make button hands its work to
 * the make thread. The logic reaches the window through the marshalled view, not through the frame
 * itself. The exit status belongs to the caller and is set either by closing the window or by
 * EndProgram.
 */
#include "ui/wx/wx_maker_frame.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include <algorithm>
#include <vector>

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
    : wxFrame(nullptr, wxID_ANY, Wx(maker_texts::kCaption), wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE, "frmMakeinfor"),
      answer_(answer),
      exit_status_(exit_status),
      dpi_(ScreenDpi()),
      make_thread_([](std::function<void()> task) { wxTheApp->CallAfter(std::move(task)); }),
      marshalled_(*this, make_thread_.Calls()),
      logic_(marshalled_, program_folder) {
  using namespace maker_layout;
  SetIcon(wxIcon(update_icon_xpm));
  auto* panel = new wxPanel(this);
  // Collects every control with its design place; their positions are default ones until
  // PlaceWithoutOverlap has seen the full list.
  std::vector<std::pair<wxWindow*, Place>> placed;
  auto label = [&](const char* name, const Place& p, std::u16string_view caption) {
    placed.emplace_back(new wxStaticText(panel, wxID_ANY, Wx(caption), wxDefaultPosition,
                                         p.width ? PlaceSize(p) : wxDefaultSize, 0, name),
                        p);
  };
  auto box = [&](MakerBox which, const char* name, const Place& p, std::u16string_view text, long style = 0) {
    // Text and SetText look boxes up here, so a box must be registered before the logic asks for
    // it.
    boxes_[which] = new wxTextCtrl(panel, wxID_ANY, Wx(text), wxDefaultPosition, PlaceSize(p), style, wxDefaultValidator,
                                   name);
    placed.emplace_back(boxes_[which], p);
  };
  label("Label1", kLabel1, u"version");
  box(MakerBox::txtversion, "txtversion", kTxtversion, maker_texts::kVersion);
  label("Label2", kLabel2, u"title");
  box(MakerBox::txttitle, "txttitle", kTxttitle, maker_texts::kTitle);
  label("Label3", kLabel3, u"infor");
  box(MakerBox::txtinfor, "txtinfor", kTxtinfor, u"", wxTE_MULTILINE);
  label("Label4", kLabel4, u"msg");
  box(MakerBox::txtmsg, "txtmsg", kTxtmsg, u"");
  label("Label10", kLabel10, maker_texts::kLabel10);
  label("Label5", kLabel5, u"patchurl");
  box(MakerBox::txtpatchurl, "txtpatchurl", kTxtpatchurl, u"");
  label("Label6", kLabel6, u"filecount");
  box(MakerBox::txtfilecount, "txtfilecount", kTxtfilecount, u"");
  label("Label7", kLabel7, u"totalsize");
  box(MakerBox::txttotalsize, "txttotalsize", kTxttotalsize, u"");
  label("Label8", kLabel8, u"auto");
  box(MakerBox::txtauto, "txtauto", kTxtauto, maker_texts::kAuto);
  box(MakerBox::txturl, "txturl", kTxturl, maker_texts::kUrl);
  cknoupdate_ = new wxCheckBox(panel, wxID_ANY, Wx(maker_texts::kRedirectScript), wxDefaultPosition,
                               wxSize(Px(kCknoupdate.width), -1), 0, wxDefaultValidator, "cknoupdate");
  placed.emplace_back(cknoupdate_, kCknoupdate);
  label("Label9", kLabel9, maker_texts::kLabel9);
  combo1_ = new wxComboBox(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(Px(kCombo1.width), -1), {}, 0,
                           wxDefaultValidator, "Combo1");
  placed.emplace_back(combo1_, kCombo1);
  label("Label11", kLabel11, maker_texts::kLabel11);
  combo2_ = new wxComboBox(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(Px(kCombo2.width), -1), {}, 0,
                           wxDefaultValidator, "Combo2");
  placed.emplace_back(combo2_, kCombo2);
  label("Label12", kLabel12, maker_texts::kLabel12);
  box(MakerBox::txtkeyfile, "txtkeyfile", kTxtkeyfile, u"");
  label("Label13", kLabel13, maker_texts::kLabel13);
  box(MakerBox::txtprevious, "txtprevious", kTxtprevious, u"");
  label("Label14", kLabel14, maker_texts::kLabel14);
  box(MakerBox::txtlevel, "txtlevel", kTxtlevel, maker_texts::kPatchLevel);
  box(MakerBox::txtshow, "txtshow", kTxtshow, u"", wxTE_MULTILINE);
  auto* make = new wxButton(panel, wxID_ANY, Wx(maker_texts::kMake), wxDefaultPosition, PlaceSize(kCommand1), 0,
                            wxDefaultValidator, "Command1");
  placed.emplace_back(make, kCommand1);
  // Has to follow the last control added: one missing from the list would be neither positioned
  // nor counted in the window's size.
  SetClientSize(PlaceWithoutOverlap(placed));

  combo1_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& e) { logic_.Combo1_Click(e.GetSelection()); });
  combo2_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& e) { logic_.Combo2_Click(e.GetSelection()); });
  make->Bind(wxEVT_BUTTON, [this, make](wxCommandEvent&) {
    // One make at a time; the button says so while one runs.
    const bool started = make_thread_.TryRun([this, make] {
      logic_.Command1_Click();
      make_thread_.Calls().Call([make] { make->Enable(); });
    });
    // The thread's Enable is run by the toolkit's thread, which is still in this handler, so even
    // a very short make cannot enable the button before it is disabled here.
    if (started) make->Disable();
  });
  // Closing the window is the way out of the maker.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
    // A status that is already set is kept; closing by hand counts as success only when there is
    // none.
    if (!exit_status_) exit_status_ = 0;
    Destroy();
  });
}

wxSize MakerFrame::PlaceSize(const maker_layout::Place& p) const { return wxSize(Px(p.width), Px(p.height)); }

// Each control at its design place, except that a control the toolkit
// draws taller than the design's height pushes the rows below it down, so
// that nothing overlaps; returns the client size that holds them all with
// the design's margin.
wxSize MakerFrame::PlaceWithoutOverlap(std::vector<std::pair<wxWindow*, maker_layout::Place>>& placed) const {
  // Rows are found as runs of equal tops and compared only with rows above, so both steps rely on
  // this order. Being stable, the sort keeps controls of one row in the order they were created.
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.second.top < b.second.top; });
  const int gap = Px(90);
  int shift = 0;
  std::vector<wxRect> done;
  wxSize extent;
  // Controls of one design row move together, as far as the tallest
  // overlap among them asks.
  for (auto row = placed.begin(); row != placed.end();) {
    // Tops must match exactly: a control one twip lower starts a row of its own.
    const auto row_end = std::find_if(row, placed.end(), [&](const auto& c) { return c.second.top != row->second.top; });
    std::vector<wxRect> rects;
    for (auto it = row; it != row_end; ++it) {
      const auto& [control, place] = *it;
      const wxSize best = control->GetBestSize();
      // The shift gathered from the rows above is already included here. A width of zero takes the
      // control's best width, and the height is the larger of the design's and the toolkit's.
      rects.emplace_back(Px(place.left), Px(place.top) + shift, place.width ? Px(place.width) : best.x,
                         std::max(place.height ? Px(place.height) : 0, best.y));
    }
    int more = 0;
    for (const wxRect& here : rects) {
      // Only controls that share some horizontal span can push each other. With a gap of 6, an
      // earlier control at y 10 and 30 high has its bottom at 39; one designed at y 40 gives 39 +
      // 6 - 40 = 5 and moves to 45. Starting from 0, the result never moves a row up.
      for (const wxRect& earlier : done) {
        const bool side_by_side = here.GetRight() < earlier.x || earlier.GetRight() < here.x;
        if (!side_by_side) more = std::max(more, earlier.GetBottom() + gap - here.y);
      }
    }
    // Later rows inherit the push, which keeps the design's distances below this row; the row
    // itself still has to add it, as its rectangles were made with the old shift.
    shift += more;
    for (auto it = row; it != row_end; ++it) {
      wxRect here = rects[static_cast<std::size_t>(it - row)];
      here.y += more;
      it->first->SetSize(here);
      done.push_back(here);
      // GetRight and GetBottom name the last pixel inside the rectangle, hence the 1: x 10 and
      // width 20 give 29, and an extent of 30.
      extent.x = std::max(extent.x, here.GetRight() + 1);
      extent.y = std::max(extent.y, here.GetBottom() + 1);
    }
    row = row_end;
  }
  // The first text box's distance from the top serves as the margin at the right and bottom as
  // well. The design's client size is the minimum.
  const int margin = Px(maker_layout::kTxtversion.top);
  return wxSize(std::max(extent.x + margin, Px(maker_layout::kClientWidth)),
                std::max(extent.y + margin, Px(maker_layout::kClientHeight)));
}

// A make under way is waited for; its calls to this window return at once,
// and those the toolkit still holds find the calls closed.
MakerFrame::~MakerFrame() { make_thread_.Stop(); }

// The resolution is read once, in the constructor, so all places and sizes share one scale.
int MakerFrame::Px(int twips) const { return TwipsToPixels(twips, dpi_); }

// Unlike the index operator, at() throws for an unregistered box instead of adding a null pointer
// to the map.
std::u16string MakerFrame::Text(MakerBox box) const { return FromWx(boxes_.at(box)->GetValue()); }

// ChangeValue sends no text event, so the logic's own writes don't look like typing.
void MakerFrame::SetText(MakerBox box, const std::u16string& text) { boxes_.at(box)->ChangeValue(ToWx(text)); }

bool MakerFrame::RedirectScriptTicked() const { return cknoupdate_->GetValue(); }

void MakerFrame::SetComboItems(MakerCombo combo, const std::vector<std::u16string>& items) {
  wxArrayString texts;
  for (const auto& item : items) texts.Add(ToWx(item));
  (combo == MakerCombo::Combo1 ? combo1_ : combo2_)->Set(texts);
}

// Selecting from code sends no combo box event, so this doesn't call back into the logic's click
// handlers.
void MakerFrame::SetComboIndex(MakerCombo combo, int index) {
  (combo == MakerCombo::Combo1 ? combo1_ : combo2_)->SetSelection(index);
}

bool MakerFrame::ShowPatchProgress(const PatchingProgress& progress) {
  // Each report replaces the whole text of the box, so just the latest one is seen.
  SetText(MakerBox::txtshow, PatchingText(progress));
  return true;
}

void MakerFrame::ShowMessage(const std::u16string& text) {
  // Whether an answer was given beforehand decides the automatic closing, not which answer it was:
  // a preset No closes the box too.
  ShowMessageBox(this, {text, u"", u""}, answer_.has_value());
}

void MakerFrame::EndProgram(int exit_status) {
  // Set before the loop ends, so that the status is in place for the caller and a close event
  // arriving afterwards leaves it alone.
  exit_status_ = exit_status;
  Hide();
  wxTheApp->ExitMainLoop();
}

void MakerFrame::SetSmallIcon(const std::u16string& file, std::int16_t index) {
  SetIconFromFile(*this, file, index);
}

}  // namespace update
