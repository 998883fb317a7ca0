/*
 * Decides whether the update card appears and fills in its texts; each early return hands back the
 * default view, which is hidden and empty.
 */
#include "ui/presenters/update_notice_presenter.h"

namespace quillmere::ui {

UpdateNoticeView presentUpdateNotice(const providers::AsyncValue<update::UpdateInfo>& update,
                                     const std::optional<std::string>& dismissedVersion) {
  UpdateNoticeView view;
  // A repeated check keeps the previous result, so the card does not blink while it runs.
  const update::UpdateInfo* info = update.valueOrNull();
  if (info == nullptr || !info->updateAvailable || info->checkUnavailable) return view;
  // Only an exact version match hides the card, so dismissing 1.2.48 does not hide 1.2.49. The
  // match is tested without regard to isForced.
  if (dismissedVersion && *dismissedVersion == info->version) return view;
  view.visible = true;
  view.version = info->version;
  view.title = "Update available: version " + info->version;
  view.sentence = info->isForced ? "This update is required. Download it from the QuillmereVPN "
                                   "website and run it to update."
                                 : "Download it from the QuillmereVPN website and run it. Your "
                                   "settings are kept.";
  view.canHide = !info->isForced;
  return view;
}

}  // namespace quillmere::ui
