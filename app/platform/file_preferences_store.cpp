#include "platform/file_preferences_store.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/log/debug_log.h"
#include "platform/atomic_file.h"

namespace quillmere::platform {

namespace {

constexpr std::string_view kTag = "Preferences";

// Debug lines of a change, written by the thread of the event loop (the log is not shared
// between threads).
using Notes = std::vector<std::string>;

void writeNotes(const Notes& notes) {
  for (const std::string& note : notes)
    log::write(kTag, note);
}

// Moves a file that cannot be used out of the way, so that nothing in it is lost. False when it
// stays where it is.
bool moveAside(const std::filesystem::path& file, const std::string& why, Notes& notes) {
  const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  std::filesystem::path aside = file;
  aside += ".damaged-" + std::to_string(stamp);
  std::error_code error;
  std::filesystem::rename(file, aside, error);
  if (error) {
    notes.push_back(why + "; it could not be moved aside (" + error.message() +
                    "), so it is ignored and no change is stored until it is mended or removed");
    return false;
  }
  notes.push_back(why + "; moved aside to " + aside.filename().string());
  return true;
}

// The document in `file`: empty when the file is missing or was moved aside; absent when it is
// unusable and still in place, so that writing would destroy it.
std::optional<PreferencesDocument> readDocument(const std::filesystem::path& file, Notes& notes) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    if (error &&
        !moveAside(file, "Preferences file cannot be checked: " + error.message(), notes)) {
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
      if (!moveAside(file, "Preferences file cannot be read", notes)) return std::nullopt;
      return PreferencesDocument();
    }
    content = std::move(read).str();
  }
  std::optional<json::Json> parsed = json::parse(content);
  if (!parsed || !parsed->is_object()) {
    if (!moveAside(file, "Preferences file is damaged", notes)) return std::nullopt;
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
  // Collected first and removed afterwards, because it is unspecified whether a running directory
  // iteration notices changes to the folder.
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

// One change of the file: under the lock, the file is read again, every change of `batch` is
// applied to what was read, and the whole document replaces the file. Gives that document; throws
// std::runtime_error when it cannot be stored (the file then holds what it held).
PreferencesDocument writeBatch(const PreferencesFileOps& ops, const std::filesystem::path& file,
                               const std::filesystem::path& lockFile, const PreferencesBatch& batch,
                               Notes& notes) {
  createPrivateFolders(file.parent_path());
  const std::unique_ptr<FileLock> lock = ops.lock(lockFile);
  std::optional<PreferencesDocument> current = readDocument(file, notes);
  if (!current) throw std::runtime_error("the preferences file is damaged and still in place");
  current->apply(batch);
  ops.replace(file, current->values().dump(2));
  return std::move(*current);
}

}  // namespace

// The outcome of one background change, handed from the writer thread to the event loop.
struct BackgroundChange {
  std::atomic<bool> finished{false};
  std::optional<PreferencesDocument> document;  // stored
  std::string failure;                          // else why not
  std::vector<std::string> notes;
  // Loop thread only: the change given before this one, until that one has settled, and whether
  // this one has. Changes settle in the order they were given, so the store's document only ever
  // moves forward and a caller never sees a later change done before an earlier one.
  std::shared_ptr<BackgroundChange> previous;
  bool settled = false;

  bool readyToSettle() const {
    return finished.load(std::memory_order_acquire) && (previous == nullptr || previous->settled);
  }
};

// Looks for the outcome every millisecond until the writer has finished it and every earlier
// change has settled, then settles `done` on the loop.
void FilePreferencesStore::awaitOnLoop(std::shared_ptr<BackgroundChange> outcome,
                                       async::Completer<void> done,
                                       std::weak_ptr<FilePreferencesStore> weak) {
  const auto delay =
      outcome->readyToSettle() ? std::chrono::milliseconds(0) : std::chrono::milliseconds(1);
  async::EventLoop::current().schedule(delay, [outcome, done, weak] {
    if (!outcome->readyToSettle()) {
      awaitOnLoop(outcome, done, weak);
      return;
    }
    outcome->settled = true;
    outcome->previous.reset();
    writeNotes(outcome->notes);
    if (!outcome->document) {
      log::write(kTag, "Preferences could not be stored: " + outcome->failure);
      done.completeError(StateError("Preferences could not be stored: " + outcome->failure));
      return;
    }
    if (auto self = weak.lock()) self->document_ = std::move(*outcome->document);
    done.complete();
  });
}

// The writer thread of a store: runs its changes one after the other, in the order given. It
// ends once the changes given before its destruction are written.
class PreferencesWriter {
 public:
  PreferencesWriter() = default;
  PreferencesWriter(const PreferencesWriter&) = delete;
  PreferencesWriter& operator=(const PreferencesWriter&) = delete;
  ~PreferencesWriter() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  void run(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      jobs_.push_back(std::move(job));
      if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    }
    wake_.notify_one();
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      wake_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and everything written
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      hold.unlock();
      job();
      hold.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

PreferencesFileOps PreferencesFileOps::system() {
  return {
      [](const std::filesystem::path& lockFile) { return std::make_unique<FileLock>(lockFile); },
      [](const std::filesystem::path& target, std::string_view bytes) {
        writeFileAtomically(target, bytes);
      },
  };
}

FilePreferencesStore::FilePreferencesStore(std::filesystem::path file, PreferencesFileOps ops)
    : file_(std::move(file)), ops_(std::move(ops)) {
  const PreferencesFileOps system = PreferencesFileOps::system();
  if (!ops_.lock) ops_.lock = system.lock;
  if (!ops_.replace) ops_.replace = system.replace;
}

FilePreferencesStore::~FilePreferencesStore() = default;

std::shared_ptr<FilePreferencesStore> FilePreferencesStore::open(
    const std::filesystem::path& file) {
  return open(file, Options{});
}

std::shared_ptr<FilePreferencesStore> FilePreferencesStore::open(const std::filesystem::path& file,
                                                                 Options options) {
  std::shared_ptr<FilePreferencesStore> store(
      new FilePreferencesStore(file, std::move(options.ops)));
  if (options.background) store->writer_ = std::make_unique<PreferencesWriter>();
  Notes notes;
  std::unique_ptr<FileLock> lock;
  try {
    createPrivateFolders(file.parent_path());
    lock = store->ops_.lock(store->lockFile());
    removeLeftoverTemporaries(file);
  } catch (const std::exception& e) {
    // Reading needs no lock (the file is only ever replaced whole); the changes will fail.
    notes.push_back(std::string("Preferences lock cannot be taken: ") + e.what());
  }
  if (std::optional<PreferencesDocument> read = readDocument(file, notes)) {
    store->document_ = std::move(*read);
  }
  writeNotes(notes);
  return store;
}

std::filesystem::path FilePreferencesStore::defaultFile() {
  return userApplicationFolder() / "preferences.json";
}

std::filesystem::path FilePreferencesStore::lockFile() const {
  std::filesystem::path lock = file_;
  // Appends to the file name itself, giving "preferences.json.lock"; the / operator would have
  // made a path below the file.
  lock += ".lock";
  return lock;
}

async::Future<void> FilePreferencesStore::commit(PreferencesBatch batch) {
  if (!writer_) {
    Notes notes;
    try {
      PreferencesDocument stored = writeBatch(ops_, file_, lockFile(), batch, notes);
      writeNotes(notes);
      document_ = std::move(stored);
    } catch (const std::exception& e) {
      writeNotes(notes);
      log::write(kTag, std::string("Preferences could not be stored: ") + e.what());
      return async::Future<void>::failure(
          StateError(std::string("Preferences could not be stored: ") + e.what()));
    }
    return async::Future<void>::done();
  }

  // The writer thread gets copies of what it needs and touches nothing of the store; the loop
  // looks for the outcome every millisecond while the change runs.
  auto outcome = std::make_shared<BackgroundChange>();
  if (lastChange_ && !lastChange_->settled) outcome->previous = lastChange_;
  lastChange_ = outcome;
  writer_->run([outcome, ops = ops_, file = file_, lock = lockFile(), batch = std::move(batch)] {
    try {
      outcome->document = writeBatch(ops, file, lock, batch, outcome->notes);
    } catch (const std::exception& e) {
      outcome->failure = e.what();
    }
    outcome->finished.store(true, std::memory_order_release);
  });
  async::Completer<void> done;
  awaitOnLoop(outcome, done, weak_from_this());
  return done.future();
}

async::Future<void> FilePreferencesStore::setString(const std::string& key,
                                                    const std::string& value) {
  return commit(std::move(PreferencesBatch().setString(key, value)));
}
async::Future<void> FilePreferencesStore::setBool(const std::string& key, bool value) {
  return commit(std::move(PreferencesBatch().setBool(key, value)));
}
async::Future<void> FilePreferencesStore::setInt(const std::string& key, std::int64_t value) {
  return commit(std::move(PreferencesBatch().setInt(key, value)));
}
async::Future<void> FilePreferencesStore::setStringList(const std::string& key,
                                                        const std::vector<std::string>& value) {
  return commit(std::move(PreferencesBatch().setStringList(key, value)));
}
async::Future<void> FilePreferencesStore::remove(const std::string& key) {
  return commit(std::move(PreferencesBatch().remove(key)));
}

PreferencesOpener defaultPreferencesOpener(bool background) {
  auto shared = std::make_shared<std::shared_ptr<PreferencesStore>>();
  return [shared, background]() {
    if (!*shared) {
      try {
        *shared = FilePreferencesStore::open(FilePreferencesStore::defaultFile(),
                                             {.background = background, .ops = {}});
      } catch (const std::exception& e) {
        return async::Future<std::shared_ptr<PreferencesStore>>::failure(
            StateError(std::string("Preferences cannot be opened: ") + e.what()));
      }
    }
    return async::Future<std::shared_ptr<PreferencesStore>>::value(*shared);
  };
}

}  // namespace quillmere::platform
