// Bytes from the operating system's cryptographically secure random generator.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace quillmere::platform {

// Fills `out`; throws std::runtime_error when the generator is unavailable (never gives weak
// bytes).
void secureRandomBytes(std::span<std::uint8_t> out);

// The generator as a value, so that tests can give fixed bytes.
using RandomBytes = std::function<void(std::span<std::uint8_t>)>;

}  // namespace quillmere::platform
