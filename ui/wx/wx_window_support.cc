#include "ui/wx/wx_window_support.h"

#include <wx/gdicmn.h>
#include <wx/iconbndl.h>
#include <wx/log.h>

#include "ui/wx/wx_text.h"

namespace update {

int ScreenDpi() {
  const int dpi = wxGetDisplayPPI().y;
  return dpi > 0 ? dpi : 96;
}

void SetIconFromFile(wxTopLevelWindow& window, const std::u16string& file, std::int16_t index) {
  wxLogNull quiet;
  const wxIconBundle icons(ToWx(file), wxBITMAP_TYPE_ANY);
  if (index >= 0 && static_cast<std::size_t>(index) < icons.GetIconCount()) {
    window.SetIcon(icons.GetIconByIndex(index));
  }
}

}  // namespace update
