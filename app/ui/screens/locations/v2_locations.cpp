#include "ui/screens/locations/v2_locations.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>

#include "catalog/servers_notifier.h"
#include "connection/vpn_notifier.h"
#include "ui/elements/favourite_button.h"
#include "ui/elements/flow_layout.h"
#include "ui/elements/keyboard.h"
#include "ui/elements/page_scroll_bar.h"
#include "ui/elements/v2_button.h"
#include "ui/elements/v2_card.h"
#include "ui/elements/v2_chip.h"
#include "ui/elements/v2_loading.h"
#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_search_field.h"
#include "ui/elements/v2_text.h"
#include "ui/elements/v2_theme_host.h"
#include "ui/elements/view_apply.h"
#include "ui/elements/wrapping_card.h"
#include "ui/screens/locations/location_list_accessibility.h"
#include "ui/screens/locations/location_list_model.h"
#include "ui/screens/locations/location_row_delegate.h"
#include "ui/section/app_section.h"

namespace quillmere::ui {

namespace {

using catalog::ServerFilter;
using catalog::serversProvider;
using catalog::ServersState;
using connection::vpnProvider;
using connection::VpnState;
using design::toQString;
using design::V2Button;
using design::V2ButtonKind;
using design::V2Icon;
using design::V2Text;
using design::V2Theme;
using design::V2Typography;
namespace t = locations_text;

// The parts of the connection state this screen is drawn from.
struct VpnPart {
  connection::VpnStatus status;
  std::string currentId;
  bool networkBlocked;
  bool operator==(const VpnPart&) const = default;
};

V2Text* text(const char* content, V2Text::StyleSource style) {
  auto* label = new V2Text(QString::fromUtf8(content), std::move(style));
  return label;
}

V2Text::StyleSource bodySmallMuted() {
  return [](const V2Theme& th) { return th.text.bodySmall.withColor(th.muted); };
}

using design::setEnabledIfChanged;
using design::setShown;
using design::setTextIfChanged;

}  // namespace

V2Locations::V2Locations(providers::ProviderContainer& container, QWidget* parent)
    : V2Locations(container, std::unique_ptr<ScreenActions>(), parent) {}

V2Locations::V2Locations(providers::ProviderContainer& container,
                         std::unique_ptr<ScreenActions> screenActions, QWidget* parent)
    : QWidget(parent),
      container_(container),
      actions_(screenActions ? std::move(screenActions) : containerScreenActions(container)),
      refresh_([this] { refreshNow(); }) {
  setObjectName("v2-locations");
  setAttribute(Qt::WA_TranslucentBackground);
  servers_ = container_.read(serversProvider.notifier());
  vpn_ = container_.read(vpnProvider.notifier());

  model_ = new LocationListModel(this);
  LocationRowDelegate::Actions actions;
  actions.tap = [this](int row) { tap(row); };
  actions.favourite = [this](const std::string& id) { (void)servers_->toggleFavourite(id); };
  actions.toggleGroup = [this] { toggleGroup(); };
  delegate_ = new LocationRowDelegate(*model_, std::move(actions), this);

  list_ = new QListView(this);
  list_->setObjectName("v2-location-list");
  LocationListAccess access;
  access.choose = [this](int row) { tap(row); };
  access.favourite = [this](const std::string& id) { (void)servers_->toggleFavourite(id); };
  access.toggleGroup = [this] { toggleGroup(); };
  setAccessibleLocationModel(list_, model_, std::move(access));
  // Named after its interface is chosen: naming it makes the interface when a client listens.
  list_->setAccessibleName(QStringLiteral("Locations"));  // the navigation item's label
  list_->setItemDelegate(delegate_);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* bar = new design::PageScrollBar;
  bar->setObjectName("v2-locations-scroll-bar");
  list_->setVerticalScrollBar(bar);
  list_->verticalScrollBar()->setSingleStep(design::theme().page.scrollStep);
  list_->setMouseTracking(true);
  list_->setUniformItemSizes(false);
  // A long list is laid out a batch of rows per turn of the loop, so that no frame waits for all.
  list_->setLayoutMode(QListView::Batched);
  list_->setBatchSize(200);
  // The page background shows through. (A style sheet here would reach the search field in the
  // header and repaint it in the platform's colours.)
  list_->setAttribute(Qt::WA_TranslucentBackground);
  list_->viewport()->setAutoFillBackground(false);
  list_->setAutoFillBackground(false);
  list_->viewport()->installEventFilter(this);
  list_->installEventFilter(this);
  QObject::connect(list_, &QListView::activated, this, [this](const QModelIndex& index) {
    if (!index.isValid()) return;
    if (model_->kind(index.row()) == LocationListModel::Kind::location) tap(index.row());
    if (model_->kind(index.row()) == LocationListModel::Kind::group) toggleGroup();
  });

  // The favourite button of the current row: a real control over that row's star, so that the
  // keyboard reaches it (Tab from the list) and assistive technologies hear its state. The other
  // rows' stars are painted by the delegate and answer the pointer there.
  favourite_ = new design::FavouriteButton(list_->viewport());
  favourite_->setObjectName("v2-location-favourite");
  favourite_->hide();
  QObject::connect(favourite_, &QAbstractButton::clicked, this, [this] {
    if (!favouriteId_.empty()) (void)servers_->toggleFavourite(favouriteId_);
  });
  QObject::connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
                   [this] { placeFavourite(); });
  QObject::connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this,
                   [this] { placeFavourite(); });
  QObject::connect(model_, &QAbstractItemModel::dataChanged, this, [this] { placeFavourite(); });
  QObject::connect(model_, &QAbstractItemModel::modelReset, this, [this] { placeFavourite(); });
  QObject::connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { placeFavourite(); });
  QObject::connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { placeFavourite(); });
  QObject::connect(model_, &QAbstractItemModel::layoutChanged, this, [this] { placeFavourite(); });
  QWidget::setTabOrder(list_, favourite_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);

  buildHeader();
  list_->setIndexWidget(model_->index(0), header_);

  refresh_.watch(container_, serversProvider);
  refresh_.watch(container_, vpnProvider.select([](const VpnState& s) {
    return VpnPart{s.status, s.currentServer ? s.currentServer->id : std::string(),
                   s.networkBlocked};
  }));
  refreshNow();

  // Each opening asks for a fresh catalog, in a task queued behind the one creating the screen;
  // a screen discarded before then asks for nothing.
  openingRefresh_ = async::Timer::once(async::Duration{0}, [this] { (void)servers_->refresh(); });
}

V2Locations::~V2Locations() = default;

void V2Locations::buildHeader() {
  header_ = new QWidget;
  header_->setObjectName("v2-locations-header");
  header_->setAttribute(Qt::WA_TranslucentBackground);
  header_->installEventFilter(this);
  const design::V2PageStyle& pageStyle = design::theme().page;
  const design::V2LocationsStyle& style = design::theme().locations;
  auto* column = new QVBoxLayout(header_);
  column->setContentsMargins(pageStyle.insetHorizontal, pageStyle.insetTop,
                             pageStyle.insetHorizontal, 0);
  column->setSpacing(0);

  column->addWidget(text(t::kHeadline, design::textStyle(&V2Typography::headlineMedium)));
  column->addSpacing(style.headlineGap);

  auto* chips = new QHBoxLayout;
  chips->setSpacing(style.chipSpacing);
  allChip_ = new design::V2Chip(QString::fromUtf8(t::kAllLocations));
  allChip_->setObjectName("locations-filter-all");
  favouritesChip_ = new design::V2Chip(QString::fromUtf8(t::kFavourites));
  favouritesChip_->setObjectName("locations-filter-favourites");
  for (auto [chip, value] : {std::pair{allChip_, ServerFilter::premium},
                             std::pair{favouritesChip_, ServerFilter::fav}}) {
    QObject::connect(chip, &QAbstractButton::clicked, this, [this, value = value] {
      servers_->setFilter(value);
      refreshNow();  // a chip never unselects itself
    });
    chips->addWidget(chip);
  }
  design::moveFocusWithArrows({allChip_, favouritesChip_});
  chips->addStretch(1);
  column->addLayout(chips);
  column->addSpacing(style.chipsGap);

  column->addWidget(text(t::kFreeLine, design::textStyle(&V2Typography::bodyMedium)));
  column->addSpacing(style.lineGap);
  column->addWidget(text(t::kMonitorLine, bodySmallMuted()));
  column->addSpacing(style.lineGap);
  column->addWidget(text(t::kWindowsLine, bodySmallMuted()));
  column->addSpacing(style.linesGap);

  auto* searchRow = new QHBoxLayout;
  searchRow->setSpacing(style.searchSpacing);
  auto* field = new design::V2SearchField(QString::fromUtf8(t::kSearchLabel),
                                          QString::fromUtf8(t::kSearchHint));
  field->setObjectName("locations-search-field");
  search_ = field->lineEdit();
  search_->setObjectName("locations-search");
  // The search lives in the catalog state, so it survives leaving the screen.
  field->setText(toQString(servers_->state().searchQuery));
  field->setOnChanged([this](const QString& value) { servers_->setSearch(value.toStdString()); });
  searchRow->addWidget(field, 1);
  refreshButton_ = new V2Button(V2ButtonKind::icon, QString(), V2Icon::refresh);
  refreshButton_->setObjectName("locations-refresh");
  refreshButton_->setToolTip(QString::fromUtf8(t::kRefreshTooltip));
  refreshButton_->setAccessibleName(QString::fromUtf8(t::kRefreshTooltip));
  QObject::connect(refreshButton_, &QAbstractButton::clicked, this,
                   [this] { (void)servers_->refresh(); });
  searchRow->addWidget(refreshButton_, 0, Qt::AlignVCenter);
  column->addLayout(searchRow);
  column->addSpacing(style.searchGap);

  auto* countRow = new FlowLayout(style.countSpacing, style.countLineSpacing);
  count_ = new V2Text(QString(), design::textStyle(&V2Typography::labelLarge));
  count_->setObjectName("v2-location-count");
  count_->setWrap(false);
  count_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);  // as wide as its text
  countRow->addWidget(count_);
  sort_ = new V2Button(V2ButtonKind::text, QString(), V2Icon::sort);
  sort_->setObjectName("locations-sort");
  QObject::connect(sort_, &QAbstractButton::clicked, this, [this] { servers_->toggleSort(); });
  countRow->addWidget(sort_);
  column->addLayout(countRow);

  verified_ = new V2Text(QString(), bodySmallMuted());
  verified_->setObjectName("locations-verified");
  column->addWidget(verified_);

  // The sentence with 12 above and below it, all shown or hidden together.
  busy_ = new QWidget;
  busy_->setObjectName("locations-busy");
  auto* busyColumn = new QVBoxLayout(busy_);
  busyColumn->setContentsMargins(0, style.busyMargin, 0, style.busyMargin);
  busyColumn->addWidget(
      text(t::kBusySentence, [](const V2Theme& th) { return th.text.bodyMedium; }));
  column->addWidget(busy_);
  column->addSpacing(style.busyGap);

  loading_ = new design::V2Loading(QString::fromUtf8(t::kLoading));
  loading_->setObjectName("locations-loading");
  loading_->setContentsMargins(0, 0, 0, style.loadingGap);
  column->addWidget(loading_, 0, Qt::AlignLeft);

  auto* issue = new QWidget;
  auto* issueColumn = new QVBoxLayout(issue);
  issueColumn->setContentsMargins(0, 0, 0, 0);
  issueColumn->setSpacing(0);
  issueColumn->addWidget(text(t::kIssueTitle, [](const V2Theme& th) {
    return th.text.bodyLarge.withWeight(th.locations.issueTitleWeight);
  }));
  issueColumn->addSpacing(style.issueGap);
  issueColumn->addWidget(text(t::kIssueBody, design::textStyle(&V2Typography::bodyMedium)));
  retry_ = new V2Button(V2ButtonKind::text, QString::fromUtf8(t::kRetry));
  retry_->setObjectName("locations-retry");
  QObject::connect(retry_, &QAbstractButton::clicked, this, [this] { (void)servers_->refresh(); });
  issueColumn->addWidget(retry_, 0, Qt::AlignLeft);
  issueCard_ = wrappingCard(QString(), issue);
  issueCard_->setObjectName("locations-availability-card");
  column->addWidget(issueCard_);

  emptyText_ = new V2Text(QString(), design::textStyle(&V2Typography::bodyMedium));
  emptyCard_ = wrappingCard(QString(), emptyText_);
  emptyCard_->setObjectName("locations-empty-card");
  column->addWidget(emptyCard_);
  // The cards stand apart from the rows below them.
  column->addSpacing(design::theme().locationRow.cardGap);
}

void V2Locations::refreshNow() {
  // The published record itself, shared: the list's rows point into it and are made as shown.
  apply(presentLocations(container_.readShared(serversProvider), vpn_->state()));
}

void V2Locations::apply(LocationsView view) {
  // A pressed chip toggles itself; it follows the filter again even when that did not change.
  allChip_->setSelected(view.chips[0].selected);
  favouritesChip_->setSelected(view.chips[1].selected);
  // The rows go to the list's model, which keeps them; the page part is compared here.
  model_->apply(view, groupOpen_);
  LocationsView page = std::move(view);
  page.rows.clear();
  page.unavailable.clear();
  if (shown_ && *shown_ == page) return;
  setEnabledIfChanged(refreshButton_, page.refreshEnabled);
  setTextIfChanged(count_, toQString(page.countText));
  setTextIfChanged(sort_, page.sortLabel);
  setShown(verified_, page.verifiedLine.has_value());
  if (page.verifiedLine) setTextIfChanged(verified_, toQString(*page.verifiedLine));
  setShown(busy_, page.showBusySentence);
  setShown(loading_, page.showLoading);
  setShown(issueCard_, page.card == LocationsCard::availability);
  setEnabledIfChanged(retry_, page.retryEnabled);
  const bool empty =
      page.card == LocationsCard::noFavourites || page.card == LocationsCard::noLocations;
  setShown(emptyCard_, empty);
  if (empty) setTextIfChanged(emptyText_, toQString(page.cardText));
  shown_ = std::move(page);
  updateHeaderHeight();
}

void V2Locations::updateHeaderHeight() {
  // Until the screen is shown the list has no width of its own yet: laying the header out for a
  // width it never has would only cost time; the showing does it once at the real width.
  if (!isVisible()) return;
  const int width = list_->viewport()->width();
  QLayout* layout = header_->layout();
  layout->activate();
  const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                 : layout->totalSizeHint().height();
  delegate_->setHeaderHeight(height);
}

void V2Locations::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updateHeaderHeight();
}

bool V2Locations::eventFilter(QObject* watched, QEvent* event) {
  // The focus ring is for keyboard users: shown once the list is reached or moved in by keys,
  // hidden again by a press of the pointer.
  const auto showFocus = [this](bool show) {
    delegate_->setShowFocus(show);
    list_->viewport()->update();
  };
  if (watched == list_ && event->type() == QEvent::FocusIn) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    showFocus(reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
              reason == Qt::ShortcutFocusReason);
  } else if (watched == list_ && event->type() == QEvent::KeyPress) {
    showFocus(true);
    // On the unavailable group's header, Right opens it and Left closes it (as Return toggles).
    const int key = static_cast<QKeyEvent*>(event)->key();
    const QModelIndex current = list_->currentIndex();
    if ((key == Qt::Key_Right || key == Qt::Key_Left) && current.isValid() &&
        model_->kind(current.row()) == LocationListModel::Kind::group &&
        groupOpen_ == (key == Qt::Key_Left)) {
      toggleGroup();
      return true;
    }
  } else if (watched == list_->viewport() && event->type() == QEvent::MouseButtonPress) {
    showFocus(false);
  }
  if ((watched == list_->viewport() && event->type() == QEvent::Resize) ||
      (watched == header_ && event->type() == QEvent::LayoutRequest)) {
    updateHeaderHeight();
  }
  // The rows move when the list lays them out again: the button follows before each paint.
  if (watched == list_->viewport() &&
      (event->type() == QEvent::Paint || event->type() == QEvent::Resize)) {
    placeFavourite();
  }
  return QWidget::eventFilter(watched, event);
}

void V2Locations::toggleGroup() {
  groupOpen_ = !groupOpen_;
  model_->setGroupOpen(groupOpen_);
}

void V2Locations::placeFavourite() {
  const QModelIndex current = list_->currentIndex();
  const int row = current.isValid() ? current.row() : -1;
  const bool location =
      row >= 0 && row < model_->count() && model_->kind(row) == LocationListModel::Kind::location;
  const QRect rect = location ? list_->visualRect(current) : QRect();
  if (!location || rect.isEmpty()) {
    if (favourite_->hasFocus()) list_->setFocus(Qt::OtherFocusReason);
    favourite_->hide();
    favouriteId_.clear();
    if (delegate_->starButtonRow() != -1) {
      delegate_->setStarButtonRow(-1);
      list_->viewport()->update();
    }
    return;
  }
  const LocationListModel::Item item = model_->item(row);
  favouriteId_ = item.location.id;
  favourite_->setFavourite(item.location.favourite, toQString(item.location.favouriteTooltip));
  favourite_->setGeometry(LocationRowDelegate::rowAreas(rect, item.location).star);
  if (delegate_->starButtonRow() != row) {
    delegate_->setStarButtonRow(row);
    list_->viewport()->update();
  }
  favourite_->show();
}

void V2Locations::tap(int row) {
  if (row < 0 || row >= model_->count()) return;
  if (model_->kind(row) != LocationListModel::Kind::location) return;
  const LocationListModel::Item item = model_->item(row);
  const LocationTap decision = decideLocationTap(servers_->state(), vpn_->state(), item.location.id,
                                                 item.location.countryCode);
  switch (decision.action) {
    case LocationTap::Action::none:
      return;
    case LocationTap::Action::refresh:
      (void)servers_->refresh();
      return;
    case LocationTap::Action::connect:
      (void)actions_->connect(*decision.server);
      break;
    case LocationTap::Action::select:
      actions_->selectServer(*decision.server);
      break;
  }
  if (decision.goHome) actions_->showSection(AppSection::home);
}

}  // namespace quillmere::ui
