// PreferencesStore over one JSON file in the per-user application folder, shared by the window
// program and the command-line client. Every change takes the lock file beside it
// ("<name>.lock"), reads the file again, applies its one key to what it read and rewrites the whole
// file atomically (temporary file, flush, rename), so the file always holds either the old or the
// new document and a change made by another process is never written back over. Reads answer from
// the document of the last open or change.
//
// A file that cannot be read or parsed is moved aside and the store starts empty; when it cannot
// be moved aside, it is never overwritten: every change fails until it is mended or removed.
// Temporary files left behind by a process that was killed while writing are removed on open.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/preferences_document.h"
#include "platform/preferences_store.h"

namespace quillmere::platform {

class FilePreferencesStore final : public PreferencesStore {
 public:
  // Reads `file` (a missing file is an empty store). Never throws for a damaged file.
  static std::shared_ptr<FilePreferencesStore> open(const std::filesystem::path& file);

  // The preferences file of this user: preferences.json in the application folder.
  static std::filesystem::path defaultFile();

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

  async::Future<void> setString(const std::string& key, const std::string& value) override;
  async::Future<void> setBool(const std::string& key, bool value) override;
  async::Future<void> setInt(const std::string& key, std::int64_t value) override;
  async::Future<void> setStringList(const std::string& key,
                                    const std::vector<std::string>& value) override;
  async::Future<void> remove(const std::string& key) override;

  const std::filesystem::path& file() const { return file_; }

 private:
  explicit FilePreferencesStore(std::filesystem::path file) : file_(std::move(file)) {}
  async::Future<void> change(const std::string& key, std::optional<json::Json> value);
  std::filesystem::path lockFile() const;

  std::filesystem::path file_;
  PreferencesDocument document_;
};

// An opener that opens the default file once and gives the same store to every caller.
PreferencesOpener defaultPreferencesOpener();

}  // namespace quillmere::platform
