/*
 * Fills the caller's span from the system-preferred generator of Windows CNG, piece by piece, and
 * throws at the first piece that fails.
 */
#include <windows.h>
// bcrypt.h needs the types of windows.h.
#include <bcrypt.h>

#include <stdexcept>
#include <string>

#include "platform/secure_random.h"

namespace quillmere::platform {

void secureRandomBytes(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const std::size_t rest = out.size() - filled;
    // The length parameter is 32 bits wide, so longer spans are filled in pieces of at most 256
    // MiB.
    const ULONG chunk = rest > 0x10000000u ? 0x10000000u : static_cast<ULONG>(rest);
    const NTSTATUS status =
        BCryptGenRandom(nullptr, out.data() + filled, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      throw std::runtime_error("Secure random generator failed: status " +
                               std::to_string(static_cast<long>(status)));
    }
    filled += chunk;
  }
}

}  // namespace quillmere::platform
