#include "platform/file_preferences_store.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "core/errors.h"
#include "core/log/debug_log.h"
#include "platform/atomic_file.h"

namespace quillmere::platform {

namespace {

constexpr std::string_view kTag = "Preferences";

// Moves a file that cannot be used out of the way, so that nothing in it is lost. False when it
// stays where it is.
bool moveAside(const std::filesystem::path& file, const std::string& why) {
  const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  std::filesystem::path aside = file;
  aside += ".damaged-" + std::to_string(stamp);
  std::error_code error;
  std::filesystem::rename(file, aside, error);
  if (error) {
    log::write(kTag,
               why + "; it could not be moved aside (" + error.message() +
                   "), so it is ignored and no change is stored until it is mended or removed");
    return false;
  }
  log::write(kTag, why + "; moved aside to " + aside.filename().string());
  return true;
}

// The document in `file`: empty when the file is missing or was moved aside; absent when it is
// unusable and still in place, so that writing would destroy it.
std::optional<PreferencesDocument> readDocument(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    if (error && !moveAside(file, "Preferences file cannot be checked: " + error.message())) {
      return std::nullopt;
    }
    return PreferencesDocument();
  }
  std::string content;
  {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream read;
    if (in) read << in.rdbuf();
    if (!in || in.bad()) {
      in.close();
      if (!moveAside(file, "Preferences file cannot be read")) return std::nullopt;
      return PreferencesDocument();
    }
    content = std::move(read).str();
  }
  std::optional<json::Json> parsed = json::parse(content);
  if (!parsed || !parsed->is_object()) {
    if (!moveAside(file, "Preferences file is damaged")) return std::nullopt;
    return PreferencesDocument();
  }
  return PreferencesDocument(std::move(*parsed));
}

// Removes what a writer killed between its temporary file and its rename left behind. Only called
// with the lock held, when no other writer is between the two.
void removeLeftoverTemporaries(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::directory_iterator entries(file.parent_path(), error);
  if (error) return;
  std::vector<std::filesystem::path> leftovers;
  for (const auto& entry : entries) {
    if (isTemporaryFileOf(file, entry.path())) leftovers.push_back(entry.path());
  }
  for (const auto& leftover : leftovers) {
    if (std::filesystem::remove(leftover, error)) {
      log::write(kTag, "Removed the temporary file " + leftover.filename().string() +
                           " of an unfinished write");
    }
  }
}

}  // namespace

std::shared_ptr<FilePreferencesStore> FilePreferencesStore::open(
    const std::filesystem::path& file) {
  std::shared_ptr<FilePreferencesStore> store(new FilePreferencesStore(file));
  std::optional<FileLock> lock;
  try {
    createPrivateFolders(file.parent_path());
    lock.emplace(store->lockFile());
    removeLeftoverTemporaries(file);
  } catch (const std::exception& e) {
    // Reading needs no lock (the file is only ever replaced whole); the changes will fail.
    log::write(kTag, std::string("Preferences lock cannot be taken: ") + e.what());
  }
  if (std::optional<PreferencesDocument> read = readDocument(file)) {
    store->document_ = std::move(*read);
  }
  return store;
}

std::filesystem::path FilePreferencesStore::defaultFile() {
  return userApplicationFolder() / "preferences.json";
}

std::filesystem::path FilePreferencesStore::lockFile() const {
  std::filesystem::path lock = file_;
  lock += ".lock";
  return lock;
}

async::Future<void> FilePreferencesStore::change(const std::string& key,
                                                 std::optional<json::Json> value) {
  try {
    createPrivateFolders(file_.parent_path());
    FileLock lock(lockFile());
    std::optional<PreferencesDocument> current = readDocument(file_);
    if (!current) throw std::runtime_error("the preferences file is damaged and still in place");
    if (value) {
      current->set(key, std::move(*value));
    } else {
      current->erase(key);
    }
    writeFileAtomically(file_, current->values().dump(2));
    document_ = std::move(*current);
  } catch (const std::exception& e) {
    log::write(kTag, std::string("Preferences could not be stored: ") + e.what());
    return async::Future<void>::failure(
        StateError(std::string("Preferences could not be stored: ") + e.what()));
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
