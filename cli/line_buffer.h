// Splits bytes read from standard input into lines and hands them to whoever waits.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "cli/cli.h"
#include "core/async/timer.h"

namespace quillmere::cli {

class LineBuffer {
 public:
  void add(const char* bytes, std::size_t count);
  void end();
  bool ended() const { return ended_; }
  // A complete line, the last unterminated one once the input ended, or none.
  std::optional<std::string> take();
  bool hasLine() const { return !lines_.empty() || (ended_ && !partial_.empty()); }

 private:
  std::string partial_;
  std::deque<std::string> lines_;
  bool ended_ = false;
};

// A LineInput over a non-blocking `read` polled every 50 milliseconds from the event loop.
class PolledLineInput : public LineInput, public std::enable_shared_from_this<PolledLineInput> {
 public:
  async::Future<std::optional<std::string>> nextLine() override;

 protected:
  // Reads what is there without blocking; false at the end of the input or on a failure.
  virtual bool poll(LineBuffer& buffer) = 0;

 private:
  void pump();
  LineBuffer buffer_;
  std::optional<async::Completer<std::optional<std::string>>> waiting_;
  async::Timer timer_;
};

}  // namespace quillmere::cli
