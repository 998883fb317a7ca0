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
//
// A batch is one such change for all its keys: one lock, one read, one write. A store opened to
// write in the background makes every change on a writer thread of its own, in the order they
// were asked for; the caller's future completes on its event loop, and reads answer from the
// document the last completed change left.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/preferences_document.h"
#include "platform/preferences_store.h"

namespace quillmere::platform {

// The file operations of a change, one call each; tests wrap them to count or fail them.
struct PreferencesFileOps {
  std::function<std::unique_ptr<FileLock>(const std::filesystem::path& lockFile)> lock;
  std::function<void(const std::filesystem::path& target, std::string_view bytes)> replace;

  // FileLock and writeFileAtomically.
  static PreferencesFileOps system();
};

class PreferencesWriter;
struct BackgroundChange;

class FilePreferencesStore final : public PreferencesStore,
                                   public std::enable_shared_from_this<FilePreferencesStore> {
 public:
  struct Options {
    // Changes are written on a writer thread instead of the caller's.
    bool background = false;
    // Empty: PreferencesFileOps::system().
    PreferencesFileOps ops;
  };

  // Reads `file` (a missing file is an empty store). Never throws for a damaged file.
  static std::shared_ptr<FilePreferencesStore> open(const std::filesystem::path& file);
  static std::shared_ptr<FilePreferencesStore> open(const std::filesystem::path& file,
                                                    Options options);
  ~FilePreferencesStore() override;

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
  async::Future<void> commit(PreferencesBatch batch) override;

  const std::filesystem::path& file() const { return file_; }

 private:
  FilePreferencesStore(std::filesystem::path file, PreferencesFileOps ops);
  std::filesystem::path lockFile() const;
  static void awaitOnLoop(std::shared_ptr<BackgroundChange> outcome, async::Completer<void> done,
                          std::weak_ptr<FilePreferencesStore> weak);

  std::filesystem::path file_;
  PreferencesFileOps ops_;
  PreferencesDocument document_;
  std::unique_ptr<PreferencesWriter> writer_;     // with background writing
  std::shared_ptr<BackgroundChange> lastChange_;  // the latest background change given
};

// An opener that opens the default file once and gives the same store to every caller; with
// `background`, its changes are written on a writer thread.
PreferencesOpener defaultPreferencesOpener(bool background = false);

}  // namespace quillmere::platform
