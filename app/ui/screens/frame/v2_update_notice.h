// The update card at the top of the home screen (element key "home-update-available"): the
// announced version, the optional or required wording, "Get update" (the fixed Windows download
// page) and, only for an update that is not required, a button that hides the card until another
// version is announced. Takes no room while there is nothing to announce.
#pragma once

#include <QWidget>
#include <optional>

#include "core/providers/provider_container.h"
#include "ui/presenters/provider_bridge.h"
#include "ui/presenters/update_notice_presenter.h"

class QVBoxLayout;

namespace quillmere::ui {

namespace design {
class V2Button;
class V2Card;
class V2Text;
}  // namespace design

class V2UpdateNotice final : public QWidget {
 public:
  explicit V2UpdateNotice(providers::ProviderContainer& container, QWidget* parent = nullptr);

  const UpdateNoticeView& view() const { return *shown_; }
  void refreshNow();

 private:
  void apply(const UpdateNoticeView& view);

  providers::ProviderContainer& container_;
  design::ProviderBridge refresh_;
  std::optional<UpdateNoticeView> shown_;
  QVBoxLayout* outer_ = nullptr;
  design::V2Card* card_ = nullptr;
  design::V2Text* title_ = nullptr;
  design::V2Text* sentence_ = nullptr;
  design::V2Button* hide_ = nullptr;
};

}  // namespace quillmere::ui
