/*
 * Loads the settings from the preferences store into one published SettingsState and writes that
 * state back as a whole. A load reads the keys one by one, puts a default where a value is missing
 * or unusable, and publishes once at the end. A change copies the current state, sets one field,
 * publishes the copy and asks for a save. Saves run one after another, and requests that wait
 * together share one batch. The theme rule serves both the load and the storedThemeMode overloads,
 * which only read.
 */
#include "settings/settings_notifier.h"

#include "core/errors.h"
#include "core/log/debug_log.h"

namespace quillmere::settings {

SettingsState SettingsNotifier::build(providers::Ref& ref) {
  preferences_ = ref.read(platform::preferencesProvider);
  startup_ = ref.read(startupServiceProvider);
  // A load begun before this build is no longer shared, so the next load() reads the store afresh.
  loading_.reset();
  SettingsState initial;
  initial.themeMode = ref.read(startThemeModeProvider);
  return initial;
}

async::Future<void> SettingsNotifier::load() {
  if (loading_) return *loading_;
  async::Future<void> running = readPreferences();
  // A read that has already finished is not kept: loading_ stands for a running load, and
  // waitForLoad() waits on whatever it holds.
  if (running.isCompleted()) return running;
  loading_ = running;
  std::weak_ptr<SettingsNotifier> weak = weak_from_this();
  running.then([weak](const async::Future<void>& done) {
    auto self = weak.lock();
    // A rebuild may have cleared loading_ and a newer load taken its place; the comparison keeps
    // the end of the older load from clearing the newer one.
    if (self && self->loading_ && self->loading_->sameAs(done)) self->loading_.reset();
  });
  return running;
}

namespace {

// A stored value that cannot be used (of another kind, or an index out of range, as a newer
// version may store) counts as missing for its key alone: one bad value never costs the others.
template <class T, class Read>
std::optional<T> readOrMissing(const std::string& key, Read read) {
  // Only FormatError turns into a missing value; another exception passes through and fails the
  // whole load.
  try {
    return read(key);
  } catch (const FormatError& e) {
    log::write("Settings", "Stored " + key + " ignored: " + e.what());
    return std::nullopt;
  }
}

// Store: the preferences store, or a document read before the store is opened; both read alike.
template <class Store>
std::optional<bool> readFlag(const Store& store, const std::string& key) {
  return readOrMissing<bool>(key, [&](const std::string& k) { return store.getBool(k); });
}

std::optional<std::int64_t> readInteger(const platform::PreferencesStore& store,
                                        const std::string& key) {
  return readOrMissing<std::int64_t>(key, [&](const std::string& k) { return store.getInt(k); });
}

// An enumeration index in 0..2, or missing.
template <class Store>
std::optional<std::int64_t> readIndex(const Store& store, const std::string& key) {
  return readOrMissing<std::int64_t>(key, [&](const std::string& k) -> std::optional<std::int64_t> {
    const std::optional<std::int64_t> index = store.getInt(k);
    // An index that passes can be cast to AppThemeMode, whose values are 0 to 2. A stored 3 throws
    // here, is logged by readOrMissing and comes back as missing, so the caller's fallback
    // applies.
    if (index && (*index < 0 || *index > 2)) {
      throw FormatError("index " + std::to_string(*index) + " is out of range");
    }
    return index;
  });
}

}  // namespace

namespace {

bool has(const platform::PreferencesStore& store, const std::string& key) {
  return store.containsKey(key);
}
bool has(const platform::PreferencesDocument& document, const std::string& key) {
  return document.contains(key);
}

// `storedTheme`: the index read under "themeMode".
template <class Store>
AppThemeMode themeModeIn(const Store& store, std::optional<std::int64_t> storedTheme) {
  if (!storedTheme) {
    // An unreadable flag gives an empty optional, which does not equal false. Only a flag that
    // reads as false gives light; a missing, unreadable or true one gives dark.
    if (has(store, "isDarkMode") && readFlag(store, "isDarkMode") == false)
      return AppThemeMode::light;
    return AppThemeMode::dark;
  }
  const auto theme = static_cast<AppThemeMode>(*storedTheme);
  // A stored 2 (system) gives dark while darkDefault45 is missing, false or unreadable, and stays
  // system once it is true. Indexes 0 and 1 pass through whatever the flag says.
  if (theme == AppThemeMode::system && readFlag(store, "darkDefault45") != true)
    return AppThemeMode::dark;
  return theme;
}

}  // namespace

AppThemeMode storedThemeMode(const platform::PreferencesStore& store) {
  return themeModeIn(store, readIndex(store, "themeMode"));
}

AppThemeMode storedThemeMode(const platform::PreferencesDocument& document) {
  return themeModeIn(document, readIndex(document, "themeMode"));
}

async::Future<void> SettingsNotifier::readPreferences() {
  // Keeps the notifier alive across the awaits below.
  auto self = shared_from_this();
  std::shared_ptr<platform::PreferencesStore> store = co_await preferences_();

  const std::optional<std::int64_t> storedTheme = readIndex(*store, "themeMode");
  // Must be decided before darkDefault45 is written below, because the decision reads that flag.
  const AppThemeMode theme = themeModeIn(*store, storedTheme);
  // Holds only when the migration has just turned a stored 2 into dark; the store then gets 0.
  // This write comes before the flag: with the flag stored first and this write failing, the next
  // load would keep the old 2 as a system choice.
  if (storedTheme == static_cast<std::int64_t>(AppThemeMode::system) &&
      theme != AppThemeMode::system) {
    co_await store->setInt("themeMode", 0);
  }
  co_await store->setBool("darkDefault45", true);

  // Collected in a local record and published last, so a failure on the way leaves the published
  // state as it was.
  SettingsState next;
  next.themeMode = theme;
  next.killSwitch = readFlag(*store, "killSwitch").value_or(false);
  next.splitTunnel = readFlag(*store, "splitTunnel").value_or(false);
  next.blockTrackers = readFlag(*store, "blockTrackers").value_or(false);
  next.dnsLeakProtection = readFlag(*store, "dnsLeakProtection").value_or(true);
  next.multiHop = readFlag(*store, "multiHop").value_or(false);
  next.obfuscation = readFlag(*store, "obfuscation").value_or(false);
  next.lanAccess = readFlag(*store, "lanAccess").value_or(false);
  next.protocol = static_cast<VpnProtocol>(readIndex(*store, "protocol").value_or(0));
  next.autoConnect = readFlag(*store, "autoConnect").value_or(false);
  next.disconnectAlerts = readFlag(*store, "disconnectAlerts").value_or(true);
  next.idleTimeoutMinutes = readInteger(*store, "idleTimeoutMinutes").value_or(30);
  // Asked of the startup service, not read from the stored key of the same name: the actual
  // registration decides.
  next.launchAtStartup = co_await startup_->isEnabled();
  next.minimizeToTray = readFlag(*store, "minimizeToTray").value_or(true);
  publish(next);
}

platform::PreferencesBatch SettingsNotifier::saveBatch() const {
  const SettingsState& s = state();
  platform::PreferencesBatch batch;
  // The index replaces the older flag in the same batch; a leftover isDarkMode would decide the
  // theme again whenever the index could not be used.
  batch.setInt("themeMode", static_cast<std::int64_t>(s.themeMode))
      .remove("isDarkMode")
      .setBool("killSwitch", s.killSwitch)
      .setBool("splitTunnel", s.splitTunnel)
      .setBool("blockTrackers", s.blockTrackers)
      .setBool("dnsLeakProtection", s.dnsLeakProtection)
      .setBool("multiHop", s.multiHop)
      .setBool("obfuscation", s.obfuscation)
      .setBool("lanAccess", s.lanAccess)
      .setInt("protocol", static_cast<std::int64_t>(s.protocol))
      .setBool("autoConnect", s.autoConnect)
      .setBool("disconnectAlerts", s.disconnectAlerts)
      .setInt("idleTimeoutMinutes", s.idleTimeoutMinutes)
      .setBool("launchAtStartup", s.launchAtStartup)
      .setBool("minimizeToTray", s.minimizeToTray);
  return batch;
}

async::Future<void> SettingsNotifier::save() {
  if (!nextSave_) nextSave_.emplace();
  // Taken before runSaves() is started, since that call may move nextSave_ away before it returns.
  async::Future<void> done = nextSave_->future();
  if (!saving_) (void)runSaves();
  return done;
}

async::Future<void> SettingsNotifier::runSaves() {
  auto self = shared_from_this();
  saving_ = true;
  // A save asked for during a commit fills nextSave_ again and gets a further round, because the
  // batch being written was built before that request.
  while (nextSave_) {
    std::exception_ptr failure;
    std::optional<async::Completer<void>> current;
    try {
      std::shared_ptr<platform::PreferencesStore> store = co_await preferences_();
      // The batch holds the state published now; every save asked for until here shares it.
      current = std::move(nextSave_);
      // A moved-from optional still counts as holding a value. Without the reset the loop would
      // not end, and later saves would join a completer already used.
      nextSave_.reset();
      co_await store->commit(saveBatch());
    } catch (...) {
      failure = std::current_exception();
    }
    if (!current) {
      // The store could not be opened: every waiting save fails alike.
      current = std::move(nextSave_);
      nextSave_.reset();
    }
    // The outcome goes only to the requests of this round; after a failure the loop still serves
    // those that came later.
    if (failure) {
      current->completeError(failure);
    } else {
      current->complete();
    }
  }
  // Cleared only once no request is left; until then save() relies on this loop to pick up its
  // request.
  saving_ = false;
}

async::Future<void> SettingsNotifier::waitForLoad() {
  auto self = shared_from_this();
  if (!loading_) co_return;
  try {
    co_await *loading_;
  } catch (const std::exception& e) {
    // A failed load leaves the published state as it was; the change goes on from there.
    log::write("Settings", std::string("Settings load failed: ") + e.what());
  }
}

async::Future<void> SettingsNotifier::setKillSwitch(bool on) {
  auto self = shared_from_this();
  co_await waitForLoad();
  // Copied after the wait, so that the change is made on the loaded values; a copy taken earlier
  // would publish the old ones over them.
  SettingsState next = state();
  next.killSwitch = on;
  publish(next);
  // A failed save reaches the caller, while the new value stays published.
  co_await save();
}

async::Future<void> SettingsNotifier::setDnsLeakProtection(bool on) {
  auto self = shared_from_this();
  co_await waitForLoad();
  // As in setKillSwitch, the state is read only after a running load has ended.
  SettingsState next = state();
  next.dnsLeakProtection = on;
  publish(next);
  co_await save();
}

void SettingsNotifier::setThemeMode(AppThemeMode mode) {
  SettingsState next = state();
  next.themeMode = mode;
  publish(next);
  // The caller gets no future, so a failed save ends in the log and the chosen theme stays
  // published.
  save().then([](const async::Future<void>& done) {
    if (done.hasError()) {
      log::write("Settings", "Theme could not be saved: " + describeException(done.error()));
    }
  });
}

}  // namespace quillmere::settings
