// A key and a self-signed certificate for 127.0.0.1 and localhost, made fresh at every start.
#pragma once

#include <string>

namespace quillmere::tools {

struct PemPair {
  std::string certificate;
  std::string privateKey;
};

// Throws std::runtime_error when OpenSSL cannot make them.
PemPair makeSelfSignedCertificate();

}  // namespace quillmere::tools
