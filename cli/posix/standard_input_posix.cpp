#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/line_buffer.h"

namespace quillmere::cli {

namespace {

class PosixStandardInput final : public PolledLineInput {
 public:
  PosixStandardInput() {
    const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
    if (flags >= 0) ::fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK);
  }

 protected:
  bool poll(LineBuffer& buffer) override {
    char bytes[4096];
    while (true) {
      const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
      if (n > 0) {
        buffer.add(bytes, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) return false;
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
  }
};

}  // namespace

std::shared_ptr<LineInput> standardInput() {
  return std::make_shared<PosixStandardInput>();
}

}  // namespace quillmere::cli
