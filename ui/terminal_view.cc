#include "ui/terminal_view.h"

#include <cctype>
#include <string>

#include "platform/utf.h"

namespace update {
namespace {

std::optional<bool> ParseAnswer(std::string reply) {
  while (!reply.empty() && (reply.back() == ' ' || reply.back() == '\r')) reply.pop_back();
  while (!reply.empty() && reply.front() == ' ') reply.erase(0, 1);
  for (char& c : reply) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (reply == "y" || reply == "yes" || reply == ToUtf8(u"是")) return true;
  if (reply == "n" || reply == "no" || reply == ToUtf8(u"否")) return false;
  return std::nullopt;
}

}  // namespace

TerminalView::TerminalView(std::ostream& out, std::istream& in, bool interactive,
                           std::optional<bool> answer, Opener opener)
    : out_(out), in_(in), interactive_(interactive), answer_(answer), opener_(std::move(opener)) {}

void TerminalView::Line(const std::u16string& text) {
  out_ << ToUtf8(text) << '\n';
  out_.flush();
}

void TerminalView::SetCaption(const std::u16string& caption) { Line(u"== " + caption + u" =="); }

void TerminalView::SetLabel(MainLabel label, const std::u16string& text) {
  if (text.empty()) return;
  switch (label) {
    case MainLabel::lbtitle: Line(u"标题: " + text); break;
    case MainLabel::lbinfor: Line(u"说明: " + text); break;
    case MainLabel::lbprogress:
      // The first entry's tick repeats the label the manifest stage set.
      if (text != last_progress_) Line(text);
      last_progress_ = text;
      break;
  }
}

void TerminalView::ShowMessage(const std::u16string& text) { Line(text); }

bool TerminalView::AskYesNo(const std::u16string& text) {
  Line(text);
  bool yes = true;
  if (answer_) {
    yes = *answer_;
  } else if (interactive_) {
    return AskAtPrompt();
  }
  Line(yes ? u"[是]" : u"[否]");
  return yes;
}

bool TerminalView::AskAtPrompt() {
  for (;;) {
    out_ << ToUtf8(u"请选择 是/否 (y/n): ");
    out_.flush();
    std::string reply;
    if (!std::getline(in_, reply)) {
      Line(u"");
      return true;  // input closed: take the safe answer
    }
    if (const auto yes = ParseAnswer(reply)) return *yes;
  }
}

void TerminalView::OpenWithShell(const std::u16string& target) {
  Line(u"打开: " + target);
  if (opener_) opener_(target);
}

void TerminalView::EndProgram(int) {}

}  // namespace update
