// A key and a self-signed certificate for 127.0.0.1, localhost and any further host names given,
// made fresh at every start.
#pragma once

#include <string>
#include <vector>

namespace quillmere::tools {

struct PemPair {
  std::string certificate;
  std::string privateKey;
};

// Throws std::runtime_error when OpenSSL cannot make them, or when a name is not a plain DNS name
// (letters, digits, dots and dashes).
PemPair makeSelfSignedCertificate(const std::vector<std::string>& hostNames = {});

}  // namespace quillmere::tools
