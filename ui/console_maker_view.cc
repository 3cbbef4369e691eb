/*
 * Stands in for the maker's window on a terminal: box texts live in a map that starts with the
 * design texts, and output goes to the stream as plain lines or JSON. Each write is flushed, so a
 * reader sees it at once. The exit status is kept until Finish reports it.
 */
#include "ui/console_maker_view.h"

#include "maker/maker_texts.h"
#include "platform/text/utf.h"
#include "ui/json_text.h"

namespace update {

ConsoleMakerView::ConsoleMakerView(std::ostream& out, bool json) : out_(out), json_(json) {
  texts_[MakerBox::txtversion] = std::u16string(maker_texts::kVersion);
  texts_[MakerBox::txttitle] = std::u16string(maker_texts::kTitle);
  texts_[MakerBox::txtauto] = std::u16string(maker_texts::kAuto);
  texts_[MakerBox::txturl] = std::u16string(maker_texts::kUrl);
  texts_[MakerBox::txtlevel] = std::u16string(maker_texts::kPatchLevel);
}

std::u16string ConsoleMakerView::Text(MakerBox box) const {
  const auto it = texts_.find(box);
  return it == texts_.end() ? std::u16string() : it->second;
}

bool ConsoleMakerView::ShowPatchProgress(const PatchingProgress& progress) {
  if (json_) {
    out_ << "{\"event\":\"patching\",\"number\":" << progress.number << ",\"count\":" << progress.count
         << ",\"file\":" << JsonString(progress.file) << ",\"done\":" << progress.done << ",\"size\":" << progress.size
         << "}\n";
  } else {
    // A size of 0 would divide by zero, so it counts as tenth 0.
    const std::uint64_t tenths = progress.size > 0 ? progress.done * 10 / progress.size : 0;
    // A report with 0 bytes done gets through even if the tenth is unchanged, since it begins a
    // patch. Of 200 bytes, 39 is tenth 1 and 40 is tenth 2, which prints.
    if (progress.done > 0 && tenths == shown_tenths_) return true;
    shown_tenths_ = tenths;
    out_ << ToUtf8(PatchingText(progress)) << '\n';
  }
  out_.flush();
  return true;
}

void ConsoleMakerView::ShowMessage(const std::u16string& text) {
  out_ << (json_ ? JsonMessageEvent(text) : ToUtf8(text)) << '\n';
  out_.flush();
}

int ConsoleMakerView::Finish() {
  const int status = exit_status_.value_or(0);
  if (json_) out_ << JsonEndEvent(status) << '\n';
  out_.flush();
  return status;
}

}  // namespace update
