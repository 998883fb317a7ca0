#include "platform/file_preferences_store.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/errors.h"
#include "core/log/debug_log.h"
#include "platform/atomic_file.h"

namespace quillmere::platform {

namespace {

constexpr std::string_view kTag = "Preferences";

// Moves a file that cannot be used out of the way, so that nothing in it is lost.
void moveAside(const std::filesystem::path& file, const std::string& why) {
  const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  std::filesystem::path aside = file;
  aside += ".damaged-" + std::to_string(stamp);
  std::error_code error;
  std::filesystem::rename(file, aside, error);
  if (error) {
    log::write(kTag,
               why + "; it could not be moved aside (" + error.message() + ") and is ignored");
  } else {
    log::write(kTag, why + "; moved aside to " + aside.filename().string());
  }
}

}  // namespace

std::shared_ptr<FilePreferencesStore> FilePreferencesStore::open(
    const std::filesystem::path& file) {
  std::shared_ptr<FilePreferencesStore> store(new FilePreferencesStore(file));
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    if (error) moveAside(file, "Preferences file cannot be checked: " + error.message());
    return store;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    moveAside(file, "Preferences file cannot be read");
    return store;
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) {
    moveAside(file, "Preferences file cannot be read");
    return store;
  }
  std::optional<json::Json> parsed = json::parse(content.str());
  if (!parsed || !parsed->is_object()) {
    in.close();
    moveAside(file, "Preferences file is damaged");
    return store;
  }
  store->document_ = PreferencesDocument(std::move(*parsed));
  return store;
}

std::filesystem::path FilePreferencesStore::defaultFile() {
  return userApplicationFolder() / "preferences.json";
}

async::Future<void> FilePreferencesStore::change(const std::string& key,
                                                 std::optional<json::Json> value) {
  std::optional<json::Json> previous =
      value ? document_.set(key, std::move(*value)) : document_.erase(key);
  try {
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    writeFileAtomically(file_, document_.values().dump(2));
  } catch (const std::exception& e) {
    document_.restore(key, std::move(previous));
    log::write(kTag, std::string("Preferences could not be stored: ") + e.what());
    return async::Future<void>::failure(StateError("Preferences could not be stored"));
  }
  return async::Future<void>::done();
}

async::Future<void> FilePreferencesStore::setString(const std::string& key,
                                                    const std::string& value) {
  return change(key, json::Json(value));
}
async::Future<void> FilePreferencesStore::setBool(const std::string& key, bool value) {
  return change(key, json::Json(value));
}
async::Future<void> FilePreferencesStore::setInt(const std::string& key, std::int64_t value) {
  return change(key, json::Json(value));
}
async::Future<void> FilePreferencesStore::setStringList(const std::string& key,
                                                        const std::vector<std::string>& value) {
  return change(key, PreferencesDocument::fromList(value));
}
async::Future<void> FilePreferencesStore::remove(const std::string& key) {
  return change(key, std::nullopt);
}

PreferencesOpener defaultPreferencesOpener() {
  auto shared = std::make_shared<std::shared_ptr<PreferencesStore>>();
  return [shared]() {
    if (!*shared) {
      try {
        *shared = FilePreferencesStore::open(FilePreferencesStore::defaultFile());
      } catch (const std::exception& e) {
        return async::Future<std::shared_ptr<PreferencesStore>>::failure(
            StateError(std::string("Preferences cannot be opened: ") + e.what()));
      }
    }
    return async::Future<std::shared_ptr<PreferencesStore>>::value(*shared);
  };
}

}  // namespace quillmere::platform
