// The settings screen: theme choice, the two protection switches with the word on their present
// state, the service and update checks with their buttons, the version, the about box and the
// privacy note. Every decision comes from presentSettings; this view applies it and calls the
// settings controller or invalidates the check providers.
#pragma once

#include <QWidget>
#include <optional>

#include "core/providers/provider_container.h"
#include "ui/presenters/provider_bridge.h"
#include "ui/presenters/settings_presenter.h"
#include "ui/presenters/sponsor_policy.h"

class QScrollArea;

namespace quillmere::ui {

namespace design {
class V2Button;
class V2Chip;
class V2Switch;
class V2Text;
}  // namespace design

// Where a sponsor could be placed. It renders nothing and takes no room, whatever it is given: the
// application has no advertising or sponsor provider.
class SponsorSlot final : public QWidget {
 public:
  SponsorSlot(SponsorPlacement placement, const SponsorPolicy& policy, QWidget* parent = nullptr);
  void setOperationInProgress(bool inProgress) { operationInProgress_ = inProgress; }
  QSize sizeHint() const override { return {0, 0}; }
  QSize minimumSizeHint() const override { return {0, 0}; }

 private:
  SponsorPlacement placement_;
  SponsorPolicy policy_;
  bool operationInProgress_ = false;
};

class V2Settings final : public QWidget {
 public:
  explicit V2Settings(providers::ProviderContainer& container, QWidget* parent = nullptr);
  ~V2Settings() override;

  const SettingsView& view() const { return *shown_; }
  void refreshNow();
  // Opens the standard about box (not modal, deleted when closed).
  void openAbout();

 private:
  void apply(const SettingsView& view);

  providers::ProviderContainer& container_;
  design::ProviderBridge refresh_;
  std::optional<SettingsView> shown_;

  QScrollArea* scroll_ = nullptr;
  std::vector<design::V2Chip*> themeChips_;
  design::V2Switch* killSwitch_ = nullptr;
  design::V2Text* killSwitchLine_ = nullptr;
  design::V2Switch* dnsProtection_ = nullptr;
  design::V2Text* dnsProtectionLine_ = nullptr;
  design::V2Text* readinessLine_ = nullptr;
  design::V2Button* checkService_ = nullptr;
  design::V2Text* updateLine_ = nullptr;
  design::V2Button* checkUpdates_ = nullptr;
  SponsorSlot* sponsor_ = nullptr;
};

}  // namespace quillmere::ui
