// Nothing to set on Windows: the process heap has no threshold like glibc's
// M_MMAP_THRESHOLD or M_TRIM_THRESHOLD to raise. Blocks above its own
// virtual-allocation size always come from and go back to the system, and
// the low-fragmentation front end that keeps smaller ones is on by default.
#include "platform/system/memory.h"

namespace update {

void KeepLargeBlocksForReuse() {}

}  // namespace update
