#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/async/virtual_event_loop.h"
#include "core/errors.h"
#include "core/log/debug_log.h"
#include "platform/file_preferences_store.h"
#include "platform/preferences_peek.h"

namespace quillmere::platform {
namespace {

namespace fs = std::filesystem;

// Reading in binary keeps every byte, so damaged content can be compared exactly with what was
// written.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The file sits one level below the cleared folder, in app, which does not exist at the start. A
// test that opens a store without creating app therefore also relies on the store making the
// parent folder.
struct FileStoreTest : ::testing::Test {
  async::VirtualEventLoop loop;
  fs::path folder;
  fs::path file;
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("qm-prefs-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    file = folder / "app" / "preferences.json";
  }
  void TearDown() override { fs::remove_all(folder); }

  // The end of the name varies with the time of the move, so only the prefix is matched. Anything
  // with that prefix is returned, folders included.
  std::vector<fs::path> asideFiles() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(file.parent_path())) {
      if (e.path().filename().string().starts_with("preferences.json.damaged-"))
        out.push_back(e.path());
    }
    return out;
  }
};

TEST_F(FileStoreTest, ValuesSurviveAReopen) {
  {
    auto store = FilePreferencesStore::open(file);
    EXPECT_FALSE(store->containsKey("themeMode"));
    EXPECT_FALSE(store->setInt("themeMode", 2).hasError());
    EXPECT_FALSE(store->setBool("killSwitch", true).hasError());
    EXPECT_FALSE(store->setString("guest_vpn_installation_id", "ab").hasError());
    EXPECT_FALSE(store->setStringList("favouriteServers_guest", {"7", "3"}).hasError());
    EXPECT_FALSE(store->setBool("isDarkMode", false).hasError());
    EXPECT_FALSE(store->remove("isDarkMode").hasError());
    // Removing a key that was never stored is a success, not an error.
    EXPECT_FALSE(store->remove("neverThere").hasError());
  }
  auto store = FilePreferencesStore::open(file);
  EXPECT_EQ(store->getInt("themeMode"), 2);
  EXPECT_EQ(store->getBool("killSwitch"), true);
  EXPECT_EQ(store->getString("guest_vpn_installation_id"), "ab");
  EXPECT_EQ(store->getStringList("favouriteServers_guest"), (std::vector<std::string>{"7", "3"}));
  EXPECT_FALSE(store->containsKey("isDarkMode"));
  // Reading a value as another kind throws, so a caller can tell a wrong kind from a missing key.
  // The integer 2 is not turned into a bool, nor true into an integer.
  EXPECT_THROW(store->getBool("themeMode"), FormatError);
  EXPECT_THROW(store->getInt("killSwitch"), FormatError);
  EXPECT_THROW(store->getStringList("guest_vpn_installation_id"), FormatError);
  // No temporary file is left behind: the folder holds the file and its lock file.
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    entries.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before the comparison.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"preferences.json", "preferences.json.lock"}));
}

TEST_F(FileStoreTest, DamagedFilesAreMovedAsideNotLost) {
  // An object cut short, valid JSON that is not an object, and bytes that are not JSON at all
  // count as damaged alike.
  for (const std::string damaged : {"{\"themeMode\": 2,", "[1, 2]", "\xff\xfe"}) {
    SCOPED_TRACE(damaged);
    // Starting each case from an empty folder is what makes exactly one moved file the right count
    // below.
    fs::remove_all(folder);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << damaged;
    log::CapturingSink lines;
    auto store = FilePreferencesStore::open(file);
    EXPECT_FALSE(store->containsKey("themeMode"));
    EXPECT_TRUE(lines.contains("[Preferences] Preferences file is damaged; moved aside"));
    const auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(slurp(aside[0]), damaged);
    // After the move the store is empty but usable, and the next change writes a new file under
    // the old name.
    EXPECT_FALSE(store->setInt("themeMode", 1).hasError());
    EXPECT_EQ(FilePreferencesStore::open(file)->getInt("themeMode"), 1);
  }
}

TEST_F(FileStoreTest, AFailedWriteReachesTheCallerAndChangesNothing) {
  auto store = FilePreferencesStore::open(file);
  ASSERT_FALSE(store->setBool("killSwitch", false).hasError());
  const std::string before = slurp(file);
  // A folder where the temporary file would go makes the write fail.
  fs::create_directories(file.string() + ".tmp-" + std::to_string(::getpid()));
  log::CapturingSink lines;
  auto failed = store->setBool("killSwitch", true);
  EXPECT_TRUE(failed.hasError());
  // The failed change must not show in memory either: the store still answers false, in step with
  // the unchanged file.
  EXPECT_EQ(store->getBool("killSwitch"), false);
  EXPECT_EQ(slurp(file), before);
  EXPECT_TRUE(lines.contains("[Preferences] Preferences could not be stored"));

  // A parent that is a file: the store opens empty and every write fails.
  fs::create_directories(folder);
  std::ofstream(folder / "blocker") << "x";
  auto blocked = FilePreferencesStore::open(folder / "blocker" / "preferences.json");
  EXPECT_TRUE(blocked->setString("k", "v").hasError());
  EXPECT_FALSE(blocked->containsKey("k"));
}

// Both stores open before the file exists, so neither starts with the other's keys in memory. Each
// write must merge with the file on disk; otherwise the client's first change would erase
// killSwitch.
TEST_F(FileStoreTest, EachChangeKeepsWhatAnotherWriterStored) {
  // The window program and the command-line client hold the same file open.
  auto window = FilePreferencesStore::open(file);
  auto client = FilePreferencesStore::open(file);
  ASSERT_FALSE(window->setBool("killSwitch", true).hasError());
  ASSERT_FALSE(client->setString("lastServerId", "7").hasError());
  ASSERT_FALSE(client->setStringList("recentServers", {"7", "3"}).hasError());
  ASSERT_FALSE(window->setInt("themeMode", 1).hasError());
  // This removal changes no value but makes the client read the file again. Its previous change
  // came before the window stored themeMode, so without this step the client would not yet know
  // that key.
  ASSERT_FALSE(client->remove("neverThere").hasError());

  // A change reads the file again, so each side then sees the other's keys.
  EXPECT_EQ(window->getString("lastServerId"), "7");
  EXPECT_EQ(client->getBool("killSwitch"), true);
  EXPECT_EQ(client->getInt("themeMode"), 1);
  auto reopened = FilePreferencesStore::open(file);
  EXPECT_EQ(reopened->getBool("killSwitch"), true);
  EXPECT_EQ(reopened->getInt("themeMode"), 1);
  EXPECT_EQ(reopened->getString("lastServerId"), "7");
  EXPECT_EQ(reopened->getStringList("recentServers"), (std::vector<std::string>{"7", "3"}));
}

// The store's file operations, counted and (on request) failed, with the thread each ran on.
struct CountedOps {
  int locks = 0;
  int replaces = 0;
  bool failReplace = false;
  std::vector<std::thread::id> threads;

  PreferencesFileOps ops() {
    const PreferencesFileOps system = PreferencesFileOps::system();
    return {[this, system](const fs::path& lockFile) {
              ++locks;
              threads.push_back(std::this_thread::get_id());
              return system.lock(lockFile);
            },
            [this, system](const fs::path& target, std::string_view bytes) {
              ++replaces;
              if (failReplace) throw std::runtime_error("disk full");
              system.replace(target, bytes);
            }};
  }
};

PreferencesBatch everyKey(bool killSwitch) {
  PreferencesBatch batch;
  batch.setInt("themeMode", 1).remove("isDarkMode").setBool("killSwitch", killSwitch);
  for (const char* key :
       {"splitTunnel", "blockTrackers", "dnsLeakProtection", "multiHop", "obfuscation", "lanAccess",
        "autoConnect", "disconnectAlerts", "launchAtStartup", "minimizeToTray"}) {
    batch.setBool(key, false);
  }
  batch.setInt("protocol", 0).setInt("idleTimeoutMinutes", 30);
  return batch;
}

TEST_F(FileStoreTest, ABatchIsOneLockAndOneRenameAndKeepsWhatAnotherWriterStored) {
  CountedOps counted;
  auto store = FilePreferencesStore::open(file, {.background = false, .ops = counted.ops()});
  auto client = FilePreferencesStore::open(file);
  ASSERT_FALSE(client->setString("lastServerId", "7").hasError());
  ASSERT_FALSE(client->setBool("isDarkMode", false).hasError());
  counted.locks = 0;  // the open's own lock

  ASSERT_FALSE(store->commit(everyKey(true)).hasError());
  EXPECT_EQ(counted.locks, 1);
  EXPECT_EQ(counted.replaces, 1);
  auto reopened = FilePreferencesStore::open(file);
  EXPECT_EQ(reopened->getString("lastServerId"), "7");
  EXPECT_FALSE(reopened->containsKey("isDarkMode"));
  EXPECT_EQ(reopened->getBool("killSwitch"), true);
  EXPECT_EQ(reopened->getInt("idleTimeoutMinutes"), 30);
  EXPECT_EQ(store->getString("lastServerId"), "7");

  // A batch that cannot be stored changes nothing, in the file or in memory.
  const std::string before = slurp(file);
  counted.failReplace = true;
  EXPECT_TRUE(store->commit(everyKey(false)).hasError());
  EXPECT_EQ(slurp(file), before);
  EXPECT_EQ(store->getBool("killSwitch"), true);
}

// The writer may finish several changes between two looks of the loop. Here it finishes all three
// after the first change's look and before the others' in the same turn: the changes still settle
// in the order given, and what the store answers never goes back to an older change.
TEST_F(FileStoreTest, BackgroundChangesSettleInTheOrderGivenWhateverTheWriterFinishesInOneTurn) {
  std::mutex gate;
  std::unique_lock<std::mutex> held(gate);
  std::atomic<int> written{0};
  const PreferencesFileOps system = PreferencesFileOps::system();
  PreferencesFileOps ops{system.lock, [&](const fs::path& target, std::string_view bytes) {
                           std::lock_guard<std::mutex> pass(gate);
                           system.replace(target, bytes);
                           ++written;
                         }};
  auto store = FilePreferencesStore::open(file, {.background = true, .ops = ops});
  auto first = store->setBool("killSwitch", true);
  // Runs in the first millisecond's turn after the first change's look (which finds it still
  // held) and before the second and third changes' first looks.
  async::EventLoop::current().schedule(std::chrono::milliseconds(1), [&] {
    held.unlock();
    while (written.load() < 3)
      std::this_thread::yield();
  });
  auto second = store->setBool("killSwitch", false);
  auto third = store->setString("lastServerId", "9");

  // The third change may still be between its write and its end when the writer's count says 3:
  // the turns leave the writer the time to finish it.
  for (int turn = 0; turn < 100000 && !third.isCompleted(); ++turn) {
    std::this_thread::yield();
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(first.isCompleted() || !second.isCompleted()) << "turn " << turn;
    EXPECT_TRUE(second.isCompleted() || !third.isCompleted()) << "turn " << turn;
    if (first.isCompleted() && !second.isCompleted()) {
      EXPECT_EQ(store->getBool("killSwitch"), true) << "turn " << turn;
    }
  }
  if (held.owns_lock()) held.unlock();  // never leave the writer waiting at the end
  ASSERT_TRUE(third.isCompleted());
  EXPECT_EQ(store->getBool("killSwitch"), false) << "the latest change is what the store answers";
  EXPECT_EQ(store->getString("lastServerId"), "9");
}

TEST_F(FileStoreTest, BackgroundChangesRunOnTheWriterInOrderAndCompleteOnTheLoop) {
  CountedOps counted;
  auto store = FilePreferencesStore::open(file, {.background = true, .ops = counted.ops()});
  counted.locks = 0;
  counted.threads.clear();
  auto first = store->commit(everyKey(true));
  auto second = store->setBool("killSwitch", false);
  auto third = store->setString("lastServerId", "9");
  EXPECT_FALSE(first.isCompleted()) << "the caller's thread does not wait for the write";
  EXPECT_FALSE(store->containsKey("killSwitch")) << "reads answer from the last completed change";
  for (int turn = 0; turn < 100000 && !third.isCompleted(); ++turn) {
    std::this_thread::yield();
    loop.advance(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(third.isCompleted());
  EXPECT_TRUE(first.isCompleted() && second.isCompleted());
  EXPECT_FALSE(first.hasError() || second.hasError() || third.hasError());
  EXPECT_EQ(counted.locks, 3);
  EXPECT_EQ(counted.replaces, 3);
  for (const std::thread::id& id : counted.threads)
    EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_EQ(store->getBool("killSwitch"), false);
  EXPECT_EQ(store->getString("lastServerId"), "9");
  EXPECT_EQ(FilePreferencesStore::open(file)->getBool("killSwitch"), false);

  // A failure reaches the caller on the loop, and what the store holds stays.
  counted.failReplace = true;
  log::CapturingSink lines;
  auto failed = store->setBool("killSwitch", true);
  for (int turn = 0; turn < 100000 && !failed.isCompleted(); ++turn) {
    std::this_thread::yield();
    loop.advance(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(failed.isCompleted());
  EXPECT_TRUE(failed.hasError());
  EXPECT_EQ(store->getBool("killSwitch"), false);
  EXPECT_TRUE(lines.contains("[Preferences] Preferences could not be stored: disk full"));
}

TEST_F(FileStoreTest, TemporaryFilesOfAnUnfinishedWriteAreRemovedOnOpen) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << R"({"killSwitch": true})";
  // Only a suffix made of digits marks a temporary file of the store. The cut-off .tmp-4242 goes,
  // .tmp-notes stays, and the complete preferences file is read as usual.
  std::ofstream(file.string() + ".tmp-4242", std::ios::binary) << R"({"killSwi)";
  std::ofstream(file.string() + ".tmp-notes", std::ios::binary) << "not ours";
  log::CapturingSink lines;
  auto store = FilePreferencesStore::open(file);
  EXPECT_EQ(store->getBool("killSwitch"), true);
  EXPECT_FALSE(fs::exists(file.string() + ".tmp-4242"));
  EXPECT_TRUE(fs::exists(file.string() + ".tmp-notes"));
  EXPECT_TRUE(lines.contains("[Preferences] Removed the temporary file preferences.json.tmp-4242"));
}

TEST_F(FileStoreTest, ADamagedFileThatCannotBeMovedAsideIsNeverOverwritten) {
  fs::create_directories(file.parent_path());
  // The closing brace is missing, so the text does not parse, yet it still holds choices that
  // could be recovered by hand.
  const std::string damaged = R"({"killSwitch": true, "lastServerId": "7")";
  std::ofstream(file, std::ios::binary) << damaged;
  // Every name it could be moved aside to in the next minutes is a folder that is not empty.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // The stamp is the time in seconds when the file is moved. Blocking 123 names, from 2 seconds
  // before now to 120 after, covers the clock moving on while the test runs.
  for (auto stamp = now - 2; stamp <= now + 120; ++stamp) {
    fs::create_directories(file.string() + ".damaged-" + std::to_string(stamp) + "/x");
  }
  log::CapturingSink lines;
  auto store = FilePreferencesStore::open(file);
  EXPECT_FALSE(store->containsKey("killSwitch"));
  EXPECT_TRUE(
      lines.contains("[Preferences] Preferences file is damaged; it could not be moved aside"));

  // Storing a change would replace the whole file, so the store refuses it while the damaged
  // content is still in place. The refused value does not reach memory, and the file keeps its
  // bytes.
  auto failed = store->setBool("killSwitch", false);
  ASSERT_TRUE(failed.hasError());
  EXPECT_TRUE(
      lines.contains("[Preferences] Preferences could not be stored: the preferences "
                     "file is damaged and still in place"));
  EXPECT_FALSE(store->containsKey("killSwitch"));
  EXPECT_EQ(slurp(file), damaged);

  // Once the way is free, the next change moves it aside and is stored.
  for (auto stamp = now - 2; stamp <= now + 120; ++stamp) {
    fs::remove_all(file.string() + ".damaged-" + std::to_string(stamp));
  }
  // The same store object recovers without being reopened, because the move is tried again at the
  // next change.
  EXPECT_FALSE(store->setBool("killSwitch", false).hasError());
  EXPECT_EQ(FilePreferencesStore::open(file)->getBool("killSwitch"), false);
  // The blocking folders carry the same prefix, so this count of one holds only because they were
  // removed first.
  ASSERT_EQ(asideFiles().size(), 1u);
  EXPECT_EQ(slurp(asideFiles()[0]), damaged);
}

// The look before the first frame: the document when it can be had at once, else nothing, and
// never a change to the file.
TEST_F(FileStoreTest, APeekReadsWithinItsBoundAndChangesNothing) {
  using namespace std::chrono_literals;
  fs::create_directories(file.parent_path());
  EXPECT_FALSE(peekPreferences(file, 1s)) << "missing";

  std::ofstream(file) << R"({"themeMode": 1})";
  const auto peeked = peekPreferences(file, 1s);
  ASSERT_TRUE(peeked);
  EXPECT_EQ(peeked->getInt("themeMode"), 1);

  std::ofstream(file) << "{\"themeMode\": ";
  EXPECT_FALSE(peekPreferences(file, 1s)) << "damaged";
  EXPECT_EQ(slurp(file), "{\"themeMode\": ") << "left in place for the store's own open";
  EXPECT_TRUE(asideFiles().empty());

#ifndef _WIN32
  // A file that never answers (a pipe with no writer): the caller goes on after the bound.
  const fs::path stalled = folder / "stalled.json";
  ASSERT_EQ(::mkfifo(stalled.c_str(), 0600), 0);
  EXPECT_FALSE(peekPreferences(stalled, 20ms));
  // Lets the reader that still waits end.
  std::ofstream(stalled) << "{}";
#endif
}

#ifndef _WIN32
// The store's folder is made closed to others, and no link planted at its temporary or lock file
// is ever written through.
TEST_F(FileStoreTest, FolderIsPrivateAndPlantedLinksAreNotFollowed) {
  const fs::path victim = folder / "victim.txt";
  const fs::path absent = folder / "created-through-the-lock.txt";
  auto store = FilePreferencesStore::open(file);
  for (const fs::path& made : {folder, file.parent_path()}) {
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all)
        << made.string();
  }
  std::ofstream(victim, std::ios::binary) << "keep";
  fs::create_symlink(victim, file.string() + ".tmp-" + std::to_string(::getpid()));
  ASSERT_FALSE(store->setBool("killSwitch", true).hasError());
  EXPECT_EQ(slurp(victim), "keep");
  EXPECT_TRUE(FilePreferencesStore::open(file)->getBool("killSwitch").value_or(false));

  fs::remove(file.string() + ".lock");
  fs::create_symlink(absent, file.string() + ".lock");
  log::CapturingSink lines;
  auto locked = FilePreferencesStore::open(file);
  EXPECT_TRUE(locked->setBool("killSwitch", false).hasError());
  EXPECT_FALSE(fs::exists(absent));
  EXPECT_TRUE(lines.contains("[Preferences] Preferences lock cannot be taken"));
}
#endif

}  // namespace
}  // namespace quillmere::platform
