// The update card at the top of the home screen: shown while an update is announced and its
// version is not the one the user hid; a required update cannot be hidden.
#pragma once

#include <optional>
#include <string>

#include "core/providers/async_value.h"
#include "update/trusted_release.h"

namespace quillmere::ui {

inline constexpr const char* kUpdateNoticeKey = "home-update-available";
inline constexpr const char* kGetUpdate = "Get update";
inline constexpr const char* kHideUpdateTooltip = "Hide until the next version";

struct UpdateNoticeView {
  bool visible = false;
  std::string version;   // what hiding stores in the dismissed version
  std::string title;     // "Update available: version 1.2.49"
  std::string sentence;  // the optional or the required wording
  bool canHide = false;  // only an update that is not required
  bool operator==(const UpdateNoticeView&) const = default;
};

UpdateNoticeView presentUpdateNotice(const providers::AsyncValue<update::UpdateInfo>& update,
                                     const std::optional<std::string>& dismissedVersion);

}  // namespace quillmere::ui
