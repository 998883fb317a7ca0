// Port: the per-user key-value preferences store. Values are text, flags, integers and lists of
// text. Reads answer from memory; every change is written through and completes once it is stored,
// or fails (the store then keeps the value it had before the change). A batch stores several
// changes as one: all of them, in their order, or none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/json/json.h"

namespace quillmere::platform {

// Changes to store together, in the order they were added; a later change of a key wins.
class PreferencesBatch {
 public:
  struct Change {
    std::string key;
    std::optional<json::Json> value;  // absent for a removal
  };

  PreferencesBatch& setString(std::string key, const std::string& value) {
    return add(std::move(key), json::Json(value));
  }
  PreferencesBatch& setBool(std::string key, bool value) {
    return add(std::move(key), json::Json(value));
  }
  PreferencesBatch& setInt(std::string key, std::int64_t value) {
    return add(std::move(key), json::Json(value));
  }
  PreferencesBatch& setStringList(std::string key, const std::vector<std::string>& value) {
    json::Json list = json::Json::array();
    for (const std::string& item : value)
      list.push_back(item);
    return add(std::move(key), std::move(list));
  }
  PreferencesBatch& remove(std::string key) { return add(std::move(key), std::nullopt); }

  const std::vector<Change>& changes() const { return changes_; }
  bool empty() const { return changes_.empty(); }

 private:
  PreferencesBatch& add(std::string key, std::optional<json::Json> value) {
    changes_.push_back({std::move(key), std::move(value)});
    return *this;
  }
  std::vector<Change> changes_;
};

class PreferencesStore {
 public:
  virtual ~PreferencesStore() = default;

  // Absent when the key is missing; FormatError when the key holds a value of another kind.
  virtual std::optional<std::string> getString(const std::string& key) const = 0;
  virtual std::optional<bool> getBool(const std::string& key) const = 0;
  virtual std::optional<std::int64_t> getInt(const std::string& key) const = 0;
  virtual std::optional<std::vector<std::string>> getStringList(const std::string& key) const = 0;
  virtual bool containsKey(const std::string& key) const = 0;

  virtual async::Future<void> setString(const std::string& key, const std::string& value) = 0;
  virtual async::Future<void> setBool(const std::string& key, bool value) = 0;
  virtual async::Future<void> setInt(const std::string& key, std::int64_t value) = 0;
  virtual async::Future<void> setStringList(const std::string& key,
                                            const std::vector<std::string>& value) = 0;
  // Removing a missing key succeeds.
  virtual async::Future<void> remove(const std::string& key) = 0;
  // Stores every change of `batch` at once: the store then holds what the changes one after the
  // other would have left, or, on failure, what it held before.
  virtual async::Future<void> commit(PreferencesBatch batch) = 0;
};

// Opens the store; the same store for every call of one run.
using PreferencesOpener = std::function<async::Future<std::shared_ptr<PreferencesStore>>()>;

// An opener that always gives `store`.
inline PreferencesOpener openerOf(std::shared_ptr<PreferencesStore> store) {
  return [store = std::move(store)]() {
    return async::Future<std::shared_ptr<PreferencesStore>>::value(store);
  };
}

}  // namespace quillmere::platform
