#include "core/log/debug_log.h"

#include <cstdio>

#include "core/text/text.h"

namespace quillmere::log {

namespace {
Sink* installed = nullptr;
}

void write(std::string_view tag, std::string_view message) {
  std::string text;
  text.reserve(tag.size() + message.size() + 3);
  text.append("[").append(tag).append("] ").append(message);
  if (installed != nullptr) {
    installed->line(text);
    return;
  }
  // Standard error is often a terminal, and the lines quote what the service and the API sent.
  text = text::escapeForTerminal(text);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
}

Sink* setSink(Sink* sink) {
  Sink* previous = installed;
  installed = sink;
  return previous;
}

CapturingSink::CapturingSink() : previous_(setSink(this)) {}

CapturingSink::~CapturingSink() {
  setSink(previous_);
}

bool CapturingSink::contains(std::string_view fragment) const {
  for (const auto& line : lines_) {
    if (line.find(fragment) != std::string::npos) return true;
  }
  return false;
}

}  // namespace quillmere::log
