#include "ui/window_face.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdlib>
#include <functional>

#include "ui/wx/wx_maker_frame.h"
#include "ui/wx/wx_main_frame.h"
#include "ui/wx/wx_message_box.h"
#include "ui/wx/wx_window_support.h"
#include "updater/main_view.h"
#include "updater/run_settings.h"

namespace update {
namespace {

// An application object whose start is given by the caller.
class UpdateApp : public wxApp {
 public:
  explicit UpdateApp(std::function<bool()> start) : start_(std::move(start)) {}
  bool OnInit() override {
    // Diagnostics of the toolkit go to stderr, never into a window.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    teller_ = StartTellingControlTexts();
    return start_();
  }

  int OnExit() override {
    teller_.reset();
    return wxApp::OnExit();
  }

 private:
  std::function<bool()> start_;
  std::unique_ptr<wxTimer> teller_;
};

// Runs the toolkit around `start`, which creates the window and says whether
// the event loop is needed; the window reports how the program ended in
// `exit_status`. Nothing when the toolkit cannot start.
std::optional<int> RunToolkit(const std::function<bool()>& start, const std::optional<int>& exit_status) {
  wxApp::SetInstance(new UpdateApp(start));
  int argc = 1;
  char name[] = "update";
  char* argv[] = {name, nullptr};
  bool started = false;
  {
    // A display that does not answer is no error of ours: the caller falls
    // back to the terminal, so the toolkit's complaint is not shown.
    wxLogNull quiet;
    // Scroll bars that show only under the pointer hide that the notes
    // scroll; classic ones say it. A user's own setting is kept.
    ::setenv("GTK_OVERLAY_SCROLLING", "0", 0);
    started = wxEntryStart(argc, argv);
  }
  if (!started) return std::nullopt;
  if (wxTheApp->CallOnInit()) wxTheApp->OnRun();
  const int status = exit_status.value_or(kExitCompleted);
  wxTheApp->OnExit();
  wxEntryCleanup();
  return status;
}

}  // namespace

std::optional<int> RunUpdaterWindow(const std::u16string& program_folder, std::optional<bool> answer,
                                    const RunSettings& settings) {
  // This module holds its own copy of the request objects.
  ApplyProxyChoice(settings.proxy);
  std::optional<int> exit_status;
  return RunToolkit(
      [&] {
        auto* frame = new MainFrame(program_folder, answer, exit_status);
        frame->Load(settings);
        if (!exit_status) return true;
        frame->Destroy();  // "无更新": the window is never shown
        return false;
      },
      exit_status);
}

std::optional<int> RunMakerWindow(const std::u16string& program_folder, std::optional<bool> answer) {
  std::optional<int> exit_status;
  return RunToolkit(
      [&] {
        auto* frame = new MakerFrame(program_folder, answer, exit_status);
        frame->Logic().Form_Load();
        frame->Show();
        return true;
      },
      exit_status);
}

bool ShowMessageAlone(const std::u16string& text, bool auto_close) {
  const std::optional<int> no_status;
  return RunToolkit(
             [&] {
               ShowMessageBox(nullptr, {text, u"", u""}, auto_close);
               return false;
             },
             no_status)
      .has_value();
}

}  // namespace update
