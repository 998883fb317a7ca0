/*
 * Turns the state of an update check into the texts, key and enabled flag of the title bar's
 * button. The announcement is decided first and returns early, so loading and failure shape the
 * view just when there is nothing to announce.
 */
#include "ui/presenters/update_status_presenter.h"

#include "core/build/build_settings.h"

namespace quillmere::ui {

bool announcesUpdate(const providers::AsyncValue<update::UpdateInfo>& update) {
  const update::UpdateInfo* info = update.valueOrNull();
  return info != nullptr && info->updateAvailable && !info->checkUnavailable;
}

UpdateStatusView presentUpdateStatus(const providers::AsyncValue<update::UpdateInfo>& update) {
  UpdateStatusView view;
  view.announce = announcesUpdate(update);
  if (view.announce) {
    view.key = kUpdateAvailableKey;
    view.accessibleName = "Update available";
    view.tooltip = "New version " + update.value().version + " is ready. Click to download it.";
    return view;
  }
  const std::string version = "Version " + std::string(build::kAppVersion) + " (build " +
                              std::string(build::kAppBuildText) + ")";
  view.key = kUpdateStatusKey;
  view.accessibleName = "No update available";
  // A repeated check over an update that is still announced has returned above with the default,
  // enabled, so the download stays reachable while it runs.
  view.enabled = !update.isLoading();
  const update::UpdateInfo* info = update.valueOrNull();
  if (update.isLoading()) {
    view.tooltip = "Checking for updates…";
  } else if (info != nullptr && !info->checkUnavailable) {
    view.tooltip = "You’re up to date · " + version;
  } else {
    view.tooltip = version + " · We’ll check for updates again soon. Click to check now.";
  }
  return view;
}

}  // namespace quillmere::ui
