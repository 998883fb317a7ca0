#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "cli/line_buffer.h"

namespace quillmere::cli {

namespace {

// Standard input is read only once poll() says it has bytes (or has ended), so a read never
// blocks. Its file flags stay as they are: the descriptor is shared with the shell that started
// this program, and a non-blocking terminal would outlive this run.
class PosixStandardInput final : public PolledLineInput {
 protected:
  bool poll(LineBuffer& buffer) override {
    while (true) {
      pollfd input{STDIN_FILENO, POLLIN, 0};
      const int ready = ::poll(&input, 1, 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (input.revents & POLLNVAL) != 0) return false;
      if (ready == 0) return true;
      char bytes[4096];
      const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
      if (n > 0) {
        buffer.add(bytes, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) return false;
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return true;
      return false;
    }
  }
};

}  // namespace

std::shared_ptr<LineInput> standardInput() {
  return std::make_shared<PosixStandardInput>();
}

}  // namespace quillmere::cli
