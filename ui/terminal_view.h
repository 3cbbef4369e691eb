#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "ui/timer_switches.h"
#include "updater/main_view.h"

namespace update {

// What the terminal face may do with its streams.
struct TerminalSettings {
  // stdin is a terminal: questions are asked at the prompt.
  bool interactive = false;
  // stdout is a terminal: the progress line is redrawn in place with "\r".
  // Otherwise everything is written as plain lines, for logs and pipes.
  bool redraw = false;
  // ANSI colours.
  bool colours = false;
  // The terminal's width; 0 when unknown. A redrawn line is kept narrower,
  // since a wrapped line cannot be redrawn with "\r".
  int columns = 0;
};

// Colours only on a terminal that shows them (TERM set and not "dumb") and
// for a user who did not opt out (NO_COLOR set and not empty). Either text
// may be null (the variable is not set).
[[nodiscard]] bool ColoursWanted(bool stdout_is_terminal, const char* term, const char* no_color);
// The settings for this process's stdin, stdout and environment.
[[nodiscard]] TerminalSettings TerminalSettingsOfProcess();

// The face for a person at a terminal: the window's texts as lines, the
// file count as a progress bar, the file being fetched with its bytes and
// speed once its download has taken longer than a second, and the questions
// asked at the prompt. `answer` answers every question without asking;
// without it a question is asked when `settings.interactive`, else answered
// yes (an unattended run must not open a browser unasked).
class TerminalView : public MainView {
 public:
  using Opener = std::function<void(const std::u16string&)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `clock` times downloads (nullptr: the steady clock).
  TerminalView(std::ostream& out, std::istream& in, TerminalSettings settings, std::optional<bool> answer,
               Opener opener, Clock clock = nullptr);

  void SetCaption(const std::u16string& caption) override;
  void SetLabel(MainLabel label, const std::u16string& text) override;
  void SetTimer(MainTimer timer, bool enabled) override { timers_.Set(timer, enabled); }
  void ShowCentred() override {}
  void ShowMessage(const std::u16string& text) override;
  bool AskYesNo(const std::u16string& text) override;
  // The detail goes on a line of its own below the text.
  void ShowFailure(const std::u16string& text, const std::u16string& detail) override;
  bool AskAfterFailure(const std::u16string& text, const std::u16string& detail) override;
  void OpenWithShell(const std::u16string& target) override;
  void EndProgram(int exit_status) override;
  void ShowDownload(const std::u16string& name, std::uint64_t received,
                    std::optional<std::uint64_t> total) override;
  void EndDownload() override;
  // Only a patch that could not be used: the whole file's download follows.
  void ShowPatch(const std::u16string& name, const std::u16string& fallback) override;

  [[nodiscard]] const TimerSwitches& Timers() const { return timers_; }

 private:
  using TimePoint = std::chrono::steady_clock::time_point;

  struct Download {
    std::string name;  // native form, UTF-8
    TimePoint start;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
    bool bytes_shown = false;
    // Plain lines only: when and with what count the last bytes line went out.
    TimePoint last_line;
    std::uint64_t last_line_received = 0;
  };

  [[nodiscard]] bool Ask(const std::u16string& text, const std::u16string& detail);
  [[nodiscard]] bool AskAtPrompt();
  void ShowDetail(const std::u16string& detail);
  // Writes `lead` and the text (UTF-8) as whole lines, after ending a
  // progress line that stands open: each line break of the text starts a
  // line, indented below the lead. `colour` is the lead's, or the text's
  // when there is no lead.
  void Lines(const std::string& text, const std::string& lead = {}, const char* colour = nullptr);
  void Write(const std::string& text);
  [[nodiscard]] std::string Coloured(const std::string& text, const char* colour) const;
  // The progress line as it stands: bar, file and bytes, drawn over the last one.
  void Redraw();
  void CloseProgressLine();
  [[nodiscard]] std::string Bar(bool colours) const;
  [[nodiscard]] std::string BytesAndSpeed() const;
  [[nodiscard]] bool LongerThanASecond() const;

  std::ostream& out_;
  std::istream& in_;
  TerminalSettings settings_;
  std::optional<bool> answer_;
  Opener opener_;
  Clock clock_;
  TimerSwitches timers_;
  std::u16string progress_;
  std::optional<Download> download_;
  // A redrawn line is on the screen without its line end; its width in columns.
  bool line_open_ = false;
  int open_width_ = 0;
};

}  // namespace update
