// The title bar's "Updates" button. While an update is announced it is filled green and opens the
// fixed Windows download page; otherwise it is muted and checks again (disabled while a check
// runs). Its element key follows the announcement: "title-update-available" or
// "title-update-status".
#pragma once

#include <QWidget>
#include <optional>

#include "core/providers/provider_container.h"
#include "ui/presenters/provider_bridge.h"
#include "ui/presenters/update_status_presenter.h"

namespace quillmere::ui {

namespace design {
class V2Button;
}

class V2UpdateStatus final : public QWidget {
 public:
  explicit V2UpdateStatus(providers::ProviderContainer& container, QWidget* parent = nullptr);

  design::V2Button* button() const { return button_; }
  const UpdateStatusView& view() const { return *shown_; }
  void refreshNow();

 private:
  void apply(const UpdateStatusView& view);

  providers::ProviderContainer& container_;
  design::ProviderBridge refresh_;
  std::optional<UpdateStatusView> shown_;
  design::V2Button* button_ = nullptr;
};

}  // namespace quillmere::ui
