/*
 * Writes each call of the view as one JSON line and flushes it, so a reading program can follow
 * the run live. Events with a single text at the end are streamed through EmitWithText; those with
 * more fields are built as a string and go through Emit. Questions do not wait for input: the
 * answer set at construction is reported and returned.
 */
#include "ui/json_view.h"

#include "ui/json_text.h"

namespace update {
namespace {

// Starts with a comma, so it can only follow another field.
std::string DetailField(const std::u16string& detail) { return R"(,"detail":)" + JsonString(detail); }

}  // namespace

const char* LabelName(MainLabel label) {
  switch (label) {
    case MainLabel::lbtitle: return "lbtitle";
    case MainLabel::lbinfor: return "lbinfor";
    case MainLabel::lbprogress: return "lbprogress";
  }
  return "";
}

JsonView::JsonView(std::ostream& out, std::optional<bool> answer, Opener opener)
    : out_(out), answer_(answer), opener_(std::move(opener)) {}

void JsonView::Emit(const std::string& line) {
  out_ << line << '\n';
  out_.flush();
}

void JsonView::EmitWithText(std::string_view head, std::u16string_view text) {
  out_ << head;
  WriteJsonString(out_, text);
  out_ << "}\n";
  out_.flush();
}

void JsonView::SetCaption(const std::u16string& caption) { EmitWithText(R"({"event":"caption","text":)", caption); }

void JsonView::SetLabel(MainLabel label, const std::u16string& text) {
  EmitWithText(std::string(R"({"event":"label","name":")") + LabelName(label) + R"(","text":)", text);
}

// Writes no line; the switch is just recorded for Timers().
void JsonView::SetTimer(MainTimer timer, bool enabled) { timers_.Set(timer, enabled); }

void JsonView::ShowMessage(const std::u16string& text) { EmitWithText(R"({"event":"message","text":)", text); }

bool JsonView::AskYesNo(const std::u16string& text) { return AskAfterFailure(text, u""); }

void JsonView::ShowFailure(const std::u16string& text, const std::u16string& detail) {
  std::string event = JsonMessageEvent(text);
  // The detail goes in before the closing brace, the event's last character: {…"text":"a"} becomes
  // {…"text":"a","detail":"b"}.
  if (!detail.empty()) event.insert(event.size() - 1, DetailField(detail));
  Emit(event);
}

bool JsonView::AskAfterFailure(const std::u16string& text, const std::u16string& detail) {
  const bool yes = answer_.value_or(true);
  Emit(R"({"event":"question","text":)" + JsonString(text) + R"(,"answer":")" + (yes ? "yes" : "no") + "\"" +
       (detail.empty() ? std::string() : DetailField(detail)) + "}");
  return yes;
}

// The event is written and flushed before the opener runs. With an empty opener the target is only
// reported.
void JsonView::OpenWithShell(const std::u16string& target) {
  Emit(R"({"event":"open","target":)" + JsonString(target) + "}");
  if (opener_) opener_(target);
}

void JsonView::EndProgram(int exit_status) {
  // When held, the status passed here is not kept; the caller hands it to SendEndEvent again.
  if (!end_held_) SendEndEvent(exit_status);
}

void JsonView::ShowStart(const std::u16string& target) {
  Emit(R"({"event":"start","target":)" + JsonString(target) + "}");
}

// An empty fallback means the patch was used; otherwise its text becomes the detail.
void JsonView::ShowPatch(const std::u16string& name, const std::u16string& fallback) {
  Emit(R"({"event":"patch","name":)" + JsonString(name) + R"(,"used":)" + (fallback.empty() ? "true" : "false") +
       (fallback.empty() ? std::string() : DetailField(fallback)) + "}");
}

void JsonView::SendEndEvent(int exit_status) { Emit(JsonEndEvent(exit_status)); }

}  // namespace update
