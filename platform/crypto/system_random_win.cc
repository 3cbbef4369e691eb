// The system's preferred random source (CNG).
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "platform/crypto/system_random.h"

namespace update {

bool FillRandomBytes(std::span<std::uint8_t> buffer) {
  // One call takes at most a ULONG's worth of bytes.
  constexpr std::size_t kLargestCall = 0x40000000;
  for (std::size_t done = 0; done < buffer.size();) {
    const std::size_t size = std::min(buffer.size() - done, kLargestCall);
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, buffer.data() + done, static_cast<ULONG>(size),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    done += size;
  }
  return true;
}

}  // namespace update
