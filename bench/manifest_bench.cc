// The manifest stage's work on a page of N entries - decode the GBK bytes,
// remove comments and references, read the fields - against PCRE2 with JIT
// extracting the same fields with patterns compiled once.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <benchmark/benchmark.h>
#include <pcre2.h>

#include <memory>
#include <string>
#include <vector>

#include "common/strings.h"
#include "common/text_decoding.h"
#include "manifest/manifest.h"
#include "platform/system/memory.h"
#include "platform/text/text_stream.h"

namespace update {
namespace {

// As the program itself runs.
const bool kAllocatorTuned = (KeepLargeBlocksForReuse(), true);

// Builds the test page as GBK bytes. The folders repeat after 50 while the file names stay
// distinct: entry 73 goes to \data\part23 as 文件73.dat.
std::vector<std::uint8_t> Page(int entries) {
  ManifestSource source;
  source.version = u"1";
  source.title = u"更新为1.2版本";
  source.infor = u"说明";
  source.auto_ = u"yes";
  for (int i = 0; i < entries; ++i) {
    const std::u16string n = DecimalText(i);
    source.entries.push_back(MakeEntry(u"http://127.0.0.1:8080/app", u"\\data\\part" + DecimalText(i % 50),
                                       u"文件" + n + u".dat", u"0A1B2C3D"));
  }
  return EncodeText(WriteManifestPage(source), u"GBK");
}

// The page is built before the loop, so only decoding and reading are timed.
void BM_ManifestStage(benchmark::State& state) {
  const auto page = Page(static_cast<int>(state.range(0)));
  std::size_t entries = 0;
  for (auto _ : state) {
    const Manifest manifest = ReadManifest(BytesToBstr(page, u"GBK"));
    entries = manifest.entries.size();
  }
  // A reader that dropped entries would look faster than it is, so a wrong count turns the result
  // into an error.
  if (entries != static_cast<std::size_t>(state.range(0))) state.SkipWithError("entries lost");
  // Counts entries, not pages: a linear stage shows about the same items per second at all three
  // sizes.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}
// 500,000 entries: that the stage stays linear in the page.
BENCHMARK(BM_ManifestStage)->Arg(5000)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two halves of the stage apart, to see where the time goes.
void BM_DecodePage(benchmark::State& state) {
  const auto page = Page(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(BytesToBstr(page, u"GBK"));
}
BENCHMARK(BM_DecodePage)->Arg(5000)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times DecodeBytes alone, the decoding that BM_Pcre2Reference uses too, so that its share of that
// row can be told from the matching.
void BM_ConvertPage(benchmark::State& state) {
  const auto page = Page(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(DecodeBytes(page, u"GBK"));
}
BENCHMARK(BM_ConvertPage)->Arg(5000)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadFields(benchmark::State& state) {
  // Decoded once before the loop, which leaves only ReadManifest in the measured time.
  const std::u16string text = BytesToBstr(Page(static_cast<int>(state.range(0))), u"GBK");
  for (auto _ : state) benchmark::DoNotOptimize(ReadManifest(text));
}
BENCHMARK(BM_ReadFields)->Arg(5000)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One compiled, JIT-compiled pattern.
class Pattern {
 public:
  // The object owns raw PCRE2 handles, and a copy would free them twice. Declaring these also
  // rules out moves, which is why the field patterns below are held by unique_ptr.
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  explicit Pattern(const std::u16string& text) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), PCRE2_CASELESS | PCRE2_UTF,
                          &error, &offset, nullptr);
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
    // Sized from the pattern, so there is room for the whole match and for group 1.
    data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
    // A lazy scan across a long list needs more than the default JIT stack.
    context_ = pcre2_match_context_create(nullptr);
    // Starts at 64 KiB and may grow to 256 MiB.
    stack_ = pcre2_jit_stack_create(64 * 1024, 256 * 1024 * 1024, nullptr);
    // With a null callback, PCRE2 takes the last argument as the stack itself.
    pcre2_jit_stack_assign(context_, nullptr, stack_);
    // The largest 32-bit value, so that the match limit does not end a long scan early.
    pcre2_set_match_limit(context_, 0xFFFFFFFFu);
  }
  ~Pattern() {
    pcre2_jit_stack_free(stack_);
    pcre2_match_context_free(context_);
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }
  // Group 1 of the match at or after `start`; moves `start` past it.
  bool Next(const std::u16string& text, std::size_t& start, std::u16string& group) {
    // Without PCRE2_NO_UTF_CHECK each call would validate the text ahead again, and walking a long
    // list would become quadratic. In return the caller must pass valid UTF-16 and a start on a
    // character boundary, such as the end of the last match.
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start,
                               PCRE2_NO_UTF_CHECK, data_, context_);
    // No match and an error both end here, with start and group left as they were.
    if (rc < 0) return false;
    // Offsets come in pairs: the whole match first, then group 1. For <li>ab</li> searched from 0
    // they are 0, 11, 4, 6, so group becomes "ab" and start 11.
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
    group.assign(text, ov[2], ov[3] - ov[2]);
    start = ov[1];
    return true;
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* stack_ = nullptr;
};

void BM_Pcre2Reference(benchmark::State& state) {
  const auto page = Page(static_cast<int>(state.range(0)));
  // The lazy group stops at the first closing tag, and [\s\S] lets it run across line breaks.
  Pattern list(u"<list>([\\s\\S]{1,}?)</list>"), item(u"<li>([\\s\\S]{1,}?)</li>");
  std::vector<std::unique_ptr<Pattern>> fields;
  for (const char16_t* tag : {u"url", u"path", u"downname", u"name", u"crc32", u"action", u"sha256"}) {
    fields.push_back(std::make_unique<Pattern>(u"<" + std::u16string(tag) + u">([\\s\\S]{1,}?)</" +
                                               std::u16string(tag) + u">"));
  }
  std::size_t entries = 0;
  for (auto _ : state) {
    // Decoding is inside the loop because BM_ManifestStage pays for it too.
    const std::u16string text = DecodeBytes(page, u"GBK");
    std::u16string body, li, value;
    std::size_t at = 0;
    // If no list is found, body stays empty, the item loop ends at once and the count check below
    // reports it.
    list.Next(text, at, body);
    entries = 0;
    for (std::size_t li_at = 0; item.Next(body, li_at, li); ++entries) {
      for (auto& field : fields) {
        // Each field is searched from the start of the entry, so the order of the tags within it
        // does not matter.
        std::size_t field_at = 0;
        field->Next(li, field_at, value);
        benchmark::DoNotOptimize(value);
      }
    }
  }
  if (entries != static_cast<std::size_t>(state.range(0))) state.SkipWithError("entries lost");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_Pcre2Reference)->Arg(5000)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace update
