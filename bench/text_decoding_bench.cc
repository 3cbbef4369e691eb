// Page decoding must stay linear in the page's length: a 10 MB page with
// 100,000 comments or character references decodes in well under a second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/text_decoding.h"

namespace update {
namespace {

std::vector<std::uint8_t> Page(std::size_t target_bytes, const std::string& unit) {
  std::string page = "<html><head><meta charset=\"utf-8\"></head><body>";
  while (page.size() < target_bytes) page += unit;
  page += "</body></html>";
  return {page.begin(), page.end()};
}

// About 100 bytes of text with one comment: 100,000 of them in 10 MB.
void BM_CommentsPage(benchmark::State& state) {
  const auto page = Page(static_cast<std::size_t>(state.range(0)),
                         "<li><name>a.dll</name><!-- generated entry --><crc32>0A1B2C3D</crc32>xxxxxxxxxxxxxxxx</li>\n");
  for (auto _ : state) benchmark::DoNotOptimize(BytesToBstr(page, u"UTF-8"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_CommentsPage)->Arg(1 << 20)->Arg(10 << 20)->Arg(30 << 20)->Unit(benchmark::kMillisecond);

// One reference and one escape per 100 bytes.
void BM_ReferencesPage(benchmark::State& state) {
  const auto page = Page(static_cast<std::size_t>(state.range(0)),
                         "<li><name>&#26356;&#x65B0;\\u7248</name><crc32>0A1B2C3D</crc32>xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx</li>\n");
  for (auto _ : state) benchmark::DoNotOptimize(BytesToBstr(page, u"UTF-8"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ReferencesPage)->Arg(1 << 20)->Arg(10 << 20)->Arg(30 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace update
