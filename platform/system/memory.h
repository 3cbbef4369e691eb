#pragma once

namespace update {

// Keeps large freed blocks in the process for reuse instead of handing them
// back to the system at once: the manifest stage makes and drops texts of
// tens of megabytes, and mapping them afresh each time costs more than the
// work on them. Call once at start.
void KeepLargeBlocksForReuse();

}  // namespace update
