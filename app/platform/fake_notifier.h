// In-memory Notifier for tests: records every notification.
#pragma once

#include <vector>

#include "platform/notifier.h"

namespace quillmere::platform {

// Keeps each notification's title and text in call order and hands out a read-only view, so a test
// can check what the user would have seen.
class FakeNotifier final : public Notifier {
 public:
  struct Shown {
    std::string title;
    std::string text;
  };
  void notify(const std::string& title, const std::string& text) override {
    shown_.push_back({title, text});
  }
  const std::vector<Shown>& shown() const { return shown_; }

 private:
  std::vector<Shown> shown_;
};

}  // namespace quillmere::platform
