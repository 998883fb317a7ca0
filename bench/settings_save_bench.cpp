// A settings toggle end to end against one bare atomic write of the same file, in one run.
//
// The toggle side calls the kill switch setter, as the settings screen's switch does, on a store
// that writes in the background, and takes the time from the call to the moment the preferences
// file has been renamed (seen through the store's file operations). The floor writes the same
// document with writeFileAtomically alone. Each round runs the floor and the toggle back to back,
// in turns (floor first in even rounds, toggle first in odd ones), so that a change of the
// machine's load falls on both alike; the ratio is taken per round and its median printed, beside
// the medians of each side. The toggle is split into the wait for the writer thread to take the
// batch (which a busy machine lengthens) and the writer's own work from its lock to the rename.
// The event loop's own time in the save is the setter call plus the loop's tasks until the batch
// is with the writer, and the longest of its later turns while it waits (the 1-millisecond looks
// for the outcome); their medians and the largest of any round are printed. For comparison, the
// last side stores the fifteen keys one after the other on the calling thread, each its own
// locked write.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/async/virtual_event_loop.h"
#include "core/providers/provider_container.h"
#include "platform/atomic_file.h"
#include "platform/file_preferences_store.h"
#include "settings/settings_notifier.h"

namespace {

using namespace quillmere;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 41;

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double largest(const std::vector<double>& values) {
  return *std::max_element(values.begin(), values.end());
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The startup check answers at once: the toggle does not wait for it.
class NoStartup final : public settings::StartupService {
 public:
  async::Future<bool> isEnabled() override { return async::Future<bool>::value(false); }
};

}  // namespace

// Usage: settings_save_bench [FOLDER] (default: the temporary folder; the file system decides what
// a flush costs).
int main(int argc, char** argv) {
  const fs::path folder = (argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path()) /
                          ("qm-settings-bench-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  const fs::path file = folder / "preferences.json";

  async::VirtualEventLoop loop;
  std::atomic<std::int64_t> renamedAt{0};
  std::atomic<std::int64_t> lockedAt{0};
  platform::PreferencesFileOps ops = platform::PreferencesFileOps::system();
  const auto replace = ops.replace;
  const auto lock = ops.lock;
  const auto now = [] { return Clock::now().time_since_epoch().count(); };
  ops.lock = [&lockedAt, lock, now](const fs::path& lockFile) {
    lockedAt.store(now(), std::memory_order_release);
    return lock(lockFile);
  };
  ops.replace = [&renamedAt, replace, now](const fs::path& target, std::string_view bytes) {
    replace(target, bytes);
    renamedAt.store(now(), std::memory_order_release);
  };
  auto store = platform::FilePreferencesStore::open(file, {.background = true, .ops = ops});
  providers::ProviderContainer container({
      platform::preferencesProvider.overrideWithValue(platform::openerOf(store)),
      settings::startupServiceProvider.overrideWithValue(
          std::shared_ptr<settings::StartupService>(std::make_shared<NoStartup>())),
  });
  auto notifier = container.read(settings::settingsProvider.notifier());

  // The document a save leaves, for the floor and the one-by-one side.
  {
    auto first = notifier->setKillSwitch(true);
    while (!first.isCompleted()) {
      std::this_thread::yield();
      loop.advance(std::chrono::milliseconds(1));
    }
  }
  const std::string document = slurp(file);
  const fs::path otherFile = folder / "one-by-one.json";
  auto inlineStore = platform::FilePreferencesStore::open(otherFile);

  std::vector<double> floor, toggle, ratio, pickUp, writerWork, loopBefore, loopLongestTurn,
      oneByOne;
  const auto at = [](const std::atomic<std::int64_t>& stamp) {
    return Clock::time_point{Clock::duration(stamp.load(std::memory_order_acquire))};
  };
  bool on = false;
  for (int run = 0; run < kRuns; ++run) {
    double floorMs = 0;
    double toggleMs = 0;
    const auto bare = [&] {
      const auto begin = Clock::now();
      platform::writeFileAtomically(file, document);
      floorMs = ms(Clock::now() - begin);
    };
    const auto press = [&] {
      renamedAt.store(0);
      lockedAt.store(0);
      const auto pressed = Clock::now();
      auto saved = notifier->setKillSwitch(on);
      loop.runUntilIdle();
      loopBefore.push_back(ms(Clock::now() - pressed));
      double longest = 0;
      while (!saved.isCompleted()) {
        // The window's loop sleeps between its looks for the outcome; a loop spinning here would
        // compete with the writer for the processor.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto turn = Clock::now();
        loop.advance(std::chrono::milliseconds(1));
        longest = std::max(longest, ms(Clock::now() - turn));
      }
      toggleMs = ms(at(renamedAt) - pressed);
      pickUp.push_back(ms(at(lockedAt) - pressed));
      writerWork.push_back(ms(at(renamedAt) - at(lockedAt)));
      loopLongestTurn.push_back(longest);
      on = !on;
    };
    if (run % 2 == 0) {
      bare();
      press();
    } else {
      press();
      bare();
    }
    floor.push_back(floorMs);
    toggle.push_back(toggleMs);
    ratio.push_back(toggleMs / floorMs);
    {
      const settings::SettingsState& s = notifier->state();
      const auto begin = Clock::now();
      (void)inlineStore->setInt("themeMode", static_cast<std::int64_t>(s.themeMode));
      (void)inlineStore->remove("isDarkMode");
      for (const char* key : {"killSwitch", "splitTunnel", "blockTrackers", "dnsLeakProtection",
                              "multiHop", "obfuscation", "lanAccess"}) {
        (void)inlineStore->setBool(key, false);
      }
      (void)inlineStore->setInt("protocol", 0);
      (void)inlineStore->setBool("autoConnect", false);
      (void)inlineStore->setBool("disconnectAlerts", true);
      (void)inlineStore->setInt("idleTimeoutMinutes", 30);
      (void)inlineStore->setBool("launchAtStartup", false);
      (void)inlineStore->setBool("minimizeToTray", true);
      oneByOne.push_back(ms(Clock::now() - begin));
    }
  }

  const double base = median(floor);
  std::printf("preferences file of %zu bytes in %s; %d rounds, medians\n", document.size(),
              folder.c_str(), kRuns);
  std::printf("%-52s %10s %8s\n", "", "ms", "ratio");
  std::printf("%-52s %10.3f %8.2f\n", "one bare atomic write (floor)", base, 1.0);
  std::printf("%-52s %10.3f %8.2f\n", "settings toggle: setter called -> file renamed",
              median(toggle), median(toggle) / base);
  std::printf("%-52s %10s %8.2f\n", "  the same, ratio per round (goal: at most 1.5)", "",
              median(ratio));
  std::printf("%-52s %10.3f\n", "  until the writer thread takes the batch", median(pickUp));
  std::printf("%-52s %10.3f %8.2f\n", "  writer: lock -> file renamed", median(writerWork),
              median(writerWork) / base);
  std::printf("%-52s %10.3f   (largest %.3f; goal: at most 1)\n",
              "  event loop: setter and its tasks until queued", median(loopBefore),
              largest(loopBefore));
  std::printf("%-52s %10.3f   (largest %.3f)\n",
              "  event loop: longest turn while the writer works", median(loopLongestTurn),
              largest(loopLongestTurn));
  std::printf("%-52s %10.3f %8.2f\n", "every key one by one on the caller (the old save)",
              median(oneByOne), median(oneByOne) / base);
  container.dispose();
  store.reset();
  inlineStore.reset();
  fs::remove_all(folder);
  return 0;
}
