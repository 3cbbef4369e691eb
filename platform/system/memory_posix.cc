/*
 * Asks glibc's malloc for mmap and trim thresholds of 256 MiB each.
 */
#include <malloc.h>

#include "platform/system/memory.h"

namespace update {

void KeepLargeBlocksForReuse() {
  constexpr int kLarge = 256 * 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, kLarge);
  mallopt(M_TRIM_THRESHOLD, kLarge);
}

}  // namespace update
