// Where the service lives on Linux: its runtime folder (owned by the service's account, writable by
// nobody else) holds the socket that stands for the named pipe and the service's pid file.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace quillmere::platform {

struct PosixServiceLocation {
  std::filesystem::path runtimeDir = "/run/quillmerevpn";
  // The account the genuine service runs as: root. Tests and the demo pass their own in code.
  uid_t serviceUid = 0;

  std::filesystem::path pidFile() const { return runtimeDir / "service.pid"; }
};

}  // namespace quillmere::platform
