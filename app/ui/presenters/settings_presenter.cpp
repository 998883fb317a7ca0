/*
 * Turns the stored settings, the live connection and two asynchronous checks into the texts and
 * switches of one page. presentSettings gathers everything into a fresh view and calls the line
 * functions, which can also be used alone. Each switch shows the stored setting, while the line
 * beside it also takes in what the connection has active, so the two can differ.
 */
#include "ui/presenters/settings_presenter.h"

#include "connection/protection_status.h"
#include "core/build/build_settings.h"
#include "service/readiness_failure.h"

namespace quillmere::ui {

namespace {

using connection::VpnState;
using connection::VpnStatus;
using service::ServiceReadiness;
using settings::AppThemeMode;
namespace t = settings_text;

// The previous result counts while a repeated check runs; only a first check has none.
template <class T>
bool firstCheckRunning(const providers::AsyncValue<T>& value) {
  return value.isLoading() && !value.hasValue() && !value.hasError();
}

}  // namespace

std::string readinessLine(const providers::AsyncValue<ServiceReadiness>& readiness) {
  if (firstCheckRunning(readiness)) return t::kReadinessChecking;
  // An error is handled before the value is read, so a failed check is not reported with a
  // readiness result.
  if (readiness.hasError()) {
    try {
      // Rethrowing recovers the exception's type: a ReadinessException adds its own text, and any
      // other falls through to the general failure line.
      std::rethrow_exception(readiness.error());
    } catch (const service::ReadinessException& failure) {
      return "Unavailable · Verification failed (" + failure.toString() + ").";
    } catch (...) {
    }
    return t::kReadinessFailed;
  }
  switch (readiness.value()) {
    case ServiceReadiness::available:
      return t::kReadinessReady;
    case ServiceReadiness::unavailable:
      return t::kReadinessNotReady;
    case ServiceReadiness::error:
      break;
  }
  return t::kReadinessFailed;
}

std::string updateLine(const providers::AsyncValue<update::UpdateInfo>& update) {
  if (firstCheckRunning(update)) return t::kUpdateChecking;
  const update::UpdateInfo* info = update.valueOrNull();
  // Testing checkUnavailable before updateAvailable keeps a version from being announced when its
  // check could not be made.
  if (info == nullptr || info->checkUnavailable) return t::kUpdateLater;
  if (info->updateAvailable) {
    return "New version " + info->version + " is ready. Download it from " +
           std::string(build::kWebSiteName) + ".";
  }
  return t::kUpToDate;
}

std::string protectionLine(const VpnState& vpn, bool active, bool configured, const char* ending) {
  return std::string(connection::protectionStatusLabel(
             connection::protectionStatus(vpn, active, configured))) +
         ending;
}

// Held traffic counts as an operation whatever the status is.
bool connectionOperationInProgress(const VpnState& vpn) {
  return vpn.status == VpnStatus::connecting || vpn.status == VpnStatus::disconnecting ||
         vpn.networkBlocked;
}

SettingsView presentSettings(const settings::SettingsState& settings, const VpnState& vpn,
                             const providers::AsyncValue<ServiceReadiness>& readiness,
                             const providers::AsyncValue<update::UpdateInfo>& update) {
  SettingsView view;
  for (const auto& [label, mode] :
       {std::pair{"System", AppThemeMode::system}, std::pair{"Light", AppThemeMode::light},
        std::pair{"Dark", AppThemeMode::dark}}) {
    // A chip is selected by the stored mode, so System stays marked whichever brightness is on
    // screen.
    view.themeChips.push_back({label, mode, settings.themeMode == mode});
  }
  view.killSwitchOn = settings.killSwitch;
  view.killSwitchLine =
      protectionLine(vpn, vpn.activeKillSwitch, settings.killSwitch, t::kKillSwitchEnding);
  view.dnsProtectionOn = settings.dnsLeakProtection;
  view.dnsProtectionLine =
      protectionLine(vpn, vpn.activeDnsProtection, settings.dnsLeakProtection, t::kDnsEnding);
  view.readinessLine = readinessLine(readiness);
  // This asks isLoading, not firstCheckRunning: during a repeated check the button is disabled
  // although the line keeps the earlier result.
  view.checkServiceEnabled = !readiness.isLoading();
  view.updateLine = updateLine(update);
  view.checkUpdatesEnabled = !update.isLoading();
  view.versionText = std::string(build::kAppVersionFull);
  view.operationInProgress = connectionOperationInProgress(vpn);
  return view;
}

}  // namespace quillmere::ui
