#include "platform/preferences_document.h"

#include "core/errors.h"

namespace quillmere::platform {

namespace {
[[noreturn]] void wrongKind(const std::string& key) {
  throw FormatError("Preference " + key + " holds a value of another kind");
}
}  // namespace

// The pointer leads into values_, so it must not be kept across a change to the document.
const json::Json* PreferencesDocument::find(const std::string& key) const {
  auto found = values_.find(key);
  return found == values_.end() ? nullptr : &*found;
}

std::optional<std::string> PreferencesDocument::getString(const std::string& key) const {
  const json::Json* v = find(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) wrongKind(key);
  return v->get<std::string>();
}

std::optional<bool> PreferencesDocument::getBool(const std::string& key) const {
  const json::Json* v = find(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_boolean()) wrongKind(key);
  return v->get<bool>();
}

std::optional<std::int64_t> PreferencesDocument::getInt(const std::string& key) const {
  const json::Json* v = find(key);
  if (v == nullptr) return std::nullopt;
  if (!json::isInteger(*v)) wrongKind(key);
  return v->get<std::int64_t>();
}

std::optional<std::vector<std::string>> PreferencesDocument::getStringList(
    const std::string& key) const {
  const json::Json* v = find(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_array()) wrongKind(key);
  std::vector<std::string> list;
  list.reserve(v->size());
  for (const json::Json& item : *v) {
    // One item that is not a string fails the whole list; no partial list is returned.
    if (!item.is_string()) wrongKind(key);
    list.push_back(item.get<std::string>());
  }
  return list;
}

std::optional<json::Json> PreferencesDocument::set(const std::string& key, json::Json value) {
  std::optional<json::Json> previous;
  // Copied before the assignment below overwrites it.
  if (const json::Json* v = find(key)) previous = *v;
  values_[key] = std::move(value);
  return previous;
}

std::optional<json::Json> PreferencesDocument::erase(const std::string& key) {
  std::optional<json::Json> previous;
  if (const json::Json* v = find(key)) previous = *v;
  values_.erase(key);
  return previous;
}

// An empty optional means the key did not exist, so it is removed. A stored JSON null is a value
// and is put back as null.
void PreferencesDocument::restore(const std::string& key, std::optional<json::Json> previous) {
  if (previous) {
    values_[key] = std::move(*previous);
  } else {
    values_.erase(key);
  }
}

void PreferencesDocument::apply(const PreferencesBatch& batch) {
  for (const PreferencesBatch::Change& change : batch.changes()) {
    if (change.value) {
      set(change.key, *change.value);
    } else {
      erase(change.key);
    }
  }
}

json::Json PreferencesDocument::fromList(const std::vector<std::string>& list) {
  json::Json array = json::Json::array();
  for (const std::string& item : list)
    array.push_back(item);
  return array;
}

}  // namespace quillmere::platform
