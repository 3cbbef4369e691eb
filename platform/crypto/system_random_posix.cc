// The kernel's random source: getrandom, or /dev/urandom where the call is
// missing (old kernels, some sandboxes).
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "platform/crypto/system_random.h"

namespace update {
namespace {

// Loops because a read may give fewer bytes than asked. End of file or an error other than EINTR
// ends the loop, and the final count tells success from failure.
bool ReadUrandom(std::span<std::uint8_t> buffer) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == buffer.size();
}

}  // namespace

bool FillRandomBytes(std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    // With no flags the call waits until the kernel's pool is initialised. It may fill only part
    // of a large buffer.
    const ssize_t n = ::getrandom(buffer.data() + done, buffer.size() - done, 0);
    if (n < 0 && errno == EINTR) continue;
    // Bytes already filled are kept: with 32 wanted and 10 done, the fallback reads the last 22.
    if (n < 0) return ReadUrandom(buffer.subspan(done));
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace update
