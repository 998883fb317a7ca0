// The settings screen's and the update elements' decisions, as tables over the watched results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/build/build_settings.h"
#include "core/errors.h"
#include "service/readiness_failure.h"
#include "ui/presenters/settings_presenter.h"
#include "ui/presenters/sponsor_policy.h"
#include "ui/presenters/update_notice_presenter.h"
#include "ui/presenters/update_status_presenter.h"

namespace quillmere::ui {
namespace {

using connection::VpnState;
using connection::VpnStatus;
using providers::AsyncValue;
using service::ReadinessException;
using service::ReadinessFailure;
using service::ServiceReadiness;
using settings::AppThemeMode;
using update::UpdateInfo;

using Readiness = AsyncValue<ServiceReadiness>;
using Update = AsyncValue<UpdateInfo>;

// Wraps a stored exception as a finished check that failed. The presenter has to look at the
// exception's type to choose its sentence, so the tables pass real exception objects.
Readiness failedWith(std::exception_ptr error) {
  return Readiness::error(std::move(error));
}

// Builds the result of a check that worked. checkUnavailable is cleared explicitly because a
// result marked unavailable is presented as no news, even with a newer version in it; the rows
// that want this set the flag again afterwards.
UpdateInfo report(std::string version, bool newer, bool forced = false) {
  UpdateInfo info;
  info.updateAvailable = newer;
  info.isForced = forced;
  info.checkUnavailable = false;
  info.version = std::move(version);
  return info;
}

TEST(SettingsPresenter, ReadinessLinePerResult) {
  // The second argument is the system error code, which the line shows as "Win32 2". The timeout
  // below has no code, and its line then shows the failure's name alone.
  const auto pipeOpen = std::make_exception_ptr(ReadinessException(ReadinessFailure::pipeOpen, 2));
  const auto timeout = std::make_exception_ptr(ReadinessException(ReadinessFailure::statusTimeout));
  // Not a ReadinessException, so there is no failure name to show. The line falls back to the
  // sentence also used for the error value.
  const auto other = std::make_exception_ptr(StateError("Unexpected"));
  struct Case {
    const char* name;
    Readiness value;
    std::string line;
    bool buttonEnabled;
  };
  const std::vector<Case> cases = {
      {"first check", Readiness::loading(), "Checking the protected service…", false},
      {"available", Readiness::data(ServiceReadiness::available),
       "Ready · The QuillmereVPN service is running and secure.", true},
      {"unavailable", Readiness::data(ServiceReadiness::unavailable),
       "Not ready · Try Check service, or restart your PC.", true},
      {"error value", Readiness::data(ServiceReadiness::error),
       "Unavailable · Service verification failed.", true},
      {"pipe open failure", failedWith(pipeOpen),
       "Unavailable · Verification failed (pipeOpen, Win32 2).", true},
      {"failure without a code", failedWith(timeout),
       "Unavailable · Verification failed (statusTimeout).", true},
      {"any other failure", failedWith(other), "Unavailable · Service verification failed.", true},
      // A repeated check keeps the previous result's text; the button waits for it.
      {"re-check after ready", Readiness::data(ServiceReadiness::available).asReloading(),
       "Ready · The QuillmereVPN service is running and secure.", false},
      {"re-check after a failure", failedWith(pipeOpen).asReloading(),
       "Unavailable · Verification failed (pipeOpen, Win32 2).", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The update result stays at loading and the other arguments at their defaults, so differences
    // between rows come from the readiness value alone.
    const SettingsView view = presentSettings({}, {}, c.value, Update::loading());
    EXPECT_EQ(view.readinessLine, c.line);
    // The button is off during the first check and during a repeated one. Text and button are
    // decided separately: a re-check keeps the old line but still disables the button.
    EXPECT_EQ(view.checkServiceEnabled, c.buttonEnabled);
  }
}

TEST(SettingsPresenter, UpdateLinePerResult) {
  // Stands for a check that ended without a usable answer. It shares its line with a check that
  // threw, so the user sees no error in either case.
  UpdateInfo unavailable = UpdateInfo::fallback();
  struct Case {
    const char* name;
    Update value;
    std::string line;
    bool buttonEnabled;
  };
  // Contains typographic apostrophes, which must match the presenter's text byte for byte.
  const std::string later =
      "We’ll check for updates again soon. You’ll see it here when a new version is ready.";
  const std::vector<Case> cases = {
      {"first check", Update::loading(), "Checking for updates…", false},
      {"check unavailable", Update::data(unavailable), later, true},
      {"newer version", Update::data(report("1.2.49", true)),
       "New version 1.2.49 is ready. Download it from " + std::string(build::kWebSiteName) + ".",
       true},
      {"up to date", Update::data(report("1.2.48", false)), "You’re up to date.", true},
      {"check failed", Update::error(std::make_exception_ptr(StateError("x"))), later, true},
      {"re-check keeps the text", Update::data(report("1.2.48", false)).asReloading(),
       "You’re up to date.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mirror of the readiness table: here readiness stays at loading and only the update value
    // varies.
    const SettingsView view = presentSettings({}, {}, Readiness::loading(), c.value);
    EXPECT_EQ(view.updateLine, c.line);
    EXPECT_EQ(view.checkUpdatesEnabled, c.buttonEnabled);
  }
}

// The rows fix an order of precedence. An error outranks protection reported as active, "Active"
// needs the service's report and not just the setting, and the setting decides between
// "Configured" and "Available" while disconnected.
TEST(SettingsPresenter, ProtectionWordsWithTheirEndings) {
  struct Case {
    const char* name;
    VpnStatus status;
    // One flag sets both the kill switch and the DNS protection in the state, as `configured` does
    // for the settings. Both lines must therefore begin with the same word.
    bool active;
    bool configured;
    bool blockedWithError;
    std::string word;
  };
  const std::vector<Case> cases = {
      {"on while disconnected", VpnStatus::disconnected, false, true, false, "Configured"},
      {"off while disconnected", VpnStatus::disconnected, false, false, false, "Available"},
      {"confirmed by the service", VpnStatus::connected, true, true, false, "Active"},
      {"requested, not active", VpnStatus::connected, false, true, false, "Configured"},
      {"connecting", VpnStatus::connecting, false, true, false, "Connecting"},
      {"held with an error", VpnStatus::unverified, true, true, true, "Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VpnState vpn;
    vpn.status = c.status;
    vpn.activeKillSwitch = c.active;
    vpn.activeDnsProtection = c.active;
    if (c.blockedWithError) {
      vpn.networkBlocked = true;
      // copyWith returns the changed state, so the result is assigned back. The fields set above
      // have to survive the copy.
      vpn = vpn.copyWith({.connectError = "Protection still holds traffic"});
    }
    settings::SettingsState s;
    s.killSwitch = c.configured;
    s.dnsLeakProtection = c.configured;
    const SettingsView view = presentSettings(s, vpn, Readiness::loading(), Update::loading());
    EXPECT_EQ(view.killSwitchLine, c.word + " · Changes apply to your next connection.");
    EXPECT_EQ(view.dnsProtectionLine, c.word + " · Configured does not mean active.");
    // The switches show what the user chose, not what the service reports: in the row "requested,
    // not active" the switch is on while the protection is inactive.
    EXPECT_EQ(view.killSwitchOn, c.configured);
    EXPECT_EQ(view.dnsProtectionOn, c.configured);
  }
}

TEST(SettingsPresenter, ThemeChipsVersionAndTheSponsorSlotsFlag) {
  settings::SettingsState s;
  s.themeMode = AppThemeMode::system;
  SettingsView view = presentSettings(s, {}, Readiness::loading(), Update::loading());
  // Compared as a whole list, so the order of the chips, their labels and the single selected one
  // are all fixed.
  const std::vector<ThemeChipView> chips = {{"System", AppThemeMode::system, true},
                                            {"Light", AppThemeMode::light, false},
                                            {"Dark", AppThemeMode::dark, false}};
  EXPECT_EQ(view.themeChips, chips);
  // Version and build number joined by a plus. The status tooltip writes the same pair as "Version
  // 1.2.48 (build 54)", so a new version or build means changing the expected texts in both tests.
  EXPECT_EQ(view.versionText, "1.2.48+54");
  EXPECT_FALSE(view.operationInProgress);

  // The first element names std::tuple to give the list its type; the other braces are then
  // converted to it. A connected tunnel counts as busy when the network is blocked, and an
  // unverified one without a block does not.
  for (auto [status, blocked, busy] : {std::tuple{VpnStatus::connecting, false, true},
                                       {VpnStatus::disconnecting, false, true},
                                       {VpnStatus::connected, true, true},
                                       {VpnStatus::connected, false, false},
                                       {VpnStatus::unverified, false, false}}) {
    VpnState vpn;
    vpn.status = status;
    vpn.networkBlocked = blocked;
    EXPECT_EQ(connectionOperationInProgress(vpn), busy);
  }
  // Sponsors are off and no placement is listed, while the rule to pause during connection
  // operations stays set.
  EXPECT_FALSE(kSponsorPolicy.sponsorsEnabled);
  EXPECT_TRUE(kSponsorPolicy.pausedDuringConnectionOperations);
  EXPECT_TRUE(kSponsorPolicy.placements.empty());
}

// A newer version stays announced and clickable during a re-check, because the download is still
// valid. An up-to-date result gives way to "Checking for updates…" and is disabled, unlike the
// settings line, which keeps its text.
TEST(UpdateStatusPresenter, AnnouncesOnlyANewerUsableResult) {
  const std::string upToDate = "You’re up to date · Version 1.2.48 (build 54)";
  const std::string later =
      "Version 1.2.48 (build 54) · We’ll check for updates again soon. Click to check now.";
  struct Case {
    const char* name;
    Update value;
    bool announce;
    std::string tooltip;
    bool enabled;
  };
  // A contradictory result on purpose: it reports a newer version but is marked unusable. The mark
  // must win, so nothing is announced.
  UpdateInfo newerButUnusable = report("1.2.49", true);
  newerButUnusable.checkUnavailable = true;
  const std::vector<Case> cases = {
      {"first check", Update::loading(), false, "Checking for updates…", false},
      {"newer", Update::data(report("1.2.49", true)), true,
       "New version 1.2.49 is ready. Click to download it.", true},
      {"newer, re-checking", Update::data(report("1.2.49", true)).asReloading(), true,
       "New version 1.2.49 is ready. Click to download it.", true},
      {"up to date", Update::data(report("1.2.48", false)), false, upToDate, true},
      {"up to date, re-checking", Update::data(report("1.2.48", false)).asReloading(), false,
       "Checking for updates…", false},
      {"check unavailable", Update::data(UpdateInfo::fallback()), false, later, true},
      {"unavailable wins over newer", Update::data(newerButUnusable), false, later, true},
      {"check failed", Update::error(std::make_exception_ptr(StateError("x"))), false, later, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UpdateStatusView view = presentUpdateStatus(c.value);
    EXPECT_EQ(view.announce, c.announce);
    // Key and accessible name depend on the announcement alone. The four states without news share
    // one pair, and only the tooltip tells them apart.
    EXPECT_EQ(view.key, c.announce ? "title-update-available" : "title-update-status");
    EXPECT_EQ(view.accessibleName, c.announce ? "Update available" : "No update available");
    EXPECT_EQ(view.tooltip, c.tooltip);
    EXPECT_EQ(view.enabled, c.enabled);
  }
}

TEST(UpdateNoticePresenter, ShownForAnAnnouncedVersionThatIsNotHidden) {
  const std::string optional =
      "Download it from the QuillmereVPN website and run it. Your settings are kept.";
  const std::string required =
      "This update is required. Download it from the QuillmereVPN website and run it to update.";
  struct Case {
    const char* name;
    Update value;
    // Holds the version that was hidden rather than a yes or no. Hiding 1.2.49 therefore does not
    // hide 1.2.50.
    std::optional<std::string> dismissed;
    bool visible;
    std::string sentence;
    // False for a required update, whose card stays, and also whenever no card is shown.
    bool canHide;
  };
  UpdateInfo newerButUnusable = report("1.2.49", true);
  newerButUnusable.checkUnavailable = true;
  const std::vector<Case> cases = {
      {"no result yet", Update::loading(), std::nullopt, false, "", false},
      {"up to date", Update::data(report("1.2.48", false)), std::nullopt, false, "", false},
      {"check unavailable", Update::data(newerButUnusable), std::nullopt, false, "", false},
      {"optional", Update::data(report("1.2.49", true)), std::nullopt, true, optional, true},
      {"required", Update::data(report("1.2.49", true, true)), std::nullopt, true, required, false},
      {"hidden", Update::data(report("1.2.49", true)), "1.2.49", false, "", false},
      {"a newer version after hiding", Update::data(report("1.2.50", true)), "1.2.49", true,
       optional, true},
      {"re-check keeps the card", Update::data(report("1.2.49", true)).asReloading(), std::nullopt,
       true, optional, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UpdateNoticeView view = presentUpdateNotice(c.value, c.dismissed);
    EXPECT_EQ(view.visible, c.visible);
    EXPECT_EQ(view.sentence, c.sentence);
    EXPECT_EQ(view.canHide, c.canHide);
    // A hidden card is checked only for its empty sentence and missing hide option. A visible one
    // must repeat its own version in the title, such as "Update available: version 1.2.50".
    if (c.visible) {
      EXPECT_EQ(view.title, "Update available: version " + view.version);
    }
  }
}

}  // namespace
}  // namespace quillmere::ui
