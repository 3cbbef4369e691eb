// CRC-32 of a large file in the page cache, against reading the same file
// with 1 MiB read()s and doing nothing with the bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "platform/files/file_system.h"

namespace update {
namespace {

std::string DataFile() {
  // getenv returns null for an unset variable, and a std::string must not be built from null.
  const char* path = std::getenv("UPDATE_BENCH_FILE");
  return path ? path : "";
}

void BM_ReadOnly(benchmark::State& state) {
  const std::string path = DataFile();
  std::vector<char> block(1 << 20);
  std::size_t total = 0;
  for (auto _ : state) {
    // Opening is timed as well, since FileCRC32 is also given a path and not an open file.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
      state.SkipWithError("UPDATE_BENCH_FILE cannot be opened");
      return;
    }
    // Starts again in each iteration, so that after the loop it holds the size of one pass, which
    // is then multiplied by the iterations.
    total = 0;
    for (ssize_t n; (n = ::read(fd, block.data(), block.size())) > 0;) total += static_cast<std::size_t>(n);
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileCRC32(benchmark::State& state) {
  const std::u16string path = CorePath(DataFile());
  // Asked once, outside the timed loop; it serves only to turn the time into bytes per second.
  const std::uint64_t size = FileSize(path);
  for (auto _ : state) benchmark::DoNotOptimize(FileCRC32(path, 1024));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_FileCRC32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace update
