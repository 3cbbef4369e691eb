/*
 * Turns the logic's view calls into terminal output: messages and questions become whole lines,
 * while the file count and the running download share one line redrawn in place, or go out as
 * plain lines when redrawing is off. Texts from the caller arrive as UTF-16, pass through Visible
 * to become UTF-8, and are measured in terminal columns rather than bytes wherever they are cut,
 * indented or padded. Whole lines go through Lines, which first ends a progress line still open,
 * so the two don't mix on one row. The last progress label, the current download and the open
 * line's width are kept between calls, because each redraw rebuilds the line from them.
 */
#include "ui/terminal_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/ascii.h"
#include "platform/console/console.h"
#include "platform/files/file_system.h"
#include "platform/text/utf.h"

namespace update {
namespace {

constexpr const char* kBold = "\x1b[1m";
constexpr const char* kCyan = "\x1b[36m";
constexpr const char* kGreen = "\x1b[32m";
constexpr const char* kYellow = "\x1b[1;33m";
constexpr const char* kReset = "\x1b[0m";

constexpr int kBarCells = 24;
constexpr int kUnknownColumns = 80;
// Serves twice: how long a download must run before its bytes are shown, and the least time
// between two bytes lines in plain output.
constexpr auto kOneSecond = std::chrono::seconds(1);

// Spaces around the reply and a trailing '\r' from a CRLF line are dropped first, so " Yes \r"
// reads as yes. No value means the reply was not understood, an empty one included, and
// AskAtPrompt then asks again.
std::optional<bool> ParseAnswer(std::string reply) {
  while (!reply.empty() && (reply.back() == ' ' || reply.back() == '\r')) reply.pop_back();
  while (!reply.empty() && reply.front() == ' ') reply.erase(0, 1);
  reply = LowerAscii(std::move(reply));
  if (reply == "y" || reply == "yes" || reply == ToUtf8(u"是")) return true;
  if (reply == "n" || reply == "no" || reply == ToUtf8(u"否")) return false;
  return std::nullopt;
}

// East Asian wide and full-width characters take two columns of a terminal.
bool Wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The UTF-8 text split into characters, each with its columns.
struct Cell {
  // A view into the text given to Cells, so that text must outlive the cells.
  std::string_view bytes;
  int columns;
};
// The lead byte gives the length, and its remaining bits and six from each following byte form the
// code point. For the bytes E6 98 AF the length is 3 and the result 0x662F, which is wide: 2
// columns. Control characters count 0.
std::vector<Cell> Cells(std::string_view utf8) {
  std::vector<Cell> cells;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A character cut off at the end of the text takes just the bytes that are left, so nothing is
    // read past the end.
    const std::size_t n = std::min(length, utf8.size() - i);
    char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    cells.push_back({utf8.substr(i, n), c < 0x20 || c == 0x7F ? 0 : Wide(c) ? 2 : 1});
    i += n;
  }
  return cells;
}

int Columns(std::string_view utf8) {
  int columns = 0;
  for (const Cell& cell : Cells(utf8)) columns += cell.columns;
  return columns;
}

// The start of the text that fits in `columns`.
std::string Head(std::string_view utf8, int columns) {
  std::string head;
  for (const Cell& cell : Cells(utf8)) {
    // Stops at the first character that does not fit: with one column left, a wide character is
    // left out whole rather than split.
    if ((columns -= cell.columns) < 0) break;
    head += cell.bytes;
  }
  return head;
}

// The end of the text that fits in `columns`, led by "..." when cut: a
// file's own name is at the end of its path.
std::string Tail(std::string_view utf8, int columns) {
  if (Columns(utf8) <= columns) return std::string(utf8);
  // No room for the full "...": as many dots as fit, and none for zero or a negative width.
  if (columns < 3) return std::string(static_cast<std::size_t>(std::max(columns, 0)), '.');
  const std::vector<Cell> cells = Cells(utf8);
  std::string tail;
  // The three columns of the dots are counted from the start: "abcdefgh" in 6 columns becomes
  // "...fgh".
  int used = 3;
  for (auto it = cells.rbegin(); it != cells.rend() && used + it->columns <= columns; ++it) {
    used += it->columns;
    tail.insert(0, it->bytes);
  }
  return "..." + tail;
}

// Texts from outside (a page, a server, file names) with their control
// characters shown, never obeyed.
std::string Visible(std::u16string_view text) { return ToUtf8(WithControlsShown(text)); }

// "\r\n", a lone '\r' and a lone '\n' each end one line. The result holds at least one line, so an
// empty text still prints an empty line, and a break at the end adds one.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += text[i];
    }
  }
  return lines;
}

// "进度:N/M", the file count, as two numbers.
std::optional<std::pair<std::uint64_t, std::uint64_t>> FileCount(std::u16string_view text) {
  constexpr std::u16string_view kLead = u"进度:";
  if (text.substr(0, kLead.size()) != kLead) return std::nullopt;
  text.remove_prefix(kLead.size());
  const std::size_t slash = text.find(u'/');
  if (slash == std::u16string_view::npos) return std::nullopt;
  const auto number = [](std::u16string_view digits) -> std::optional<std::uint64_t> {
    // At most 18 digits, so that the sum below stays within 64 bits.
    if (digits.empty() || digits.size() > 18) return std::nullopt;
    std::uint64_t n = 0;
    for (const char16_t c : digits) {
      if (c < u'0' || c > u'9') return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(c - u'0');
    }
    return n;
  };
  const auto done = number(text.substr(0, slash));
  const auto count = number(text.substr(slash + 1));
  if (!done || !count) return std::nullopt;
  return std::pair(*done, *count);
}

std::string Bytes(std::uint64_t n) {
  if (n < 1024) return std::to_string(n) + " B";
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(n) / 1024;
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

}  // namespace

bool ColoursWanted(bool stdout_is_terminal, const char* term, const char* no_color) {
  return stdout_is_terminal && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0 &&
         (no_color == nullptr || *no_color == '\0');
}

// An empty clock is replaced here, so clock_ can be called without a check; opener_ may stay empty
// and is tested before use.
TerminalView::TerminalView(std::ostream& out, std::istream& in, TerminalSettings settings,
                           std::optional<bool> answer, Opener opener, Clock clock)
    : out_(out),
      in_(in),
      settings_(settings),
      answer_(answer),
      opener_(std::move(opener)),
      clock_(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }) {}

void TerminalView::Write(const std::string& text) {
  out_ << text;
  // The progress line and the prompt have no line end, so without the flush they could sit in the
  // buffer unseen.
  out_.flush();
}

std::string TerminalView::Coloured(const std::string& text, const char* colour) const {
  if (!settings_.colours || colour == nullptr || text.empty()) return text;
  return colour + text + kReset;
}

void TerminalView::CloseProgressLine() {
  if (!line_open_) return;
  line_open_ = false;
  open_width_ = 0;
  Write("\n");
}

void TerminalView::Lines(const std::string& text, const std::string& lead, const char* colour) {
  CloseProgressLine();
  // Measured in columns, since a lead of wide characters has more bytes than columns; later lines
  // then start right under the text of the first.
  const std::string indent(static_cast<std::size_t>(Columns(lead)), ' ');
  std::string block;
  bool first = true;
  for (const std::string& line : SplitLines(text)) {
    if (lead.empty()) {
      block += Coloured(line, colour);
    } else {
      block += first ? Coloured(lead, colour) : indent;
      block += line;
    }
    block += '\n';
    first = false;
  }
  Write(block);
}

void TerminalView::SetCaption(const std::u16string& caption) {
  Lines("== " + Visible(caption) + " ==", {}, kBold);
}

void TerminalView::SetLabel(MainLabel label, const std::u16string& text) {
  if (text.empty()) return;
  switch (label) {
    case MainLabel::lbtitle: Lines(Visible(text), ToUtf8(u"标题: "), kCyan); break;
    case MainLabel::lbinfor: Lines(Visible(text), ToUtf8(u"说明: "), kCyan); break;
    case MainLabel::lbprogress:
      // The first entry's tick repeats the label the manifest stage set.
      if (text == progress_) return;
      progress_ = text;
      // A new count belongs to the next file, so the bar must not be drawn with the previous
      // file's name and bytes.
      download_.reset();
      if (settings_.redraw) {
        Redraw();
      } else {
        Lines(Bar(settings_.colours));
      }
      break;
  }
}

// A label that is not a file count is returned as it is, without a bar. For 3 of 12 files, 3 * 24
// / 12 gives 6 filled cells; a number above the total is held at a full bar, and a total of 0 also
// counts as full, which avoids dividing by zero.
std::string TerminalView::Bar(bool colours) const {
  const std::string text = Visible(progress_);
  const auto count = FileCount(progress_);
  if (!count) return text;
  const auto [number, total] = *count;
  const int filled =
      total == 0 ? kBarCells : static_cast<int>(std::min(number, total) * kBarCells / total);
  std::string cells(static_cast<std::size_t>(filled), '#');
  if (colours) cells = Coloured(cells, kGreen);
  return text + " [" + cells + std::string(static_cast<std::size_t>(kBarCells - filled), '.') + "]";
}

bool TerminalView::LongerThanASecond() const { return download_ && clock_() - download_->start > kOneSecond; }

// Needs a current download. The speed is the average since its start: 3 MiB after 2 seconds reads
// "1.5 MiB/s". It is left out while no time has passed, as there is nothing to divide by.
std::string TerminalView::BytesAndSpeed() const {
  std::string text = Bytes(download_->received);
  if (download_->total) {
    text += '/';
    text += Bytes(*download_->total);
  }
  const double seconds = std::chrono::duration<double>(clock_() - download_->start).count();
  if (seconds > 0) {
    text += "  ";
    text += Bytes(static_cast<std::uint64_t>(static_cast<double>(download_->received) / seconds));
    text += "/s";
  }
  return text;
}

void TerminalView::Redraw() {
  // One column less than the terminal has, so that the line does not wrap.
  const int limit = (settings_.columns > 0 ? settings_.columns : kUnknownColumns) - 1;
  // The uncoloured bar is the one measured, because the visible part of an escape sequence would
  // be counted as columns.
  const std::string bar = Bar(false);
  std::string name = download_ ? download_->name : std::string();
  std::string bytes = download_ && download_->bytes_shown ? BytesAndSpeed() : std::string();
  // Narrow terminals lose the bytes first, then the start of the file's path.
  const auto fixed = [&] { return Columns(bar) + (bytes.empty() ? 0 : 2 + Columns(bytes)); };
  // The 2 is the gap before the name, which should get at least 12 columns. With a limit of 79, a
  // bar of 40 and bytes of 24, only 79 - 66 - 2 = 11 remain, so the bytes go; the next line then
  // measures again and gives the name 37.
  if (!name.empty() && limit - fixed() - 2 < 12) bytes.clear();
  if (!name.empty()) name = Tail(name, std::max(limit - fixed() - 2, 0));

  std::string line = Bar(settings_.colours);
  std::string plain = bar;
  for (const std::string* part : {&name, &bytes}) {
    if (part->empty()) continue;
    const std::string gap = plain.empty() ? "" : "  ";
    line += gap + *part;
    plain += gap + *part;
  }
  // The cut is made on the plain text, giving up the colours, since cutting the coloured one could
  // split an escape sequence or lose its reset.
  if (Columns(plain) > limit) line = plain = Head(plain, limit);
  const int width = Columns(plain);
  // Spaces cover what is left of a longer line before; no escape needed.
  Write("\r" + line + std::string(static_cast<std::size_t>(std::max(open_width_ - width, 0)), ' '));
  line_open_ = true;
  // Keeps the widest width drawn since the line was opened, so shorter redraws go on being padded
  // to it; CloseProgressLine sets it back to 0.
  open_width_ = std::max(width, open_width_);
}

void TerminalView::ShowDownload(const std::u16string& name, std::uint64_t received,
                                std::optional<std::uint64_t> total) {
  const std::string native = Visible(FromUtf8(NativePath(name)));
  const TimePoint now = clock_();
  // Another name, or the first call after a download ended, starts a new one; the former is closed
  // first so that its final bytes are still shown.
  if (!download_ || download_->name != native) {
    EndDownload();
    // Assigned rather than emplaced: clang decides too early that a nested
    // struct with member initialisers is not default-constructible.
    download_ = Download{};
    download_->name = native;
    download_->start = now;
    // Counted from the start, so the first plain bytes line also waits a full second.
    download_->last_line = now;
    if (settings_.redraw) {
      Redraw();
    } else {
      Lines(native, ToUtf8(u"下载: "), kCyan);
    }
  }
  download_->received = received;
  download_->total = total;
  // A quick download shows its name alone. The count is stored before this return, so later output
  // has the latest one.
  if (!LongerThanASecond()) return;
  download_->bytes_shown = true;
  if (settings_.redraw) {
    Redraw();
  } else if (now - download_->last_line >= kOneSecond) {
    download_->last_line = now;
    download_->last_line_received = received;
    Lines("  " + BytesAndSpeed());
  }
}

// Does nothing when no download is running. A short one leaves no bytes line, and its redrawn line
// stays open to be drawn over.
void TerminalView::EndDownload() {
  if (!download_) return;
  if (download_->bytes_shown) {
    // A long download keeps its line with what it came to.
    if (settings_.redraw) {
      Redraw();
      // Ending the line keeps the final figures on screen; the next redraw starts on a fresh row.
      CloseProgressLine();
    } else if (download_->received != download_->last_line_received) {
      Lines("  " + BytesAndSpeed());
    }
  }
  download_.reset();
}

void TerminalView::ShowPatch(const std::u16string& /*name*/, const std::u16string& fallback) {
  if (!fallback.empty()) Lines(Visible(fallback), {}, kYellow);
}

void TerminalView::ShowMessage(const std::u16string& text) { Lines(Visible(text)); }

void TerminalView::ShowFailure(const std::u16string& text, const std::u16string& detail) {
  ShowMessage(text);
  ShowDetail(detail);
}

bool TerminalView::AskAfterFailure(const std::u16string& text, const std::u16string& detail) {
  return Ask(text, detail);
}

bool TerminalView::AskYesNo(const std::u16string& text) { return Ask(text, u""); }

void TerminalView::ShowDetail(const std::u16string& detail) {
  if (!detail.empty()) Lines(Visible(detail), ToUtf8(u"原因: "));
}

// A fixed answer wins over the prompt, and without either the answer is yes. An answer not typed
// by a person is printed, so the output shows which way the question went.
bool TerminalView::Ask(const std::u16string& text, const std::u16string& detail) {
  Lines(Visible(text), {}, kYellow);
  ShowDetail(detail);
  bool yes = true;
  if (answer_) {
    yes = *answer_;
  } else if (settings_.interactive) {
    return AskAtPrompt();
  }
  Lines(ToUtf8(yes ? u"[是]" : u"[否]"));
  return yes;
}

// Asks until a reply is understood. A last line without a line end is still read as a reply; the
// loop gives up once nothing more can be read, which keeps it from spinning on a closed input.
bool TerminalView::AskAtPrompt() {
  for (;;) {
    Write(Coloured(ToUtf8(u"请选择 是/否 (y/n):"), kBold) + " ");
    std::string reply;
    if (!std::getline(in_, reply)) {
      Write("\n");
      return true;  // input closed: take the safe answer
    }
    if (const auto yes = ParseAnswer(reply)) return *yes;
  }
}

void TerminalView::OpenWithShell(const std::u16string& target) {
  Lines(Visible(target), ToUtf8(u"打开: "));
  // The opener gets the text as it came, not the form made visible for the screen.
  if (opener_) opener_(target);
}

// Ends an open progress line so that whatever is written next starts on its own row; the exit
// status is not used here.
void TerminalView::EndProgram(int) { CloseProgressLine(); }

}  // namespace update
