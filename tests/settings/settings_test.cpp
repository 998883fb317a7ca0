/*
 * Checks how the app's settings are loaded, changed and saved, and how launch at startup is read
 * from the system. A container is built over a preferences store and a fake process runner, and
 * the notifier taken from it does the loading and saving. A virtual event loop runs the
 * asynchronous steps, so a test must run it to idle or advance it before it looks at a pending
 * result. Most checks load first, then call a setter, then compare the notifier's state with the
 * keys that reached the store. One test uses a real file store to count file operations, and the
 * last reads autostart entries directly.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/async/virtual_event_loop.h"
#include "core/log/debug_log.h"
#include "core/providers/provider_container.h"
#include "platform/fake_process_runner.h"
#include "platform/file_preferences_store.h"
#include "platform/memory_preferences_store.h"
#include "settings/settings_notifier.h"
#include "settings/startup_service.h"

namespace quillmere::settings {
namespace {

using platform::FakeProcessRunner;
using std::chrono::seconds;

// The keys one save touches, in order. isDarkMode is listed because its removal is recorded as a
// change too. darkDefault45 is not listed, since the load writes that one. Some checks below rely
// on positions: dnsLeakProtection is at index 5.
const std::vector<std::string> kSaveOrder = {
    "themeMode",          "isDarkMode",        "killSwitch",    "splitTunnel",
    "blockTrackers",      "dnsLeakProtection", "multiHop",      "obfuscation",
    "lanAccess",          "protocol",          "autoConnect",   "disconnectAlerts",
    "idleTimeoutMinutes", "launchAtStartup",   "minimizeToTray"};

// Store and runner live outside the container, so they survive fresh() and a second run finds what
// the first one saved. A test that swaps the store must call fresh() afterwards, because the
// existing container keeps the old one.
struct SettingsTest : ::testing::Test {
  async::VirtualEventLoop loop;
  std::shared_ptr<platform::MemoryPreferencesStore> store =
      std::make_shared<platform::MemoryPreferencesStore>();
  std::shared_ptr<FakeProcessRunner> runner = std::make_shared<FakeProcessRunner>();
  std::unique_ptr<providers::ProviderContainer> container;
  std::shared_ptr<SettingsNotifier> notifier;

  void SetUp() override {
    // Exit code 1 from the task query means launch at startup is off, which agrees with the
    // default state.
    runner->answer(ScheduledTaskStartupService::kProgram, 1);
    fresh();
  }
  void TearDown() override { container->dispose(); }
  // A new run over the current store.
  void fresh() {
    // The old container goes first, so two runs never share the store at the same time.
    if (container) container->dispose();
    container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
        platform::preferencesProvider.overrideWithValue(platform::openerOf(store)),
        startupServiceProvider.overrideWithValue(
            std::make_shared<ScheduledTaskStartupService>(runner))});
    notifier = container->read(settingsProvider.notifier());
  }
  // Runs only what is due now and does not move the clock. A test whose task query answers with a
  // delay has to advance the loop itself.
  void loadNow() {
    auto f = notifier->load();
    loop.runUntilIdle();
    ASSERT_TRUE(f.isCompleted());
  }
};

TEST_F(SettingsTest, FreshInstallationLoadsTheDefaults) {
  // The state already holds the defaults before any load has run.
  EXPECT_EQ(container->read(settingsProvider), SettingsState{});
  loadNow();
  const SettingsState& s = notifier->state();
  EXPECT_EQ(s, SettingsState{});
  EXPECT_EQ(s.themeMode, AppThemeMode::dark);
  EXPECT_TRUE(s.dnsLeakProtection);
  EXPECT_TRUE(s.minimizeToTray);
  EXPECT_EQ(s.idleTimeoutMinutes, 30);
  // The load leaves just its marker behind. Defaults are not written until something is changed.
  EXPECT_EQ(store->changedKeys(), (std::vector<std::string>{"darkDefault45"}));
  EXPECT_EQ(store->getBool("darkDefault45"), true);
  ASSERT_EQ(runner->calls().size(), 1u);
  EXPECT_EQ(runner->calls()[0].program, "C:\\Windows\\System32\\schtasks.exe");
  EXPECT_EQ(runner->calls()[0].arguments,
            (std::vector<std::string>{"/query", "/tn", "QuillmereVPN"}));
  EXPECT_FALSE(runner->calls()[0].timeout.has_value());
}

// A stored 2 means the system theme only when the marker is true; otherwise it becomes dark and is
// rewritten as 0. A missing or out-of-range themeMode falls back to isDarkMode, and to dark
// without that. A valid themeMode wins over isDarkMode, as in the last case, where 1 gives light
// although isDarkMode is true.
TEST_F(SettingsTest, ThemeMigration) {
  struct Case {
    json::Json themeMode;  // null: missing
    json::Json marker;
    json::Json isDarkMode;
    AppThemeMode expected;
    bool rewritten;  // themeMode written as 0 by the load
  };
  // A default-built JSON value is null, which the loop below takes as "do not store this key".
  const json::Json none;
  const Case cases[] = {
      {2, none, none, AppThemeMode::dark, true},
      {2, true, none, AppThemeMode::system, false},
      {2, false, none, AppThemeMode::dark, true},
      {none, none, false, AppThemeMode::light, false},
      {none, none, true, AppThemeMode::dark, false},
      {5, none, false, AppThemeMode::light, false},
      {-1, none, none, AppThemeMode::dark, false},
      {1, none, true, AppThemeMode::light, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.themeMode.dump() + " " + c.marker.dump() + " " + c.isDarkMode.dump());
    store = std::make_shared<platform::MemoryPreferencesStore>();
    if (!c.themeMode.is_null()) store->preset("themeMode", c.themeMode);
    if (!c.marker.is_null()) store->preset("darkDefault45", c.marker);
    if (!c.isDarkMode.is_null()) store->preset("isDarkMode", c.isDarkMode);
    // What the first frame shows, read before the store is opened, is what the load gives.
    EXPECT_EQ(storedThemeMode(*store), c.expected);
    EXPECT_EQ(storedThemeMode(platform::PreferencesDocument(store->values())), c.expected);
    fresh();
    loadNow();
    EXPECT_EQ(notifier->state().themeMode, c.expected);
    EXPECT_EQ(container->read(themeModeProvider),
              c.expected == AppThemeMode::system  ? ToolkitThemeMode::followSystem
              : c.expected == AppThemeMode::light ? ToolkitThemeMode::light
                                                  : ToolkitThemeMode::dark);
    const auto keys = store->changedKeys();
    // A rewrite shows up as two changes with themeMode first. With the marker stored first, a run
    // that ended in between would leave a 2 beside a true marker, which reads as system.
    EXPECT_EQ(keys.size() == 2 && keys[0] == "themeMode", c.rewritten);
    if (c.rewritten) {
      EXPECT_EQ(store->getInt("themeMode"), 0);
    }
  }
}

// The window program starts the state with the stored theme; the load then changes nothing of it,
// so the window shows no theme change at start.
TEST_F(SettingsTest, TheStartThemeIsKeptByTheLoad) {
  store->preset("themeMode", 1);
  store->preset("darkDefault45", true);
  // fresh() does not override the start theme, so the container from SetUp is replaced by hand.
  container->dispose();
  container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
      platform::preferencesProvider.overrideWithValue(platform::openerOf(store)),
      startupServiceProvider.overrideWithValue(
          std::make_shared<ScheduledTaskStartupService>(runner)),
      startThemeModeProvider.overrideWithValue(AppThemeMode::light)});
  notifier = container->read(settingsProvider.notifier());
  // Read before the load, so light can only come from the override and not from the store.
  EXPECT_EQ(container->read(themeModeProvider), ToolkitThemeMode::light);
  int themeChanges = 0;
  // The listener is not called for the value current at this moment, so the counter stays at 0
  // unless the theme really changes. The handle is kept to hold the subscription through the load.
  auto watch = container->listen(
      themeModeProvider, [&](const ToolkitThemeMode*, const ToolkitThemeMode&) { ++themeChanges; });
  loadNow();
  EXPECT_EQ(notifier->state().themeMode, AppThemeMode::light);
  EXPECT_EQ(themeChanges, 0);
}

TEST_F(SettingsTest, EveryChangeWritesEveryKeyInOrder) {
  // Only the older key is stored: the load turns false into light, and the save then stores that
  // as themeMode 1 and removes isDarkMode.
  store->preset("isDarkMode", false);
  loadNow();
  EXPECT_EQ(notifier->state().themeMode, AppThemeMode::light);
  // Drops the marker written by the load, so the recorded changes are those of the save alone.
  store->clearChanges();
  auto saved = notifier->setKillSwitch(true);
  loop.runUntilIdle();
  ASSERT_TRUE(saved.isCompleted());
  EXPECT_EQ(store->changedKeys(), kSaveOrder);
  EXPECT_EQ(store->getInt("themeMode"), 1);
  EXPECT_FALSE(store->containsKey("isDarkMode"));
  EXPECT_EQ(store->getBool("killSwitch"), true);
  EXPECT_EQ(store->getInt("protocol"), 0);
  EXPECT_EQ(store->getInt("idleTimeoutMinutes"), 30);
}

TEST_F(SettingsTest, ASaveIsOneBatchOfTheStateWhenItRunsAndSavesAskedMeanwhileShareTheNext) {
  loadNow();
  store->clearChanges();
  const int before = store->batchCount();
  // From here batches reach the store but stay unfinished until released, which keeps save A
  // running while further changes come in.
  store->holdChanges(true);
  notifier->setThemeMode(AppThemeMode::light);  // save A: its batch, held at the store
  loop.runUntilIdle();
  EXPECT_EQ(store->batchCount(), before + 1);
  // Three changes while A writes: one save after it, with the state published when it starts.
  auto b = notifier->setDnsLeakProtection(false);
  auto c = notifier->setKillSwitch(true);
  notifier->setThemeMode(AppThemeMode::system);
  loop.runUntilIdle();
  // The new state is visible at once, although its write has not begun.
  EXPECT_FALSE(notifier->state().dnsLeakProtection);
  EXPECT_EQ(store->batchCount(), before + 1) << "nothing more is written while A writes";
  // The loop must run after each release: finishing A lets the waiting save start and hand over
  // its own batch, which is held as well. Without that run the next release would find nothing and
  // the second batch would never finish.
  while (store->releaseOne())
    loop.runUntilIdle();
  ASSERT_TRUE(b.isCompleted());
  ASSERT_TRUE(c.isCompleted());
  EXPECT_FALSE(b.hasError());
  EXPECT_EQ(store->batchCount(), before + 2);
  ASSERT_EQ(store->changes().size(), 2 * kSaveOrder.size());
  // Each batch holds every key in order: A the state when it ran, the next the later one.
  for (std::size_t i = 0; i < store->changes().size(); ++i) {
    EXPECT_EQ(store->changes()[i].key, kSaveOrder[i % kSaveOrder.size()]);
  }
  // Index 5 is dnsLeakProtection: still true in A, and false at 15 + 5 = 20 in the second batch.
  EXPECT_EQ(store->changes()[5].value, true);
  EXPECT_EQ(store->changes()[kSaveOrder.size() + 5].value, false);
  // The store ends as the writes one after the other would leave it.
  EXPECT_EQ(store->getBool("dnsLeakProtection"), false);
  EXPECT_EQ(store->getBool("killSwitch"), true);
  EXPECT_EQ(store->getInt("themeMode"), 2);
}

TEST(SettingsFileSave, OneSaveTakesOneLockAndOneRenameOfTheFile) {
  async::VirtualEventLoop loop;
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path folder =
      fs::temp_directory_path() / ("qm-settings-save-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  int locks = 0;
  int renames = 0;
  // The wrappers below count each call and pass it on to the real operations, so the file is truly
  // written. They hold the counters by reference, so the counters are declared before the store.
  const platform::PreferencesFileOps system = platform::PreferencesFileOps::system();
  platform::PreferencesFileOps counted{
      [&locks, system](const fs::path& lockFile) {
        ++locks;
        return system.lock(lockFile);
      },
      [&renames, system](const fs::path& target, std::string_view bytes) {
        ++renames;
        system.replace(target, bytes);
      }};
  auto store = platform::FilePreferencesStore::open(folder / "preferences.json",
                                                    {.background = false, .ops = counted});
  // Seeds the older theme key, so the save has a key to remove as well as keys to write.
  ASSERT_FALSE(store->setBool("isDarkMode", false).hasError());
  auto runner = std::make_shared<FakeProcessRunner>();
  runner->answer(ScheduledTaskStartupService::kProgram, 1);
  providers::ProviderContainer container({
      platform::preferencesProvider.overrideWithValue(platform::openerOf(store)),
      startupServiceProvider.overrideWithValue(
          std::make_shared<ScheduledTaskStartupService>(runner)),
  });
  auto notifier = container.read(settingsProvider.notifier());
  auto load = notifier->load();
  loop.runUntilIdle();
  ASSERT_TRUE(load.isCompleted());
  // The seed and the load wrote to the file too; only the save is to be counted.
  locks = 0;
  renames = 0;

  auto saved = notifier->setKillSwitch(true);
  loop.runUntilIdle();
  ASSERT_TRUE(saved.isCompleted());
  EXPECT_FALSE(saved.hasError());
  // All fifteen keys go through one lock and one replacement of the file, not one per key.
  EXPECT_EQ(locks, 1);
  EXPECT_EQ(renames, 1);
  // A second store reads the file afresh, so these checks see what is on disk and not what the
  // first store holds in memory.
  auto reopened = platform::FilePreferencesStore::open(folder / "preferences.json");
  EXPECT_EQ(reopened->getBool("killSwitch"), true);
  EXPECT_EQ(reopened->getInt("themeMode"), 1);
  EXPECT_FALSE(reopened->containsKey("isDarkMode"));
  // The marker is not among the keys of a save, yet it must survive the rewriting of the file.
  EXPECT_EQ(reopened->getBool("darkDefault45"), true);
  EXPECT_EQ(reopened->getInt("idleTimeoutMinutes"), 30);
  container.dispose();
  fs::remove_all(folder);
}

TEST_F(SettingsTest, AFailedSaveReachesItsCallersAndTheNextSaveStillRuns) {
  loadNow();
  store->failChanges(true);
  auto failed = notifier->setKillSwitch(true);
  loop.runUntilIdle();
  ASSERT_TRUE(failed.isCompleted());
  EXPECT_TRUE(failed.hasError());
  store->failChanges(false);
  auto stored = notifier->setDnsLeakProtection(false);
  loop.runUntilIdle();
  ASSERT_TRUE(stored.isCompleted());
  EXPECT_FALSE(stored.hasError());
  // The failed change stayed in the notifier's state. As a save writes the whole state, the next
  // one carries killSwitch to the store as well.
  EXPECT_EQ(store->getBool("killSwitch"), true);
  EXPECT_EQ(store->getBool("dnsLeakProtection"), false);
}

TEST_F(SettingsTest, SettersWaitForARunningLoadButTheThemeDoesNot) {
  store->preset("killSwitch", false);
  store->preset("themeMode", 0);
  // The task query answers with exit code 0 only after five seconds, which keeps the load pending
  // until the clock is advanced.
  runner->script(ScheduledTaskStartupService::kProgram,
                 {FakeProcessRunner::Answer{{0, {}, {}}, seconds(5)}});
  auto load = notifier->load();
  // Asking again during a load joins the running one instead of starting another.
  EXPECT_TRUE(notifier->load().sameAs(load));
  auto kill = notifier->setKillSwitch(true);
  notifier->setThemeMode(AppThemeMode::light);
  loop.runUntilIdle();
  // The setter has not touched the state yet. Applied now, its value would be replaced by the
  // stored false when the load finishes.
  EXPECT_FALSE(notifier->state().killSwitch);
  EXPECT_EQ(notifier->state().themeMode, AppThemeMode::light);
  loop.advance(seconds(5));
  ASSERT_TRUE(load.isCompleted());
  ASSERT_TRUE(kill.isCompleted());
  EXPECT_TRUE(notifier->state().killSwitch);                   // not overwritten by the load
  EXPECT_EQ(notifier->state().themeMode, AppThemeMode::dark);  // replaced by the loaded value
  EXPECT_TRUE(notifier->state().launchAtStartup);
  EXPECT_EQ(store->getBool("killSwitch"), true);
}

TEST_F(SettingsTest, ABadStoredValueCountsAsMissingForItsKeyAlone) {
  // The user's stored choices, every one different from the default.
  const std::vector<std::pair<std::string, json::Json>> stored = {
      {"themeMode", 1},           {"darkDefault45", true},
      {"killSwitch", true},       {"splitTunnel", true},
      {"blockTrackers", true},    {"dnsLeakProtection", false},
      {"multiHop", true},         {"obfuscation", true},
      {"lanAccess", true},        {"protocol", 2},
      {"autoConnect", true},      {"disconnectAlerts", false},
      {"idleTimeoutMinutes", 45}, {"minimizeToTray", false}};
  // What the stored choices load as. launchAtStartup keeps its default, because it comes from the
  // task query and not from the store.
  SettingsState good;
  good.themeMode = AppThemeMode::light;
  good.killSwitch = good.splitTunnel = good.blockTrackers = good.multiHop = good.obfuscation =
      good.lanAccess = good.autoConnect = true;
  good.dnsLeakProtection = good.disconnectAlerts = good.minimizeToTray = false;
  good.protocol = VpnProtocol::openvpnTcp443;
  good.idleTimeoutMinutes = 45;

  // asMissing changes the expected state at the one field whose key is bad, so the comparison also
  // proves that the other fields kept their stored values.
  struct Case {
    std::string key;
    json::Json bad;
    std::function<void(SettingsState&)> asMissing;
  };
  // Values are not converted: the text "1" is no number, 1 is no boolean and 1.5 is not rounded.
  // The protocol must also be in range: 2 is accepted above, while 3 and -1 are not. A stored null
  // counts as missing too.
  const Case cases[] = {
      {"protocol", 3, [](SettingsState& s) { s.protocol = VpnProtocol::openvpnUdp; }},
      {"protocol", -1, [](SettingsState& s) { s.protocol = VpnProtocol::openvpnUdp; }},
      {"protocol", "1", [](SettingsState& s) { s.protocol = VpnProtocol::openvpnUdp; }},
      {"killSwitch", 1, [](SettingsState& s) { s.killSwitch = false; }},
      {"dnsLeakProtection", "no", [](SettingsState& s) { s.dnsLeakProtection = true; }},
      {"idleTimeoutMinutes", 1.5, [](SettingsState& s) { s.idleTimeoutMinutes = 30; }},
      {"idleTimeoutMinutes", json::Json::array(),
       [](SettingsState& s) { s.idleTimeoutMinutes = 30; }},
      {"minimizeToTray", nullptr, [](SettingsState& s) { s.minimizeToTray = true; }},
      {"themeMode", "1", [](SettingsState& s) { s.themeMode = AppThemeMode::dark; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " = " + c.bad.dump());
    store = std::make_shared<platform::MemoryPreferencesStore>();
    for (const auto& [key, value] : stored)
      store->preset(key, key == c.key ? c.bad : value);
    fresh();
    // Created anew for each case, just before the load, so the count below covers that load only.
    log::CapturingSink lines;
    loadNow();
    SettingsState expected = good;
    c.asMissing(expected);
    EXPECT_EQ(notifier->state(), expected);
    // Each matching line adds 1, so the total shows that the bad key is reported exactly once.
    std::size_t diagnostics = 0;
    for (const std::string& line : lines.lines())
      diagnostics += line.starts_with("[Settings] ") && line.find(c.key) != std::string::npos;
    EXPECT_EQ(diagnostics, 1u);

    // The next change keeps every good value and replaces the bad one by its default.
    auto saved = notifier->setKillSwitch(notifier->state().killSwitch);
    loop.runUntilIdle();
    ASSERT_TRUE(saved.isCompleted());
    EXPECT_FALSE(saved.hasError());
    // A new run over the same store shows that the save left values which load to the same state.
    fresh();
    loadNow();
    EXPECT_EQ(notifier->state(), expected);
  }

  // A wrong kind of the theme fallback or of the marker is missing too.
  store = std::make_shared<platform::MemoryPreferencesStore>();
  store->preset("isDarkMode", "light");
  store->preset("killSwitch", true);
  fresh();
  loadNow();
  EXPECT_EQ(notifier->state().themeMode, AppThemeMode::dark);
  EXPECT_TRUE(notifier->state().killSwitch);
  store = std::make_shared<platform::MemoryPreferencesStore>();
  // Only a true marker counts, so with "yes" the stored 2 is migrated to dark and rewritten as 0.
  store->preset("themeMode", 2);
  store->preset("darkDefault45", "yes");
  fresh();
  loadNow();
  EXPECT_EQ(notifier->state().themeMode, AppThemeMode::dark);
  EXPECT_EQ(store->getInt("themeMode"), 0);
}

TEST_F(SettingsTest, LaunchAtStartupComesFromTheTaskQueryAlone) {
  struct Case {
    FakeProcessRunner::Answer answer;
    bool stored;
    bool expected;
  };
  // The stored value is the opposite of the expected one in each case, so a load that used it
  // would fail. Exit code 0 means on, 1 means off, and a query that fails counts as off.
  const Case cases[] = {
      {{{0, {}, {}}}, false, true},
      {{{1, {}, {}}}, true, false},
      {{{}, seconds(0), false, true}, true, false},
  };
  for (const Case& c : cases) {
    log::CapturingSink lines;
    store->preset("launchAtStartup", c.stored);
    runner->script(ScheduledTaskStartupService::kProgram, {c.answer});
    fresh();
    loadNow();
    EXPECT_EQ(notifier->state().launchAtStartup, c.expected);
    // An exit code of 1 is an ordinary answer and logs nothing; the message is for a query that
    // could not be started.
    EXPECT_EQ(lines.contains("[Startup] isEnabled check failed: "), c.answer.failToStart);
  }
}

TEST(AutostartEntry, PresentAndNotHidden) {
  async::VirtualEventLoop loop;
  const auto folder =
      std::filesystem::temp_directory_path() /
      ("qm-autostart-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(folder);
  const auto entry = folder / "quillmerevpn.desktop";
  AutostartEntryStartupService service(entry);
  // The folder exists but the entry does not, which reads as off. The result is available at once,
  // without running the loop.
  EXPECT_FALSE(service.isEnabled().get());
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next check reads it.
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=quillmere_vpn\n";
  EXPECT_TRUE(service.isEnabled().get());
  // Opening the stream again empties the file first, so the entry now holds only these lines. Its
  // presence is not enough once Hidden is true.
  std::ofstream(entry) << "[Desktop Entry]\nHidden=true\n";
  EXPECT_FALSE(service.isEnabled().get());
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quillmere::settings
