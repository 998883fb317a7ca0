// The preferences as one JSON object, shared by the file store and the in-memory store: typed reads
// with their kind checks, and changes that can be undone when they cannot be stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "platform/preferences_store.h"

namespace quillmere::platform {

class PreferencesDocument {
 public:
  PreferencesDocument() : values_(json::Json::object()) {}
  explicit PreferencesDocument(json::Json values) : values_(std::move(values)) {}

  std::optional<std::string> getString(const std::string& key) const;
  std::optional<bool> getBool(const std::string& key) const;
  std::optional<std::int64_t> getInt(const std::string& key) const;
  std::optional<std::vector<std::string>> getStringList(const std::string& key) const;
  bool contains(const std::string& key) const { return values_.contains(key); }

  // Sets or removes one key; gives the previous value (absent when the key was missing) for undo.
  std::optional<json::Json> set(const std::string& key, json::Json value);
  std::optional<json::Json> erase(const std::string& key);
  void restore(const std::string& key, std::optional<json::Json> previous);
  // Applies every change of `batch`, in order.
  void apply(const PreferencesBatch& batch);

  const json::Json& values() const { return values_; }

  static json::Json fromList(const std::vector<std::string>& list);

 private:
  const json::Json* find(const std::string& key) const;
  json::Json values_;
};

}  // namespace quillmere::platform
