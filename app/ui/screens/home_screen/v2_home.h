// The home screen: the connection's headline and action around the orbit control, the chosen
// location with what is known about the tunnel, a faster location, the recent locations, the
// protections, the last connection events, the live session while a tunnel is up, and the own
// promotions, as one vertical scrolling page. Every decision comes from the home presenter; the
// view builds its children once and on every change of its inputs sets only what differs.
#pragma once

#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/providers/provider_container.h"
#include "ui/presenters/home_presenter.h"
#include "ui/presenters/live_session_presenter.h"
#include "ui/presenters/provider_bridge.h"
#include "ui/screens/shared/screen_actions.h"
#include "ui/section/app_section.h"

class QVBoxLayout;

namespace quillmere::ui {

class OrbitControl;
class LiveSessionCard;
class HomeLocationCard;
class HomeRecentCard;
class HomeProtectionCard;
class HomeActivityCard;
class HomePromotions;
class HomeHeader;

class V2Home final : public QWidget {
 public:
  explicit V2Home(providers::ProviderContainer& container,
                  std::unique_ptr<ScreenActions> actions = nullptr, QWidget* parent = nullptr);
  ~V2Home() override;

  // The place of the update notice, at the top of the page; it takes no room while empty.
  void setUpdateNotice(QWidget* notice);

  const HomeViewModel& viewModel() const { return vm_; }
  bool liveSessionShown() const { return liveShown_; }
  // Recomputes the view model now instead of at the end of this turn of the event loop.
  void refreshNow();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void apply(const HomeViewModel& vm);
  void onOrbitPressed();
  void onRecentPressed(const ServerModel& server);

  providers::ProviderContainer& container_;
  std::unique_ptr<ScreenActions> actions_;
  // Every change of a watched provider in one turn of the loop refreshes once, as on the other
  // screens.
  design::ProviderBridge refresh_;
  bool defaultRequestPending_ = false;
  bool liveShown_ = false;
  bool firstApply_ = true;
  HomeViewModel vm_;
  std::optional<async::Future<void>> running_;  // the last connect or disconnect

  QScrollArea* scroll_ = nullptr;
  class HomeContent* content_ = nullptr;
  QWidget* noticeSlot_ = nullptr;
  QVBoxLayout* noticeLayout_ = nullptr;
  HomeHeader* header_ = nullptr;
  OrbitControl* orbit_ = nullptr;
  HomeLocationCard* location_ = nullptr;
  LiveSessionCard* live_ = nullptr;
  HomeRecentCard* recent_ = nullptr;
  HomeProtectionCard* protection_ = nullptr;
  HomeActivityCard* activity_ = nullptr;
  HomePromotions* promos_ = nullptr;
};

}  // namespace quillmere::ui
