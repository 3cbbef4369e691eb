/*
 * Finds the resolution for layouts, loads window icons, and on request writes what the windows
 * show to a file. For the last, a repeating timer lists the shown top-level windows, descends
 * through their children and swaps the finished listing in by a rename. The timer works only while
 * its owner keeps the returned object.
 */
#include "ui/wx/wx_window_support.h"

#include <dlfcn.h>
#include <wx/gdicmn.h>
#include <wx/iconbndl.h>
#include <wx/log.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ui/wx/wx_text.h"

namespace update {

int ScreenDpi() {
  // The resolution the toolkit sizes its fonts by (the X resource Xft.dpi,
  // or the desktop's setting): twips must scale as the text does, or labels
  // outgrow their places.
  // The GTK port has loaded GDK; its development headers are not needed
  // for these two calls.
  using DefaultScreen = void* (*)();
  using Resolution = double (*)(void*);
  // The lookup gives null when GDK is not loaded, and the toolkit's own figure is used below.
  const auto default_screen = reinterpret_cast<DefaultScreen>(::dlsym(RTLD_DEFAULT, "gdk_screen_get_default"));
  const auto resolution = reinterpret_cast<Resolution>(::dlsym(RTLD_DEFAULT, "gdk_screen_get_resolution"));
  if (default_screen != nullptr && resolution != nullptr) {
    if (void* screen = default_screen()) {
      const double fonts = resolution(screen);
      // GDK answers -1 when no resolution is set. Adding 0.5 rounds to the nearest whole number:
      // 95.6 gives 96, not 95.
      if (fonts > 0) return static_cast<int>(fonts + 0.5);
    }
  }
  const int dpi = wxGetDisplayPPI().y;
  return dpi > 0 ? dpi : 96;
}

void SetIconFromFile(wxTopLevelWindow& window, const std::u16string& file, std::int16_t index) {
  // Silences the toolkit's log until the function returns, so it must stand before the load.
  wxLogNull quiet;
  const wxIconBundle icons(ToWx(file), wxBITMAP_TYPE_ANY);
  // A file that gave no icons has a count of 0, so every index fails here and the window keeps its
  // icon.
  if (index >= 0 && static_cast<std::size_t>(index) < icons.GetIconCount()) {
    window.SetIcon(icons.GetIconByIndex(index));
  }
}

namespace {

// Keeps a text within its field and line: a raw tab or line break would split the record. Going
// byte by byte is sound because UTF-8 uses no ASCII bytes inside longer characters.
std::string OneLine(const wxString& text) {
  std::string line;
  for (const char c : text.utf8_string()) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\t') {
      line += ' ';
    } else if (c != '\r') {
      line += c;
    }
  }
  return line;
}

// A combo box with value "b" and items "a" and "b" gives "b|a|b".
std::string TextOf(wxWindow& control) {
  if (auto* combo = dynamic_cast<wxComboBox*>(&control)) {
    std::string text = OneLine(combo->GetValue());
    // Appended in two steps: GCC 12 warns falsely (-Wrestrict) on "|" + string.
    for (unsigned i = 0; i < combo->GetCount(); ++i) {
      text += '|';
      text += OneLine(combo->GetString(i));
    }
    return text;
  }
  if (auto* box = dynamic_cast<wxTextCtrl*>(&control)) return OneLine(box->GetValue());
  return OneLine(control.GetLabel());
}

void TellControls(std::ostream& out, const std::string& window, wxWindow& parent) {
  const wxSize area = parent.GetClientSize();
  for (wxWindow* child : parent.GetChildren()) {
    // Dialogs owned by this window are in the toolkit's top-level list too; descending here would
    // list them twice.
    if (child->IsTopLevel()) continue;
    const wxRect r = child->GetRect();
    out << window << '\t' << child->GetName().utf8_string() << '\t' << wxString(child->GetClassInfo()->GetClassName()).utf8_string()
        << '\t' << (child->IsShown() ? "shown" : "hidden") << '\t' << r.x << ',' << r.y << ',' << r.width << ','
        << r.height << '/' << area.x << ',' << area.y << '\t' << TextOf(*child) << '\n';
    // IsShown tells a control's own flag, so a child of a hidden panel may still read "shown".
    TellControls(out, window, *child);
  }
}

class ControlTextTeller : public wxTimer {
 public:
  explicit ControlTextTeller(std::string path) : path_(std::move(path)) {}
  void Notify() override {
    const std::string partial = path_ + ".new";
    {
      // The inner block closes the stream, and so flushes it, before the rename.
      std::ofstream out(partial, std::ios::binary);
      for (wxWindow* window : wxTopLevelWindows) {
        if (!window->IsShown()) continue;
        const std::string name = window->GetName().utf8_string();
        // The control's name is left empty and the area is 0,0, which keeps the columns equal to
        // those of the control lines.
        out << name << "\t\t" << wxString(window->GetClassInfo()->GetClassName()).utf8_string() << "\tshown\t" << window->GetRect().x
            << ',' << window->GetRect().y << ',' << window->GetSize().x << ',' << window->GetSize().y << "/0,0\t"
            << OneLine(window->GetLabel()) << '\n';
        TellControls(out, name, *window);
      }
    }
    std::rename(partial.c_str(), path_.c_str());
  }

 private:
  std::string path_;
};

}  // namespace

std::unique_ptr<wxTimer> StartTellingControlTexts() {
  const char* path = std::getenv("UPDATE_CONTROL_TEXTS");
  if (path == nullptr || *path == '\0') return nullptr;
  auto teller = std::make_unique<ControlTextTeller>(path);
  teller->Start(200);
  return teller;
}

}  // namespace update
