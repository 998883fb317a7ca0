// One immutable record at a time, replaced as a whole; listeners hear of every new record, even one
// equal to the last.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace quillmere::catalog {

template <class S>
class PublishedState {
 public:
  explicit PublishedState(S initial = S{}) : state_(std::move(initial)) {}

  const S& state() const { return state_; }
  void publish(S next) {
    state_ = std::move(next);
    ++version_;
    auto listeners = listeners_;
    for (auto& [id, listener] : listeners)
      listener(state_);
  }
  std::uint64_t listen(std::function<void(const S&)> listener) {
    listeners_.emplace(nextId_, std::move(listener));
    return nextId_++;
  }
  void unlisten(std::uint64_t id) { listeners_.erase(id); }
  // How many records have been published; for tests.
  std::uint64_t version() const { return version_; }

 private:
  S state_;
  std::map<std::uint64_t, std::function<void(const S&)>> listeners_;
  std::uint64_t nextId_ = 1;
  std::uint64_t version_ = 0;
};

}  // namespace quillmere::catalog
