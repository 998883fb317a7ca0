// Port: the per-user key-value preferences store. Values are text, flags, integers and lists of
// text. Reads answer from memory; every change is written through and completes once it is stored,
// or fails (the store then keeps the value it had before the change).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"

namespace quillmere::platform {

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
