// The guest session reply, from outside bytes.
#include "fuzz_target.h"

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/guest_vpn_session.h"
#include "core/errors.h"

// A reply may be refused with either of the two caught exception types; anything else escapes and
// fails the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmere;
  std::optional<json::Json> body =
      json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!body) return 0;
  try {
    const catalog::SessionGrant grant = catalog::parseSessionReply(*body);
    if (grant.token.empty() && grant.expiresInSeconds <= 0) return 0;
  } catch (const catalog::SessionTypeError&) {
  } catch (const FormatError&) {
  }
  return 0;
}

// The seeds vary the types: a null token, 3600.0 instead of 3600, an array instead of an object,
// and an expiry too large for a signed 64-bit integer.
std::vector<std::string> fuzzSeeds() {
  return {R"({"token":"abc","expires_in":3600})", R"({"token":null,"expires_in":0})",
          R"({"token":"t","expires_in":3600.0,"extra":[1,2]})", R"([])",
          R"({"expires_in":18446744073709551615})"};
}
