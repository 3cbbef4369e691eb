// The manifest page as the manifest stage reads it: GBK bytes, decoded and
// trimmed, then its list and fields, then each entry's place.
#include <string>
#include <vector>

#include "common/strings.h"
#include "common/text_decoding.h"
#include "fuzz/fuzz_support.h"
#include "manifest/entry_places.h"
#include "manifest/manifest.h"
#include "manifest/staging_layout.h"
#include "platform/errors/error.h"
#include "platform/text/text_stream.h"

namespace update {
namespace {

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// An accepted entry lands below the program folder and outside the staging
// folder: its place resolved part by part, as a file system would.
void CheckAcceptedPlace(std::u16string_view path, std::u16string_view name) {
  const std::u16string place = std::u16string(path) + u"\\" + std::u16string(name);
  FUZZ_CHECK(place.find_first_of(u"/:") == std::u16string::npos);
  FUZZ_CHECK(place.find(u'\0') == std::u16string::npos);
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  while (start <= place.size()) {
    std::size_t end = place.find(u'\\', start);
    if (end == std::u16string::npos) end = place.size();
    const std::u16string part = place.substr(start, end - start);
    if (part == u"..") {
      FUZZ_CHECK(!parts.empty());
      parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  FUZZ_CHECK(!parts.empty());
  FUZZ_CHECK(!EqualsIgnoringAsciiCase(parts.front(), kStagingFolderName));
  FUZZ_CHECK(!EqualsIgnoringAsciiCase(parts.front(), kPartialFolderName));
  FUZZ_CHECK(!EqualsIgnoringAsciiCase(parts.front(), kPatchFolderName));
  // The name itself is one part, the last.
  FUZZ_CHECK(parts.back() == name);
}

// A value the maker can write so that the reader finds it again: no tag
// inside, no line feed in a one-line field, no reference or escape that the
// decoding turns into another character, and only characters GBK holds.
std::u16string Writable(const std::u16string& value, bool one_line) {
  const bool kept = value.find(u'<') == std::u16string::npos &&
                    (!one_line || value.find(u'\n') == std::u16string::npos) &&
                    value.find(u"&#") == std::u16string::npos && value.find(u"\\u") == std::u16string::npos &&
                    CanEncodeText(value, kAnsiCharset);
  return kept ? value : std::u16string();
}

// What was read, written again by the maker, published as GBK bytes and read
// by the updater, is what was written.
void CheckRoundTrip(const Manifest& read, bool redirect_script, std::uint64_t totalsize) {
  ManifestSource source;
  source.version = Writable(read.version, true);
  source.title = Writable(read.title, true);
  source.infor = Writable(read.infor, false);
  source.msg = Writable(read.msg, false);
  source.patchurl = Writable(read.patchurl, true);
  source.auto_ = Writable(read.auto_, true);
  source.totalsize = totalsize;
  source.redirect_script = redirect_script;
  for (const UpdateEntry& entry : read.entries) {
    UpdateEntry kept;
    kept.url = Writable(entry.url, false);
    if (kept.url.empty()) continue;
    kept.path = Writable(entry.path, false);
    kept.downname = Writable(entry.downname, false);
    kept.name = Writable(entry.name, false);
    kept.crc32 = Writable(entry.crc32, false);
    kept.action = Writable(entry.action, false);
    source.entries.push_back(kept);
  }
  const std::u16string page = WriteManifestPage(source);
  const std::vector<std::uint8_t> bytes = EncodeText(page, kAnsiCharset);
  const std::u16string decoded = TrimSpaces(BytesToBstr(bytes, kAnsiCharset));
  FUZZ_CHECK(decoded == page);
  FUZZ_CHECK(HoldsListElement(decoded));
  const Manifest again = ReadManifest(decoded);
  FUZZ_CHECK(again.version == source.version);
  FUZZ_CHECK(again.title == source.title);
  FUZZ_CHECK(again.infor == source.infor);
  FUZZ_CHECK(again.msg == source.msg);
  FUZZ_CHECK(again.patchurl == source.patchurl);
  FUZZ_CHECK(again.auto_ == source.auto_);
  FUZZ_CHECK(again.filecount == DecimalText(static_cast<long long>(source.entries.size())));
  FUZZ_CHECK(again.totalsize == DecimalText(static_cast<long long>(totalsize)) + u"字节");
  FUZZ_CHECK(again.entries == source.entries);
}

}  // namespace
}  // namespace update

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace update;
  const fuzz::Bytes bytes(data, size);
  const std::u16string page = TrimSpaces(BytesToBstr(bytes, kAnsiCharset));
  const bool holds_list = HoldsListElement(page);
  Manifest manifest;
  try {
    manifest = ReadManifest(page);
  } catch (const Error&) {
    return 0;  // documented: the pattern engine failed
  }
  // Entries come only from a list element.
  if (!manifest.entries.empty()) FUZZ_CHECK(holds_list);
  for (const UpdateEntry& entry : manifest.entries) {
    FUZZ_CHECK(!entry.url.empty());
    bool accepted = true;
    try {
      CheckEntryPlaces(entry);
    } catch (const Error& e) {
      accepted = false;
      FUZZ_CHECK(!e.Description().empty());
    }
    if (accepted) {
      CheckAcceptedPlace(entry.path, entry.name);
      CheckAcceptedPlace(entry.path, entry.downname);
    }
  }
  CheckRoundTrip(manifest, size % 2 == 1, size);
  return 0;
}
