// In-memory PreferencesStore for tests: records every change in order, and can fail changes or hold
// them until the test releases them.
#pragma once

#include <deque>
#include <utility>

#include "core/errors.h"
#include "platform/preferences_document.h"
#include "platform/preferences_store.h"

namespace quillmere::platform {

class MemoryPreferencesStore final : public PreferencesStore {
 public:
  struct Change {
    std::string key;
    std::optional<json::Json> value;  // absent for a removal
  };

  // Sets a value without recording a change, as if it had been stored by an earlier run.
  void preset(const std::string& key, json::Json value) { document_.set(key, std::move(value)); }

  // Every later change fails with StateError and leaves the value as it was.
  void failChanges(bool fail) { fail_ = fail; }
  // Later changes take effect at once but complete only when released, oldest first.
  void holdChanges(bool hold) { hold_ = hold; }
  bool releaseOne() {
    if (held_.empty()) return false;
    auto completer = std::move(held_.front());
    held_.pop_front();
    completer.complete();
    return true;
  }
  std::size_t heldCount() const { return held_.size(); }

  const std::vector<Change>& changes() const { return changes_; }
  std::vector<std::string> changedKeys() const {
    std::vector<std::string> keys;
    for (const Change& c : changes_)
      keys.push_back(c.key);
    return keys;
  }
  void clearChanges() { changes_.clear(); }
  const json::Json& values() const { return document_.values(); }

  std::optional<std::string> getString(const std::string& key) const override {
    return document_.getString(key);
  }
  std::optional<bool> getBool(const std::string& key) const override {
    return document_.getBool(key);
  }
  std::optional<std::int64_t> getInt(const std::string& key) const override {
    return document_.getInt(key);
  }
  std::optional<std::vector<std::string>> getStringList(const std::string& key) const override {
    return document_.getStringList(key);
  }
  bool containsKey(const std::string& key) const override { return document_.contains(key); }

  async::Future<void> setString(const std::string& key, const std::string& value) override {
    return change(key, json::Json(value));
  }
  async::Future<void> setBool(const std::string& key, bool value) override {
    return change(key, json::Json(value));
  }
  async::Future<void> setInt(const std::string& key, std::int64_t value) override {
    return change(key, json::Json(value));
  }
  async::Future<void> setStringList(const std::string& key,
                                    const std::vector<std::string>& value) override {
    return change(key, PreferencesDocument::fromList(value));
  }
  async::Future<void> remove(const std::string& key) override { return change(key, std::nullopt); }
  // Records each change of the batch; fails or is held as one change.
  async::Future<void> commit(PreferencesBatch batch) override {
    if (fail_) return async::Future<void>::failure(StateError("Preferences could not be stored"));
    ++batches_;
    for (const PreferencesBatch::Change& c : batch.changes())
      changes_.push_back({c.key, c.value});
    document_.apply(batch);
    return settle();
  }
  // How many batches were committed.
  int batchCount() const { return batches_; }

 private:
  async::Future<void> change(const std::string& key, std::optional<json::Json> value) {
    if (fail_) return async::Future<void>::failure(StateError("Preferences could not be stored"));
    changes_.push_back({key, value});
    if (value) {
      document_.set(key, std::move(*value));
    } else {
      document_.erase(key);
    }
    return settle();
  }
  async::Future<void> settle() {
    if (!hold_) return async::Future<void>::done();
    async::Completer<void> completer;
    held_.push_back(completer);
    return completer.future();
  }

  PreferencesDocument document_;
  std::vector<Change> changes_;
  std::deque<async::Completer<void>> held_;
  bool fail_ = false;
  bool hold_ = false;
  int batches_ = 0;
};

}  // namespace quillmere::platform
