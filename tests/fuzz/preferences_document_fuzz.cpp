// The preferences document as it is read back from the disk: every typed read answers or refuses
// with a format error, the settings load over it always succeeds with values in range, and the
// document survives being written out and read again unchanged.
#include "fuzz_target.h"

#include <cstdint>
#include <string>
#include <vector>

#include "core/async/virtual_event_loop.h"
#include "core/errors.h"
#include "core/log/debug_log.h"
#include "core/providers/provider_container.h"
#include "platform/fake_process_runner.h"
#include "platform/memory_preferences_store.h"
#include "platform/preferences_document.h"
#include "settings/settings_notifier.h"
#include "settings/startup_service.h"

namespace {

using namespace quillmere;

// Drops every line, so the many runs produce no log output.
class QuietSink final : public log::Sink {
 public:
  void line(const std::string&) override {}
};

// Lets a read answer or throw FormatError; any other exception passes through and fails the run.
// It is a template so that each lambda can keep its own return type.
template <class Read>
void readOrRefuse(Read read) {
  try {
    (void)read();
  } catch (const FormatError&) {
  }
}

// Calls all four readers whatever the key holds, so a stored number is also asked for as a string,
// a bool and a list.
void readEveryKind(const platform::PreferencesDocument& document, const std::string& key) {
  readOrRefuse([&] { return document.getString(key); });
  readOrRefuse([&] { return document.getBool(key); });
  readOrRefuse([&] { return document.getInt(key); });
  readOrRefuse([&] { return document.getStringList(key); });
}

// Builds a new loop, store and container for each input, so no setting carries over from one run
// to the next.
void loadSettings(const json::Json& values) {
  async::VirtualEventLoop loop;
  auto store = std::make_shared<platform::MemoryPreferencesStore>();
  for (const auto& [key, value] : values.items())
    store->preset(key, value);
  auto runner = std::make_shared<platform::FakeProcessRunner>();
  // The startup service gets the fake runner and a prepared answer, so loading the settings starts
  // no real program.
  runner->answer(settings::ScheduledTaskStartupService::kProgram, 1);
  providers::ProviderContainer container({
      platform::preferencesProvider.overrideWithValue(platform::openerOf(store)),
      settings::startupServiceProvider.overrideWithValue(
          std::make_shared<settings::ScheduledTaskStartupService>(runner)),
  });
  auto notifier = container.read(settings::settingsProvider.notifier());
  auto loaded = notifier->load();
  // The load's result can be judged only once the loop has run out of work.
  loop.runUntilIdle();
  // Whatever the document holds, the load completes and keeps every value in range.
  if (!loaded.isCompleted() || loaded.hasError()) __builtin_trap();
  const settings::SettingsState& state = notifier->state();
  // The cast to int exposes a stored number that was turned into the enum unchecked. Only 0 to 2
  // pass; the seeds try -1 here and 3 for the protocol.
  if (static_cast<int>(state.themeMode) < 0 || static_cast<int>(state.themeMode) > 2)
    __builtin_trap();
  if (static_cast<int>(state.protocol) < 0 || static_cast<int>(state.protocol) > 2)
    __builtin_trap();
  // Disposed while the loop, the store and the runner still exist.
  container.dispose();
}

}  // namespace

// Only a JSON object goes on to the typed reads, the write and reread check and the settings load.
// The traps turn a wrong result into a crash, which the fuzzer can notice.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static because the log is handed a bare pointer, which must stay valid after this call
  // returns.
  static QuietSink quiet;
  log::setSink(&quiet);
  std::optional<json::Json> parsed =
      json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed || !parsed->is_object()) return 0;
  const platform::PreferencesDocument document(*parsed);
  for (const auto& item : parsed->items())
    readEveryKind(document, item.key());
  // These keys are read even when the input lacks them, which also covers the answer for a missing
  // key.
  for (const char* key : {"themeMode", "killSwitch", "protocol", "idleTimeoutMinutes",
                          "recentServers", "lastServerId", "favouriteServers_guest"}) {
    readEveryKind(document, key);
  }

  // What the store writes is what it read.
  const std::string written = document.values().dump(2);
  // Compares parsed values instead of text, so spacing and the order in which the input was
  // written do not matter.
  const std::optional<json::Json> reread = json::parse(written);
  if (!reread || *reread != document.values()) __builtin_trap();

  loadSettings(*parsed);
  return 0;
}

// Besides ordinary documents, the seeds hold wrong types and numbers at the limits:
// 18446744073709551615 exceeds a signed 64-bit integer, -9223372036854775808 is the smallest one,
// and 1e300 fits no integer type.
std::vector<std::string> fuzzSeeds() {
  return {
      R"({"themeMode":2,"darkDefault45":true,"killSwitch":true,"splitTunnel":false,)"
      R"("blockTrackers":false,"dnsLeakProtection":true,"multiHop":false,"obfuscation":false,)"
      R"("lanAccess":false,"protocol":1,"autoConnect":false,"disconnectAlerts":true,)"
      R"("idleTimeoutMinutes":30,"launchAtStartup":false,"minimizeToTray":true,)"
      R"("lastServerId":"7","recentServers":["7","3"],"favouriteServers_guest":["3"],)"
      R"("guest_vpn_installation_id":"0f3c9a"})",
      R"({"themeMode":"2","isDarkMode":false,"protocol":3,"killSwitch":1,)"
      R"("idleTimeoutMinutes":1e300,"recentServers":[7,null]})",
      R"({"themeMode":-1,"protocol":18446744073709551615,"minimizeToTray":null})",
      R"({"isDarkMode":"yes","darkDefault45":0,"idleTimeoutMinutes":-9223372036854775808})",
      "{}",
  };
}
