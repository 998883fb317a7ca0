// The debug log: diagnostics for developers, never shown to the user. Every line starts with the
// component's tag in square brackets ("[Pipe] opened"); there are no levels.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmere::log {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void line(const std::string& text) = 0;
};

// Writes "[tag] message" to the installed sink (standard error when none is installed).
void write(std::string_view tag, std::string_view message);

// Installs `sink` (null restores standard error) and returns the previous one.
Sink* setSink(Sink* sink);

// Collects the lines written while it exists; for tests.
class CapturingSink final : public Sink {
 public:
  CapturingSink();
  ~CapturingSink() override;
  CapturingSink(const CapturingSink&) = delete;
  CapturingSink& operator=(const CapturingSink&) = delete;

  void line(const std::string& text) override { lines_.push_back(text); }
  const std::vector<std::string>& lines() const { return lines_; }
  bool contains(std::string_view fragment) const;
  void clear() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
  Sink* previous_;
};

}  // namespace quillmere::log
