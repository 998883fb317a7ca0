// The title bar's "Updates" button: green and opening the download page while an update is
// announced, muted and re-checking otherwise.
#pragma once

#include <string>

#include "core/providers/async_value.h"
#include "update/trusted_release.h"

namespace quillmere::ui {

inline constexpr const char* kUpdateStatusLabel = "Updates";
inline constexpr const char* kUpdateAvailableKey = "title-update-available";
inline constexpr const char* kUpdateStatusKey = "title-update-status";

// An update result exists, it is newer and the check was not unavailable. A repeated check keeps
// the previous result.
bool announcesUpdate(const providers::AsyncValue<update::UpdateInfo>& update);

struct UpdateStatusView {
  bool announce = false;
  std::string key;             // element key
  std::string accessibleName;  // "Update available" / "No update available"
  std::string tooltip;
  bool enabled = true;
  bool operator==(const UpdateStatusView&) const = default;
};

UpdateStatusView presentUpdateStatus(const providers::AsyncValue<update::UpdateInfo>& update);

}  // namespace quillmere::ui
