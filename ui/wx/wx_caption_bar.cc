/*
 * Builds a strip holding a scaled icon and a centred bold title, and lets the user move the
 * enclosing top-level window by dragging it. A press records where in the window the pointer took
 * hold, each motion with the left button down moves the window to keep that offset, and the
 * release ends it. The mouse capture marks a drag under way.
 */
#include "ui/wx/wx_caption_bar.h"

#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/toplevel.h>

#include <algorithm>

namespace update {

CaptionBar::CaptionBar(wxWindow* parent, const wxIcon& icon, int height)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(-1, height), wxTAB_TRAVERSAL, "caption") {
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_ACTIVECAPTION));
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  wxBitmap small(icon);
  // The floor of 8 keeps the side positive for Rescale however low the bar is.
  const int side = std::max(8, height - FromDIP(6));
  small = wxBitmap(small.ConvertToImage().Rescale(side, side, wxIMAGE_QUALITY_HIGH));
  auto* picture = new wxStaticBitmap(this, wxID_ANY, small);
  row->Add(picture, wxSizerFlags().CentreVertical().Border(wxLEFT | wxRIGHT, FromDIP(4)));
  text_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                           wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END, "captiontext");
  text_->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_CAPTIONTEXT));
  text_->SetFont(text_->GetFont().Bold());
  // The right border repeats the icon's width, so the title centres on the bar and not on the
  // space beside the icon.
  row->Add(text_, wxSizerFlags(1).CentreVertical().Border(wxRIGHT, FromDIP(4) + picture->GetBestSize().x));
  SetSizer(row);
  // Mouse events don't travel from a child window to its parent, so the icon and title need the
  // handlers too.
  for (wxWindow* part : {static_cast<wxWindow*>(this), static_cast<wxWindow*>(picture),
                         static_cast<wxWindow*>(text_)}) {
    part->Bind(wxEVT_LEFT_DOWN, &CaptionBar::StartDrag, this);
    part->Bind(wxEVT_MOTION, &CaptionBar::Drag, this);
    part->Bind(wxEVT_LEFT_UP, &CaptionBar::EndDrag, this);
  }
}

void CaptionBar::SetCaption(const wxString& caption) {
  text_->SetLabel(caption);
  Layout();
}

void CaptionBar::StartDrag(wxMouseEvent& event) {
  wxWindow* window = wxGetTopLevelParent(this);
  // With the pointer at (500, 210) and the window at (400, 200) this is (100, 10); a pointer at
  // (520, 230) then moves the window to (420, 220).
  grab_ = wxGetMousePosition() - window->GetPosition();
  if (!HasCapture()) CaptureMouse();
  event.Skip();
}

void CaptionBar::Drag(wxMouseEvent& event) {
  if (HasCapture() && event.Dragging() && event.LeftIsDown()) {
    wxGetTopLevelParent(this)->Move(wxGetMousePosition() - grab_);
  }
  event.Skip();
}

void CaptionBar::EndDrag(wxMouseEvent& event) {
  if (HasCapture()) ReleaseMouse();
  event.Skip();
}

}  // namespace update
