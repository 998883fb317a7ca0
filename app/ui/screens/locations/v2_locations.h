// The locations screen: one scrolling list whose first row is the page header (headline, filter
// chips, notes, search, count and sort, availability notes and cards) and whose other rows are the
// offered locations, painted by a delegate, then the folded group of unavailable ones. Every
// decision comes from presentLocations; this view only applies it and calls the controllers.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "core/async/timer.h"
#include "core/providers/provider_container.h"
#include "ui/presenters/locations_presenter.h"
#include "ui/presenters/provider_bridge.h"
#include "ui/screens/shared/screen_actions.h"

class QLineEdit;
class QListView;

namespace quillmere::catalog {
class ServersNotifier;
}
namespace quillmere::connection {
class VpnNotifier;
}

namespace quillmere::ui {

namespace design {
class FavouriteButton;
class V2Button;
class V2Card;
class V2Chip;
class V2Loading;
class V2Text;
}  // namespace design

class LocationListModel;
class LocationRowDelegate;

class V2Locations final : public QWidget {
 public:
  explicit V2Locations(providers::ProviderContainer& container, QWidget* parent = nullptr);
  // A press asks `actions` (when none, those of `container`) to connect, select or go home.
  V2Locations(providers::ProviderContainer& container, std::unique_ptr<ScreenActions> actions,
              QWidget* parent = nullptr);
  ~V2Locations() override;

  QListView* list() const { return list_; }
  LocationListModel* model() const { return model_; }
  // The page part of the view shown (its rows are in the model).
  const LocationsView& view() const { return *shown_; }
  // Recomputes and applies the view at once (tests and benchmarks; normally coalesced).
  void refreshNow();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void buildHeader();
  void apply(LocationsView view);
  void updateHeaderHeight();
  void tap(int row);
  void toggleGroup();
  // Lays the favourite button over the star of the current row when that is a location.
  void placeFavourite();

  providers::ProviderContainer& container_;
  std::shared_ptr<catalog::ServersNotifier> servers_;
  std::shared_ptr<connection::VpnNotifier> vpn_;
  std::unique_ptr<ScreenActions> actions_;
  design::ProviderBridge refresh_;
  async::Timer openingRefresh_;
  std::optional<LocationsView> shown_;
  bool groupOpen_ = false;

  QListView* list_ = nullptr;
  LocationListModel* model_ = nullptr;
  LocationRowDelegate* delegate_ = nullptr;
  design::FavouriteButton* favourite_ = nullptr;
  std::string favouriteId_;

  QWidget* header_ = nullptr;
  design::V2Chip* allChip_ = nullptr;
  design::V2Chip* favouritesChip_ = nullptr;
  QLineEdit* search_ = nullptr;
  design::V2Button* refreshButton_ = nullptr;
  design::V2Text* count_ = nullptr;
  design::V2Button* sort_ = nullptr;
  design::V2Text* verified_ = nullptr;
  QWidget* busy_ = nullptr;
  design::V2Loading* loading_ = nullptr;
  design::V2Card* issueCard_ = nullptr;
  design::V2Button* retry_ = nullptr;
  design::V2Card* emptyCard_ = nullptr;
  design::V2Text* emptyText_ = nullptr;
};

}  // namespace quillmere::ui
