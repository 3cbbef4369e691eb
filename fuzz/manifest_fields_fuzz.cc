// The manifest's header fields and list, which the reader finds by literal
// search, against the patterns of the format run by the pattern engine: on
// any page, the same values and the same entries.
#include <string>

#include "fuzz/fuzz_support.h"
#include "manifest/manifest.h"
#include "platform/errors/error.h"
#include "platform/patterns/regexp.h"

namespace update {
namespace {

std::u16string PatternGroup(const std::u16string& page, const std::u16string& tag, bool multiline) {
  RegExp pattern;
  pattern.Pattern = u"<" + tag + u">" + (multiline ? u"([\\s\\S]{1,}?)" : u"(.{1,}?)") + u"</" + tag + u">";
  return pattern.FirstSubMatch(page).value_or(u"");
}

}  // namespace
}  // namespace update

// The input is the page: UTF-8, or after a byte FF any UTF-16 units.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace update;
  const std::u16string page = fuzz::Text(fuzz::Bytes(data, size));
  Manifest read;
  try {
    read = ReadManifest(page);
  } catch (const Error&) {
    return 0;  // documented: the pattern engine failed on the entries
  }
  FUZZ_CHECK(read.version == PatternGroup(page, u"version", false));
  FUZZ_CHECK(read.title == PatternGroup(page, u"title", false));
  FUZZ_CHECK(read.infor == PatternGroup(page, u"infor", true));
  FUZZ_CHECK(read.msg == PatternGroup(page, u"msg", true));
  FUZZ_CHECK(read.patchurl == PatternGroup(page, u"patchurl", false));
  FUZZ_CHECK(read.filecount == PatternGroup(page, u"filecount", false));
  FUZZ_CHECK(read.totalsize == PatternGroup(page, u"totalsize", false));
  FUZZ_CHECK(read.auto_ == PatternGroup(page, u"auto", false));
  FUZZ_CHECK(read.sequence == PatternGroup(page, u"sequence", false));
  FUZZ_CHECK(read.entries == ReadEntries(PatternGroup(page, u"list", true)));
  return 0;
}
