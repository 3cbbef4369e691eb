#pragma once

#include <wx/panel.h>
#include <wx/stattext.h>

namespace update {

// A caption drawn inside the window: the icon and the title, on the
// caption's colours, and the window moves when it is dragged. The updater
// window has no minimise, maximise or close button by design, and window
// managers differ in what they make of a request for a caption without them
// (some draw all three anyway); a window without the manager's decorations
// and with a caption of its own looks the same under every one.
class CaptionBar : public wxPanel {
 public:
  CaptionBar(wxWindow* parent, const wxIcon& icon, int height);
  void SetCaption(const wxString& caption);

 private:
  void StartDrag(wxMouseEvent& event);
  void Drag(wxMouseEvent& event);
  void EndDrag(wxMouseEvent& event);

  wxStaticText* text_ = nullptr;
  wxPoint grab_;  // where in the window the pointer took hold
};

}  // namespace update
