/*
 * Keeps the record of an install as text lines, so that a later start can tell how far it got.
 * Writing puts the header first, then the mark, folders and files, then "ready", and "done" is
 * appended once the install is over. Reading reverses this: without the header or "ready" the
 * journal comes back as not ready, while a bad line before "ready" raises an error. Paths are
 * escaped on the way out, and unescaped and checked on the way in.
 */
#include "updater/install_journal.h"

#include <algorithm>
#include <cstdint>

#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "platform/text/utf.h"

namespace update {
namespace {

// Compared as a whole line, so a file that starts differently reads as not ready rather than
// damaged.
constexpr std::string_view kHeader = "update install journal 1";
constexpr std::string_view kReady = "ready";
constexpr std::string_view kDone = "done";

// '%', tab and line ends would break a line into fields or lines.
std::string Escape(std::u16string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  // Works on UTF-8 bytes: the escaped characters are ASCII and never occur inside a longer
  // sequence. "a", tab, "b" becomes "a%09b".
  for (const char c : ToUtf8(text)) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      escaped += '%';
      escaped += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
      escaped += kHex[static_cast<unsigned char>(c) & 0xF];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsHex(std::string_view text, std::size_t length) {
  return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) { return HexValue(c) >= 0; });
}

[[noreturn]] void RaiseDamaged(std::string_view line) {
  throw Error(u"安装记录已损坏,无法据此恢复: " + FromUtf8(line));
}

std::u16string Unescape(std::string_view text) {
  std::string raw;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      raw += text[i];
      continue;
    }
    // Two digits must follow: "%4" is refused, "%41" gives "A".
    if (i + 2 >= text.size()) RaiseDamaged(text);
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) RaiseDamaged(text);
    raw += static_cast<char>(high * 16 + low);
    // Skips the two digits; the loop itself steps over the "%".
    i += 2;
  }
  return FromUtf8(raw);
}

// "\a\b": parts that are plain names, nothing that could lead elsewhere.
bool IsPlainRelativePath(std::u16string_view path) {
  if (path.size() < 2 || path.front() != u'\\') return false;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    const std::u16string_view part = path.substr(start, end - start);
    // An empty part also refuses "\a\" and "\\a", since a separator at the end or doubled leaves
    // nothing between.
    if (part.empty() || part == u"." || part == u".." ||
        part.find_first_of(std::u16string_view(u"/:\0", 3)) != std::u16string_view::npos) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

// Empty fields are kept, so there is at least one even for an empty line and fields[0] can be
// read. The views point into the caller's text.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string_view::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

std::u16string PlacePart(std::string_view field, std::string_view line) {
  // Checked after unescaping, because an escape can hide a separator: "\a%2Fb" turns into "\a/b"
  // and is refused.
  std::u16string place = Unescape(field);
  if (!IsPlainRelativePath(place)) RaiseDamaged(line);
  return place;
}

}  // namespace

std::string JournalText(const InstallJournal& journal) {
  std::string text(kHeader);
  text += "\nmark\t" + ToUtf8(journal.mark) + "\n";
  for (const std::u16string& folder : journal.created_folders) text += "folder\t" + Escape(folder) + "\n";
  for (const JournalFile& file : journal.files) {
    // The checksum and the mark go out unescaped and unchecked; ParseJournal accepts them only as
    // 8 and 16 hex digits.
    text += "file\t" + ToUtf8(file.crc32) + (file.replaces ? "\treplaces\t" : "\tnew\t") + Escape(file.relative) + "\n";
  }
  text += std::string(kReady) + "\n";
  if (journal.done) text += std::string(kDone) + "\n";
  return text;
}

InstallJournal ParseJournal(std::string_view text) {
  InstallJournal journal;
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Only whole lines count: a line cut short by a kill has no line feed.
  for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  const auto ready = std::find(lines.begin(), lines.end(), kReady);
  // Not an error: "ready" is written last, so a journal without it was never finished.
  if (lines.empty() || lines.front() != kHeader || ready == lines.end()) return journal;
  // The header is the first line and differs from "ready", so this range is valid; it is empty
  // when "ready" comes second.
  for (auto line = lines.begin() + 1; line != ready; ++line) {
    const std::vector<std::string_view> fields = Fields(*line);
    if (fields[0] == "mark" && fields.size() == 2 && IsHex(fields[1], 16)) {
      journal.mark = FromUtf8(fields[1]);
    } else if (fields[0] == "folder" && fields.size() == 2) {
      journal.created_folders.push_back(PlacePart(fields[1], *line));
    } else if (fields[0] == "file" && fields.size() == 4 && IsHex(fields[1], 8) &&
               (fields[2] == "replaces" || fields[2] == "new")) {
      journal.files.push_back({PlacePart(fields[3], *line), FromUtf8(fields[1]), fields[2] == "replaces"});
    } else {
      // Reached by an unknown word, a wrong number of fields or a malformed mark or checksum: a
      // record understood in part is not used.
      RaiseDamaged(*line);
    }
  }
  if (journal.mark.empty()) RaiseDamaged(kHeader);
  journal.ready = true;
  // Counts only after "ready"; other lines there are ignored.
  journal.done = std::find(ready + 1, lines.end(), kDone) != lines.end();
  return journal;
}

void WriteJournal(std::u16string_view path, const InstallJournal& journal) {
  const std::string text = JournalText(journal);
  try {
    FileWriter file(path);
    file.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // The content is forced out before the folder entry, and a failure of either makes the whole
    // write fail.
    file.Sync();
    file.Close();
    // The journal's name must last as long as its content.
    SyncFolder(path.substr(0, path.find_last_of(u'\\')));
  } catch (const std::exception&) {
    // Removal has its own handler so that its failure cannot replace the first error, which is
    // rethrown below.
    try {
      if (PathExists(path)) RemoveFile(path);
    } catch (const std::exception&) {
      // Without its "ready" line a later start takes it for what it is.
    }
    throw;
  }
}

void MarkJournalDone(std::u16string_view path) {
  const std::string line = std::string(kDone) + "\n";
  // Appending leaves the "ready" journal intact: if a kill cuts the new line short, it lacks its
  // line feed and the journal still reads as not done.
  FileWriter file(path, WriteMode::kAppend);
  file.Write(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
  file.Sync();
  file.Close();
}

std::optional<InstallJournal> ReadJournal(std::u16string_view path) {
  // No file gives nullopt, unlike an unfinished one, which gives a journal whose ready is false.
  if (!PathExists(path)) return std::nullopt;
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  return ParseJournal(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace update
