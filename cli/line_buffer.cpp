/*
 * Collects bytes until a line is complete and completes one waiting future with it. A request is
 * answered from the buffer if possible; otherwise a periodic timer polls until a line or the end
 * arrives, then stops.
 */
#include "cli/line_buffer.h"

#include <chrono>

namespace quillmere::cli {

void LineBuffer::add(const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] == '\n') {
      // The carriage return may have come in an earlier call; "ab\r" followed by "\n" still gives
      // "ab".
      if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
      lines_.push_back(std::move(partial_));
      partial_.clear();
    } else {
      partial_.push_back(bytes[i]);
    }
  }
}

void LineBuffer::end() {
  ended_ = true;
}

std::optional<std::string> LineBuffer::take() {
  if (!lines_.empty()) {
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }
  if (ended_ && !partial_.empty()) {
    std::string line = std::move(partial_);
    partial_.clear();
    return line;
  }
  return std::nullopt;
}

async::Future<std::optional<std::string>> PolledLineInput::nextLine() {
  if (buffer_.hasLine()) return async::Future<std::optional<std::string>>::value(buffer_.take());
  if (buffer_.ended()) return async::Future<std::optional<std::string>>::value(std::nullopt);
  async::Completer<std::optional<std::string>> done;
  waiting_ = done;
  std::weak_ptr<PolledLineInput> weak = weak_from_this();
  timer_ = async::Timer::periodic(std::chrono::milliseconds(50), [weak] {
    if (auto self = weak.lock()) self->pump();
  });
  // Polling at once spares input already there the first 50 milliseconds.
  pump();
  return done.future();
}

void PolledLineInput::pump() {
  if (!waiting_) return;
  if (!buffer_.ended() && !poll(buffer_)) buffer_.end();
  if (!buffer_.hasLine() && !buffer_.ended()) return;
  timer_.cancel();
  // The waiting slot is emptied before completion, so code run by it can ask for the next line.
  auto done = std::move(*waiting_);
  waiting_.reset();
  done.complete(buffer_.take());
}

}  // namespace quillmere::cli
