// The preferences file under real processes: a writer killed at random moments, and two writers at
// once. QM_KILL_DURING_SAVE_RUNS sets how many kills the first test makes (a short run by default).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/async/virtual_event_loop.h"
#include "core/json/json.h"
#include "platform/atomic_file.h"
#include "platform/file_preferences_store.h"

namespace quillmere::platform {
namespace {

namespace fs = std::filesystem;

// The keys a settings save writes, in its order.
const std::array<std::string, 14> kKeys = {
    "themeMode",         "killSwitch",    "splitTunnel",      "blockTrackers",
    "dnsLeakProtection", "multiHop",      "obfuscation",      "lanAccess",
    "protocol",          "autoConnect",   "disconnectAlerts", "idleTimeoutMinutes",
    "launchAtStartup",   "minimizeToTray"};

// A file that cannot be opened gives an empty string, which callers then see as text that does not
// parse.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process id and test name in the folder keep parallel runs apart. SetUp only computes the
// paths and clears leftovers; it does not create the folder. Children forked later inherit these
// paths, so they use the parent's file although their own process ids differ.
struct PreferencesProcessesTest : ::testing::Test {
  fs::path folder;
  fs::path file;
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("qm-prefs-proc-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    file = folder / "preferences.json";
  }
  void TearDown() override { fs::remove_all(folder); }

  // Iterating a missing folder throws, so call this only once a store or the test has created it.
  std::size_t temporaryFiles() const {
    std::size_t count = 0;
    for (const auto& e : fs::directory_iterator(folder))
      count += isTemporaryFileOf(file, e.path()) ? 1u : 0u;
    return count;
  }
};

// Saves every key in rounds, round r writing r to each key in order, for ever. It goes on from
// where the file stands, finishing a round that a kill cut short.
[[noreturn]] void saveInRounds(const fs::path& file, int ready) {
  async::VirtualEventLoop loop;
  auto store = FilePreferencesStore::open(file);
  // The highest stored value is the round in progress. With 5, 5, 4, ... stored, round is 5 and
  // next stops at 2, so saving resumes at the third key. If every key already holds 5, the round
  // was finished and saving starts at 6.
  std::int64_t round = 0;
  for (const auto& key : kKeys)
    round = std::max(round, store->getInt(key).value_or(0));
  std::size_t next = 0;
  while (next < kKeys.size() && store->getInt(kKeys[next]).value_or(0) == round)
    ++next;
  if (next == kKeys.size()) {
    ++round;
    next = 0;
  }
  // The byte tells the parent that the store is open and the starting point found, so the kill
  // falls into the saving and not into start-up. _exit ends the child without running the exit
  // handlers inherited from the test program.
  const char byte = 1;
  if (::write(ready, &byte, 1) != 1) ::_exit(3);
  // next returns to 0 only after a full pass, so the first pass can begin in the middle of the key
  // list.
  for (;; ++round, next = 0) {
    for (; next < kKeys.size(); ++next) {
      if (store->setInt(kKeys[next], round).hasError()) ::_exit(2);
    }
  }
}

TEST_F(PreferencesProcessesTest, AWriterKilledAtAnyMomentLeavesEveryKeyOldOrNew) {
  int runs = 40;
  if (const char* given = std::getenv("QM_KILL_DURING_SAVE_RUNS")) runs = std::atoi(given);
  {
    // This scope ends the first store before any fork, so no child inherits it. Every key holds 0
    // from here on, which makes a missing key after a kill a real loss.
    async::VirtualEventLoop loop;
    auto store = FilePreferencesStore::open(file);
    for (const auto& key : kKeys)
      ASSERT_FALSE(store->setInt(key, 0).hasError());
  }
  // The fixed seed repeats the same delays, though where each kill lands still depends on
  // scheduling.
  std::mt19937 random(20261221);
  std::uniform_int_distribution<int> delayMicros(0, 15000);
  int killedMidWrite = 0;
  std::int64_t lastRound = 0;
  for (int run = 0; run < runs; ++run) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      saveInRounds(file, ready[1]);
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own write end, so a child that dies early makes this read return 0
    // instead of blocking for ever.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the writer ended before it started saving";
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(delayMicros(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit codes 2 and 3 mean the child gave up on a failed save or a failed signal; only death by
    // SIGKILL counts as a valid run.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer failed on its own, status " << status;

    // The file parses and holds every key; along the save order the values step down at most
    // once, by one: the keys before the cut hold the new round, the others the old one.
    const auto parsed = json::parse(slurp(file));
    ASSERT_TRUE(parsed && parsed->is_object()) << "run " << run << ": " << slurp(file);
    std::vector<std::int64_t> values;
    for (const auto& key : kKeys) {
      ASSERT_TRUE(parsed->contains(key) && json::isInteger((*parsed)[key]))
          << "run " << run << ": " << key << " lost";
      values.push_back((*parsed)[key].get<std::int64_t>());
    }
    // Values 6, 6, 5, 5 pass: the third is one below a neighbour equal to the front. 6, 5, 4 fails
    // at the 4, because 5 is not the front value, and 5, 6 fails because a step up is not allowed.
    for (std::size_t i = 1; i < values.size(); ++i) {
      ASSERT_TRUE(values[i] == values[i - 1] ||
                  (values[i] + 1 == values[i - 1] && values[i - 1] == values.front()))
          << "run " << run << ": " << kKeys[i] << " holds " << values[i] << " after "
          << values[i - 1];
    }
    // The first key is written first in each round, so it holds the newest round. It may equal the
    // last one when the kill came before that key was saved again.
    ASSERT_GE(values.front(), lastRound) << "run " << run << ": a stored round went back";
    lastRound = values.front();
    // Count now, because the next writer's open removes the leftover.
    killedMidWrite += temporaryFiles() > 0 ? 1 : 0;
  }
  {
    async::VirtualEventLoop loop;
    (void)FilePreferencesStore::open(file);
    EXPECT_EQ(temporaryFiles(), 0u) << "opening removes what a killed writer left";
  }
  std::cout << "kills: " << runs
            << ", of them during a write (a temporary file left): " << killedMidWrite
            << ", rounds saved: " << lastRound << "\n";
}

// Each child stores 500 keys under its own prefix in the same file. A store that wrote back only
// what it had read at opening would drop the other child's keys.
TEST_F(PreferencesProcessesTest, TwoWritersChangingDifferentKeysLoseNoChange) {
  constexpr int kChanges = 500;
  fs::create_directories(folder);
  // The pipe is a starting gate that nobody writes to. A read returns 0 only when every copy of
  // the write end is closed, so each child closes its own copy before waiting, and the parent
  // closes the last one after both forks.
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> writers;
  for (const std::string prefix : {"window", "client"}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(start[1]);
      char byte = 0;
      if (::read(start[0], &byte, 1) != 0) ::_exit(3);  // both go when the pipe closes
      async::VirtualEventLoop loop;
      auto store = FilePreferencesStore::open(file);
      for (int i = 0; i < kChanges; ++i) {
        if (store->setInt(prefix + std::to_string(i), i).hasError()) ::_exit(2);
      }
      ::_exit(0);
    }
    writers.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);
  // Exit code 0 means every save reported success, so a key missing below was lost after being
  // stored.
  for (const pid_t writer : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  async::VirtualEventLoop loop;
  auto store = FilePreferencesStore::open(file);
  int lost = 0;
  for (const std::string prefix : {"window", "client"}) {
    for (int i = 0; i < kChanges; ++i) {
      // A missing key gives an empty result, which differs from every i, so even key 0 with value
      // 0 is counted when lost.
      if (store->getInt(prefix + std::to_string(i)) != i) ++lost;
    }
  }
  EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace quillmere::platform
