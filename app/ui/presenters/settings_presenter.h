// The settings screen's decisions: the theme chips, the protection switches with the honest word on
// their present state, the service readiness and update lines with their buttons, and the fixed
// texts of the page.
#pragma once

#include <string>
#include <vector>

#include "connection/vpn_state.h"
#include "core/providers/async_value.h"
#include "service/service_readiness.h"
#include "settings/settings_state.h"
#include "update/trusted_release.h"

namespace quillmere::ui {

namespace settings_text {
inline constexpr const char* kHeadline = "Make it yours";
inline constexpr const char* kAppearance = "Appearance";
inline constexpr const char* kAppearanceLine =
    "Choose your look. System follows Windows appearance.";
inline constexpr const char* kConnection = "Connection";
inline constexpr const char* kAutoConnect = "Auto-connect";
inline constexpr const char* kAutoConnectLine =
    "Coming in a future update. For now, press Connect when you want protection.";
inline constexpr const char* kKillSwitch = "Kill switch";
inline constexpr const char* kKillSwitchEnding = " · Changes apply to your next connection.";
inline constexpr const char* kDnsProtection = "DNS leak protection";
inline constexpr const char* kDnsEnding = " · Configured does not mean active.";
inline constexpr const char* kApplication = "Application";
inline constexpr const char* kVpnService = "VPN service";
inline constexpr const char* kCheckService = "Check service";
inline constexpr const char* kUpdates = "Updates";
inline constexpr const char* kCheckUpdates = "Check updates";
inline constexpr const char* kVersion = "Version";
inline constexpr const char* kAbout = "About QuillmereVPN";
inline constexpr const char* kAboutLine = "Free Private VPN · No account or subscription required.";
inline constexpr const char* kAppName = "QuillmereVPN";
inline constexpr const char* kAboutParagraph =
    "Windows free guest VPN. Security readiness and real-device acceptance are required before "
    "public release.";
inline constexpr const char* kPrivacy = "Privacy";
inline constexpr const char* kPrivacyLine =
    "VPN browsing content, destination URLs and tunnel traffic are not collected for advertising. "
    "No advertising provider is integrated in this candidate.";
inline constexpr const char* kPrivacyLink = "Read our privacy policy";

inline constexpr const char* kReadinessChecking = "Checking the protected service…";
inline constexpr const char* kReadinessReady =
    "Ready · The QuillmereVPN service is running and secure.";
inline constexpr const char* kReadinessNotReady =
    "Not ready · Try Check service, or restart your PC.";
inline constexpr const char* kReadinessFailed = "Unavailable · Service verification failed.";

inline constexpr const char* kUpdateChecking = "Checking for updates…";
inline constexpr const char* kUpdateLater =
    "We’ll check for updates again soon. You’ll see it here when a new version is ready.";
inline constexpr const char* kUpToDate = "You’re up to date.";
}  // namespace settings_text

struct ThemeChipView {
  std::string label;
  settings::AppThemeMode mode = settings::AppThemeMode::system;
  bool selected = false;
  bool operator==(const ThemeChipView&) const = default;
};

struct SettingsView {
  std::vector<ThemeChipView> themeChips;  // System, Light, Dark
  bool killSwitchOn = false;
  std::string killSwitchLine;
  bool dnsProtectionOn = false;
  std::string dnsProtectionLine;
  std::string readinessLine;
  bool checkServiceEnabled = false;
  std::string updateLine;
  bool checkUpdatesEnabled = false;
  std::string versionText;           // "1.2.48+54"
  bool operationInProgress = false;  // what the sponsor slot is told
  bool operator==(const SettingsView&) const = default;
};

// The readiness line; a repeated check keeps the previous result's text, only the first check shows
// "Checking…". A ReadinessException shows its text form.
std::string readinessLine(const providers::AsyncValue<service::ServiceReadiness>& readiness);
// The update line, with the same rule for a repeated check.
std::string updateLine(const providers::AsyncValue<update::UpdateInfo>& update);
// "Configured · Changes apply to your next connection." and the like.
std::string protectionLine(const connection::VpnState& vpn, bool active, bool configured,
                           const char* ending);
// A connection operation is under way: connecting, disconnecting, or traffic held.
bool connectionOperationInProgress(const connection::VpnState& vpn);

SettingsView presentSettings(const settings::SettingsState& settings,
                             const connection::VpnState& vpn,
                             const providers::AsyncValue<service::ServiceReadiness>& readiness,
                             const providers::AsyncValue<update::UpdateInfo>& update);

}  // namespace quillmere::ui
