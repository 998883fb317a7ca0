/*
 * Builds the scrolling home page and keeps it in step with the connection, the settings, the
 * server catalog, the recent servers and the event log. A change in a watched provider leads to
 * refreshNow(), which reads all five, has one view model made from them and gives it to apply();
 * that compares it with the model shown last and updates only the parts that differ. Presses
 * travel the other way, through callbacks that look at the stored model or read the providers
 * again and then call the screen actions. HomeContent positions the parts itself, and the same
 * place() function answers height questions and sets geometry, so the two cannot disagree.
 */
#include "ui/screens/home_screen/v2_home.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "catalog/servers_notifier.h"
#include "connection/recent_servers.h"
#include "connection/vpn_event_log.h"
#include "connection/vpn_notifier.h"
#include "core/build/build_settings.h"
#include "settings/settings_notifier.h"
#include "ui/elements/bleed_slot.h"
#include "ui/elements/country_flag.h"
#include "ui/elements/divider.h"
#include "ui/elements/info_line.h"
#include "ui/elements/page_scroll_bar.h"
#include "ui/elements/promo_tile.h"
#include "ui/elements/protection_line.h"
#include "ui/elements/recent_row.h"
#include "ui/elements/smart_pick_tile.h"
#include "ui/elements/v2_button.h"
#include "ui/elements/v2_card.h"
#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_text.h"
#include "ui/elements/v2_theme_host.h"
#include "ui/elements/v2_tween.h"
#include "ui/elements/view_apply.h"
#include "ui/screens/home_screen/live_session_card.h"
#include "ui/screens/home_screen/orbit_control.h"

namespace quillmere::ui {

using design::toQString;
using design::V2Button;
using design::V2ButtonKind;
using design::V2HomeStyle;
using design::V2Icon;
using design::V2Text;
using design::V2Theme;
using design::V2Typography;

namespace {

using design::setShown;

// Tells assistive technologies that a live region's text changed: a new name raises one
// name-change event.
void announce(QWidget* widget, const QString& text) {
  widget->setAccessibleName(text);
}

// The new text has no parent; the caller hands it to a layout or a parent widget, which then owns
// it.
V2Text* text(const QString& value, V2Text::StyleSource style, bool wrap = true) {
  auto* t = new V2Text(value, std::move(style));
  t->setWrap(wrap);
  return t;
}

// A text style of the home page's own.
V2Text::StyleSource homeStyle(design::V2TextStyle V2HomeStyle::*role) {
  // The role is looked up in the theme passed at call time, so the source holds no copy of one
  // theme's style.
  return [role](const V2Theme& t) { return t.home.*role; };
}

// The placing methods call this on each run instead of storing the numbers, so their next layout
// uses the theme active then.
const V2HomeStyle& homeMetrics() {
  return design::theme().home;
}

// A column holding `child` with `above` and `below` of space around it, so that the space goes
// when the column is hidden.
QWidget* spacedPlace(QWidget* child, int above, int below) {
  // `child` becomes owned by the returned widget, which itself has no parent yet. Callers show or
  // hide the returned widget, not the child, or the margins would stay behind as an empty gap.
  auto* place = new QWidget;
  auto* column = new QVBoxLayout(place);
  column->setContentsMargins(0, above, 0, below);
  column->addWidget(child);
  return place;
}

}  // namespace

// ---- the page's parts ------------------------------------------------------------------------

// Title with the status line under it on the left, the tagline on the right or under them.
class HomeHeader final : public QWidget {
 public:
  // The three texts are plain children without a Qt layout; place() positions them. The
  // height-for-width flag makes the surrounding page ask for a height that fits the wrapped texts.
  HomeHeader() {
    title_ = text(home_text::kPageTitle, design::textStyle(&V2Typography::headlineMedium));
    title_->setParent(this);
    title_->setObjectName("home-title");
    sub_ = text(QString(), design::textStyle(&V2Typography::bodyMedium, 0, 0, &V2Theme::muted));
    sub_->setParent(this);
    sub_->setObjectName("home-status-subtext");
    tagline_ = text(home_text::kTagline, design::textStyle(&V2Typography::bodySmall));
    tagline_->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  // An empty value hides the status line and takes its height and gap out of the header. The
  // explicit relayout() is needed because the header may keep its size, and then no resize event
  // would move the texts.
  void setSubText(const QString& value) {
    sub_->setText(value);
    setShown(sub_, !value.isEmpty());
    updateGeometry();
    relayout();
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return place(w, false); }
  QSize sizeHint() const override {
    const int w = homeMetrics().preferredPartWidth;
    return {w, heightForWidth(w)};
  }

 protected:
  void resizeEvent(QResizeEvent*) override { relayout(); }

 private:
  void relayout() { place(width(), true); }
  // Returns the header's height for width `w` and moves the texts only when `apply` is set. Both
  // sides share a row while their natural widths and the gap fit: 300 + 24 + 260 = 584 fits in
  // 600, while at 580 the tagline goes under the title.
  int place(int w, bool apply) const {
    const bool hasSub = !sub_->text().isEmpty();
    // An absent status line must not widen the left side, or the tagline would wrap too early.
    const int leftNatural =
        std::max(title_->sizeHint().width(), hasSub ? sub_->sizeHint().width() : 0);
    const int rightNatural = tagline_->sizeHint().width();
    const V2HomeStyle& m = homeMetrics();
    const bool row = leftNatural + m.headerItemGap + rightNatural <= w;
    const int leftWidth = row ? leftNatural : w;
    // Heights are asked for at the width each text will really get, since a wrapped text grows
    // taller as it narrows.
    const int titleH = title_->heightForWidth(leftWidth);
    const int subH = hasSub ? sub_->heightForWidth(leftWidth) : 0;
    const int leftH = titleH + (hasSub ? m.headerSubGap + subH : 0);
    const int rightH = tagline_->heightForWidth(row ? rightNatural : w);
    if (row) {
      const int h = std::max(leftH, rightH);
      if (apply) {
        // The shorter side is centred against the taller one: a left side of 60 and a tagline of
        // 20 put the tagline at 20.
        const int top = (h - leftH) / 2;
        title_->setGeometry(0, top, leftWidth, titleH);
        // Without a status line `subH` is 0 and the widget is hidden, so this position has no
        // visible effect.
        sub_->setGeometry(0, top + titleH + m.headerSubGap, leftWidth, subH);
        tagline_->setGeometry(w - rightNatural, (h - rightH) / 2, rightNatural, rightH);
      }
      return h;
    }
    if (apply) {
      title_->setGeometry(0, 0, w, titleH);
      sub_->setGeometry(0, titleH + m.headerSubGap, w, subH);
      tagline_->setGeometry(0, leftH + m.headerWrapGap, w, rightH);
    }
    return leftH + m.headerWrapGap + rightH;
  }

  V2Text* title_;
  V2Text* sub_;
  V2Text* tagline_;
};

// The location card: the chosen location, the smart pick, the location button and the tunnel's
// lines.
class HomeLocationCard final : public design::V2Card {
 public:
  // Builds each line the card can show, including those for a smart pick, a recovery note and an
  // error; setModel() later only fills, shows and hides them. The two callbacks are moved into the
  // click connections and live as long as their buttons.
  explicit HomeLocationCard(std::function<void()> onChange, std::function<void()> onSmartPick)
      : V2Card() {
    setObjectName("home-selected-location");
    const V2HomeStyle& m = homeMetrics();
    auto* column = body();
    auto* label = text(home_text::kYourLocation, homeStyle(&V2HomeStyle::locationLabel));
    column->addWidget(label);
    column->addSpacing(m.locationGap);
    auto* row = new QHBoxLayout;
    row->setSpacing(m.locationFlagGap);
    flag_ = new design::CountryFlag(QString(), m.locationFlagWidth);
    row->addWidget(flag_, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    title_ = text(home_text::kChooseYourLocation, homeStyle(&V2HomeStyle::locationTitle), false);
    title_->setObjectName("home-location-title");
    city_ = text(QString(), design::textStyle(&V2Typography::bodyMedium), false);
    city_->setObjectName("home-location-city");
    names->addWidget(title_);
    names->addWidget(city_);
    row->addLayout(names, 1);
    column->addLayout(row);
    smartPick_ = new design::SmartPickTile;
    smartPick_->setObjectName("home-smart-pick");
    // The gap above the tile belongs to its place, so a card without a smart pick shows no double
    // spacing.
    smartPickPlace_ = spacedPlace(smartPick_, m.locationGap, 0);
    column->addWidget(smartPickPlace_);
    column->addSpacing(m.locationGap);
    change_ = new V2Button(V2ButtonKind::outlined, "Choose a location", V2Icon::expandMore);
    change_->setObjectName("home-change-location");
    column->addWidget(change_, 0, Qt::AlignLeft);
    column->addSpacing(m.locationGap);
    column->addWidget(new design::Divider);
    column->addSpacing(m.locationGap);
    tunnel_ = new design::InfoLine("Tunnel", "Not established");
    tunnel_->setObjectName("home-tunnel");
    protocol_ = new design::InfoLine("Selected protocol", QString());
    protocol_->setObjectName("home-protocol");
    exit_ = new design::InfoLine("VPN exit", "Not verified");
    exit_->setObjectName("home-vpn-exit");
    column->addWidget(tunnel_);
    column->addWidget(protocol_);
    column->addWidget(exit_);
    availability_ =
        text(home_text::kAvailabilityNotVerified, homeStyle(&V2HomeStyle::availability));
    availability_->setObjectName("home-availability");
    column->addWidget(availability_);
    auto* recovery = text(home_text::kRecoverySentence, homeStyle(&V2HomeStyle::recovery));
    recovery->setObjectName("home-recovery");
    recoveryPlace_ = spacedPlace(recovery, m.noteAbove, 0);
    column->addWidget(recoveryPlace_);
    error_ = text(QString(), homeStyle(&V2HomeStyle::connectError));
    error_->setObjectName("home-connect-error");
    errorPlace_ = spacedPlace(error_, m.noteAbove, 0);
    column->addWidget(errorPlace_);
    // The button is also the context object, so the connection and the stored callback go away
    // with it.
    QObject::connect(change_, &QAbstractButton::clicked, change_, std::move(onChange));
    QObject::connect(smartPick_, &QAbstractButton::clicked, smartPick_, std::move(onSmartPick));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  // Writes a whole model into the card. Optional values are shown only when present, and a hidden
  // line keeps its old text until it is next filled.
  void setModel(const LocationCardModel& m) {
    flag_->setCountryCode(toQString(m.flagCountryCode));
    title_->setText(toQString(m.title));
    city_->setText(toQString(m.city));
    setShown(city_, !m.city.empty());
    setShown(smartPickPlace_, m.smartPick.has_value());
    if (m.smartPick) smartPick_->setPick(toQString(m.smartPick->text));
    // The label is compared first so that a refresh with the same label sets no accessible name
    // again. A new label can be wider or narrower, so the layout is told to measure the button
    // anew.
    if (change_->text() != toQString(m.changeLabel)) {
      change_->setText(toQString(m.changeLabel));
      change_->setAccessibleName(toQString(m.changeLabel));
      change_->updateGeometry();
    }
    change_->setIcon(m.changeIcon == ChangeLocationIcon::swapArrows ? V2Icon::swap
                                                                    : V2Icon::expandMore);
    if (change_->isEnabled() != m.changeEnabled) change_->setEnabled(m.changeEnabled);
    tunnel_->setValue(toQString(m.tunnel));
    setShown(protocol_, m.protocol.has_value());
    if (m.protocol) protocol_->setValue(toQString(*m.protocol));
    exit_->setValue(toQString(m.vpnExit));
    setShown(availability_, m.availabilityNotVerified);
    setShown(recoveryPlace_, m.recoverySentence);
    // A missing error counts as empty text. Only a changed, non-empty error is announced: a
    // refresh repeating the same error stays silent, and so does clearing it.
    const QString error = m.error ? toQString(*m.error) : QString();
    if (error != error_->text()) {
      error_->setText(error);
      if (!error.isEmpty()) announce(error_, error);
    }
    setShown(errorPlace_, m.error.has_value());
  }

 private:
  design::CountryFlag* flag_;
  V2Text* title_;
  V2Text* city_;
  QWidget* smartPickPlace_;
  design::SmartPickTile* smartPick_;
  V2Button* change_;
  design::InfoLine* tunnel_;
  design::InfoLine* protocol_;
  design::InfoLine* exit_;
  V2Text* availability_;
  QWidget* recoveryPlace_;
  QWidget* errorPlace_;
  V2Text* error_;
};

// Holds two rows that are built once and then filled or hidden, with a sentence in their place
// while there are none. A row reports only its index; the page looks up the server behind it when
// the row is pressed.
class HomeRecentCard final : public design::V2Card {
 public:
  HomeRecentCard(std::function<void(int)> onRow, std::function<void()> onBrowse)
      : V2Card(home_text::kRecentTitle) {
    setObjectName("home-recent-locations");
    emptyPlace_ =
        spacedPlace(text(home_text::kRecentEmpty,
                         design::textStyle(&V2Typography::bodySmall, 0, 0, &V2Theme::muted)),
                    0, homeMetrics().recentEmptyBelow);
    body()->addWidget(emptyPlace_);
    const int inset = design::theme().recentRow.inset;
    for (int i = 0; i < 2; ++i) {
      rows_[static_cast<std::size_t>(i)] = new design::RecentRow;
      rows_[static_cast<std::size_t>(i)]->setObjectName(QString("home-recent-%1").arg(i));
      // The row's hover layer reaches past the card's left edge of content, so that its flag
      // starts on that edge, under the title.
      slots_[static_cast<std::size_t>(i)] =
          new design::BleedSlot(rows_[static_cast<std::size_t>(i)], inset, inset, this);
      body()->addWidget(slots_[static_cast<std::size_t>(i)]);
      // Each connection keeps its own copy of `onRow` and the row's index, since both are local to
      // the constructor.
      QObject::connect(rows_[static_cast<std::size_t>(i)], &QAbstractButton::clicked,
                       rows_[static_cast<std::size_t>(i)], [onRow, i] { onRow(i); });
    }
    auto* browse = new V2Button(V2ButtonKind::text, home_text::kBrowseLocations);
    browse->setObjectName("home-browse-locations");
    // Its label, not its state layer, starts on the card's left edge of content.
    browse->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The slot reaches out by the button's own inset on the left and by nothing on the right.
    body()->addWidget(new design::BleedSlot(browse, browse->horizontalInset(), 0, this), 0,
                      Qt::AlignLeft);
    QObject::connect(browse, &QAbstractButton::clicked, browse, std::move(onBrowse));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  // Entries past the second are ignored. With one entry the first row is filled, the second slot
  // is hidden and the empty sentence is gone; with none, only the sentence remains. Hiding the
  // slot and not just the row takes its space away too.
  void setRows(const std::vector<RecentRowModel>& rows) {
    setShown(emptyPlace_, rows.empty());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      setShown(slots_[i], i < rows.size());
      if (i < rows.size()) {
        rows_[i]->setRow(toQString(rows[i].text), rows[i].flagCountryCode);
        if (rows_[i]->isEnabled() != rows[i].enabled) rows_[i]->setEnabled(rows[i].enabled);
      }
    }
  }

 private:
  QWidget* emptyPlace_;
  std::array<design::RecentRow*, 2> rows_{};
  std::array<design::BleedSlot*, 2> slots_{};
};

// Two status lines over a fixed note. Both start as available and show that until the first
// setLines().
class HomeProtectionCard final : public design::V2Card {
 public:
  HomeProtectionCard() : V2Card(home_text::kProtectionTitle) {
    setObjectName("home-protection");
    killSwitch_ =
        new design::ProtectionLine("Kill switch", connection::ProtectionStatus::available);
    killSwitch_->setObjectName("home-protection-kill-switch");
    dns_ =
        new design::ProtectionLine("DNS leak protection", connection::ProtectionStatus::available);
    dns_->setObjectName("home-protection-dns");
    body()->addWidget(killSwitch_);
    body()->addSpacing(homeMetrics().protectionLineGap);
    body()->addWidget(dns_);
    body()->addSpacing(homeMetrics().protectionNoteAbove);
    body()->addWidget(
        text(home_text::kProtectionNote, design::textStyle(&V2Typography::bodySmall)));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  // The page passes both statuses when either has changed, so each line is compared on its own and
  // an unchanged one is left alone.
  void setLines(const ProtectionLineModel& killSwitch, const ProtectionLineModel& dns) {
    if (killSwitch_->status() != killSwitch.status) killSwitch_->setStatus(killSwitch.status);
    if (dns_->status() != dns.status) dns_->setStatus(dns.status);
  }

 private:
  design::ProtectionLine* killSwitch_;
  design::ProtectionLine* dns_;
};

// Shows up to three activity lines, or a sentence when there are none. The lines exist from the
// start, so a new log entry changes texts and visibility but creates no widgets.
class HomeActivityCard final : public design::V2Card {
 public:
  HomeActivityCard() : V2Card(home_text::kActivityTitle) {
    setObjectName("home-activity");
    empty_ = text(home_text::kActivityEmpty,
                  design::textStyle(&V2Typography::bodySmall, 0, 0, &V2Theme::muted));
    body()->addWidget(empty_);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      lines_[i] = text(QString(), design::textStyle(&V2Typography::bodySmall));
      lines_[i]->setMaxLines(homeMetrics().activityMaxLines);
      lines_[i]->setObjectName(QString("home-activity-%1").arg(i));
      auto* place = spacedPlace(lines_[i], 0, homeMetrics().activityLineBelow);
      places_[i] = place;
      body()->addWidget(place);
      // Hidden until setLines() has a text for it; otherwise the empty line's space would show
      // under the sentence.
      place->hide();
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  // Fills the lines in the order given and ignores entries past the third.
  void setLines(const std::vector<std::string>& lines) {
    setShown(empty_, lines.empty());
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      setShown(places_[i], i < lines.size());
      if (i < lines.size()) lines_[i]->setText(toQString(lines[i]));
    }
  }

 private:
  V2Text* empty_;
  std::array<V2Text*, 3> lines_{};
  std::array<QWidget*, 3> places_{};
};

// A grid of tiles whose set is fixed at construction; only their places change with the width.
class HomePromotions final : public QWidget {
 public:
  explicit HomePromotions(std::function<void(const std::string&)> open) {
    setObjectName("home-own-promos");
    const std::vector<PromoTileModel> tiles =
        ownPromotions(std::string(build::kPlayStorePage), std::string(build::kAppStorePage),
                      std::string(build::kNetworkToolsPage));
    // Matched to the tiles by index, so ownPromotions() must return no more than three and the
    // order of both must agree.
    const V2Icon icons[] = {V2Icon::android, V2Icon::phone, V2Icon::construction};
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      auto* tile = new design::PromoTile(toQString(tiles[i].title), toQString(tiles[i].subtitle),
                                         icons[i], this);
      tile->setObjectName(QString("home-promo-%1").arg(toQString(tiles[i].key)));
      // The address is copied into the handler because `tiles` ends with the constructor.
      QObject::connect(tile, &QAbstractButton::clicked, tile,
                       [open, address = tiles[i].address] { open(address); });
      tiles_.push_back(tile);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return place(w, false); }
  QSize sizeHint() const override {
    const int w = homeMetrics().preferredPartWidth;
    return {w, heightForWidth(w)};
  }

 protected:
  void resizeEvent(QResizeEvent*) override { place(width(), true); }

 private:
  // Fills the grid row by row and returns its height. With two columns the third tile (index 2)
  // gets column 2 % 2 = 0 and row 2 / 2 = 1. The column count from homeLayout() must be at least
  // 1, as it is a divisor here.
  int place(int w, bool apply) const {
    const HomeLayout l = homeLayout(w);
    const int tileHeight = design::theme().promoTile.height;
    int y = 0;
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
      const int column = static_cast<int>(i) % l.promoColumns;
      const int row = static_cast<int>(i) / l.promoColumns;
      y = row * (tileHeight + homeMetrics().promotionRowGap);
      if (apply) {
        tiles_[i]->setGeometry(column * (l.promoColumnWidth + kCardGap), y, l.promoColumnWidth,
                               tileHeight);
      }
    }
    // `y` is still the top of the last tile's row, so one tile height more is the bottom of the
    // grid.
    return y + tileHeight;
  }
  std::vector<design::PromoTile*> tiles_;
};

// The page's content: places every part by the layout decisions for its width.
class HomeContent final : public QWidget {
 public:
  // The widgets place() works on. It dereferences each of them, so none may be null and setParts()
  // has to run before the page is measured or resized.
  struct Parts {
    QWidget* notice;
    HomeHeader* header;
    OrbitControl* orbit;
    HomeLocationCard* location;
    LiveSessionCard* live;
    std::array<QWidget*, 3> cards;
    HomePromotions* promos;
  };
  HomeContent() {
    setObjectName("home-content");
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  // Takes over the parts: as children they are positioned by place() and deleted with this widget.
  void setParts(const Parts& parts) {
    parts_ = parts;
    // Children in the order the page reads, top to bottom: assistive technologies and Tab
    // follow it.
    for (QWidget* w :
         {parts.notice, static_cast<QWidget*>(parts.header), static_cast<QWidget*>(parts.orbit),
          static_cast<QWidget*>(parts.location), static_cast<QWidget*>(parts.live)})
      w->setParent(this);
    for (QWidget* card : parts.cards)
      card->setParent(this);
    parts.promos->setParent(this);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return place(w, false); }
  QSize sizeHint() const override {
    const int w = homeMetrics().preferredPageWidth;
    return {w, heightForWidth(w)};
  }
  // The orbit control has a fixed width and the page never scrolls sideways, so the control and
  // both side insets are the least that fits. The height may be anything, as the page scrolls
  // vertically.
  QSize minimumSizeHint() const override { return {kOrbitBoxWidth + 2 * kHomeSideInset, 0}; }

 protected:
  bool event(QEvent* event) override {
    // With no Qt layout here, a part whose size hint changed is reported by this event. The parts
    // are placed at once, since the page may keep its size and get no resize event;
    // updateGeometry() then lets the scroll area take up a new total height.
    if (event->type() == QEvent::LayoutRequest) {
      place(width(), true);
      updateGeometry();
      return true;
    }
    return QWidget::event(event);
  }
  void resizeEvent(QResizeEvent*) override { place(width(), true); }

 private:
  // A part without height-for-width is given the height of its size hint.
  static int hfw(const QWidget* w, int width) {
    return w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
  }
  // Walks down the page with `y` as the top of the next part and returns the full height, insets
  // included. Parts are moved only when `apply` is set, so heightForWidth() can run the same steps
  // without side effects.
  int place(int pageWidth, bool apply) const {
    // A page narrower than its two insets gives 0, not a negative width.
    const int w = std::max(0, pageWidth - 2 * kHomeSideInset);
    const int x = kHomeSideInset;
    const HomeLayout l = homeLayout(w);
    int y = kHomeTopInset;
    const auto put = [&](QWidget* widget, int left, int top, int width, int height) {
      if (apply) widget->setGeometry(left, top, width, height);
    };
    // isHidden() and not isVisible(): before the window is shown no part is visible, yet the ones
    // that will appear must already be counted.
    if (!parts_.notice->isHidden()) {
      // The notice holds its own 12 of space below it.
      const int h = hfw(parts_.notice, w);
      put(parts_.notice, x, y, w, h);
      y += h;
    }
    const V2HomeStyle& m = homeMetrics();
    const int headerH = hfw(parts_.header, w);
    put(parts_.header, x, y, w, headerH);
    y += headerH + m.headerBelow;

    const int orbitW = kOrbitBoxWidth;
    const int orbitH = kOrbitBoxHeight;
    // Side by side, the shorter of the two is centred on the taller one: a card 40 higher than the
    // orbit control moves the control down by 20. Stacked, the control comes first, centred across
    // the width, and the card takes the full width below it.
    if (l.mainBlockInRow) {
      const int cardH = hfw(parts_.location, l.locationColumnWidth);
      const int rowH = std::max(orbitH, cardH);
      put(parts_.orbit, x + (l.orbitColumnWidth - orbitW) / 2, y + (rowH - orbitH) / 2, orbitW,
          orbitH);
      put(parts_.location, x + l.orbitColumnWidth + kMainBlockGap, y + (rowH - cardH) / 2,
          l.locationColumnWidth, cardH);
      y += rowH;
    } else {
      put(parts_.orbit, x + (w - orbitW) / 2, y, orbitW, orbitH);
      y += orbitH + m.sectionGap;
      const int cardH = hfw(parts_.location, w);
      put(parts_.location, x, y, w, cardH);
      y += cardH;
    }
    y += m.sectionGap;
    // A hidden live card takes neither height nor the gap after it.
    if (!parts_.live->isHidden()) {
      const int h = hfw(parts_.live, w);
      put(parts_.live, x, y, w, h);
      y += h + m.sectionGap;
    }
    // The cards of one grid row end at one height: the row's tallest.
    int rowTop = y;
    // Each pass handles one grid row. With two columns the passes cover cards 0 and 1, then card 2
    // alone. The step is the column count, which must be at least 1 for the loop to end.
    for (std::size_t first = 0; first < parts_.cards.size();
         first += static_cast<std::size_t>(l.cardColumns)) {
      const std::size_t end =
          std::min(parts_.cards.size(), first + static_cast<std::size_t>(l.cardColumns));
      int rowH = 0;
      for (std::size_t i = first; i < end; ++i)
        rowH = std::max(rowH, hfw(parts_.cards[i], l.cardColumnWidth));
      // A second loop, because the height all cards of the row share is known only after each one
      // has been measured.
      for (std::size_t i = first; i < end; ++i) {
        const int column = static_cast<int>(i - first);
        put(parts_.cards[i], x + column * (l.cardColumnWidth + kCardGap), rowTop, l.cardColumnWidth,
            rowH);
      }
      // The gap is added between rows only, so none is left under the last one.
      rowTop += rowH + (end < parts_.cards.size() ? kCardGap : 0);
    }
    y = rowTop + m.promotionsAbove;
    const int promosH = hfw(parts_.promos, w);
    put(parts_.promos, x, y, w, promosH);
    y += promosH + kHomeBottomInset;
    return y;
  }

  Parts parts_{};
};

// ---- V2Home ----------------------------------------------------------------------------------

V2Home::V2Home(providers::ProviderContainer& container, std::unique_ptr<ScreenActions> actions,
               QWidget* parent)
    : QWidget(parent),
      container_(container),
      actions_(actions ? std::move(actions) : containerScreenActions(container)),
      refresh_([this] { refreshNow(); }) {
  // Builds the parts, hands them to the content widget, watches the providers and fills in the
  // first state, in that order: refreshNow() writes to parts that must already exist.
  setObjectName("v2-home");
  setAttribute(Qt::WA_TranslucentBackground);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("home-scroll");
  // The page is no stop of its own: Tab goes from control to control, and the area scrolls to
  // the one that takes the focus.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The content widget is fitted to the viewport's width and grows in height as needed, which is
  // how its height-for-width comes into play.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* bar = new design::PageScrollBar;
  bar->setObjectName("home-scroll-bar");
  scroll_->setVerticalScrollBar(bar);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setAutoFillBackground(false);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll_);

  content_ = new HomeContent;
  noticeSlot_ = new QWidget;
  noticeSlot_->setObjectName("home-update-notice-slot");
  noticeLayout_ = new QVBoxLayout(noticeSlot_);
  noticeLayout_->setContentsMargins(0, 0, 0, 0);
  // An explicit hide survives the later change of parent, so HomeContent skips the slot until a
  // notice is set. The live card below is hidden for the same reason.
  noticeSlot_->hide();
  header_ = new HomeHeader;
  orbit_ = new OrbitControl;
  location_ = new HomeLocationCard([this] { actions_->showSection(AppSection::servers); },
                                   [this] {
                                     // The pick is read when the tile is pressed, not when it was
                                     // built, and may be absent by then.
                                     if (vm_.location.smartPick)
                                       actions_->selectServer(vm_.location.smartPick->server);
                                   });
  live_ = new LiveSessionCard;
  live_->hide();
  recent_ = new HomeRecentCard(
      [this](int i) {
        // The row passes its index into the list shown last; the check covers a list that has
        // become shorter.
        const auto index = static_cast<std::size_t>(i);
        if (index < vm_.recent.size()) onRecentPressed(vm_.recent[index].server);
      },
      [this] { actions_->showSection(AppSection::servers); });
  protection_ = new HomeProtectionCard;
  activity_ = new HomeActivityCard;
  promos_ =
      new HomePromotions([this](const std::string& address) { actions_->openAddress(address); });
  content_->setParts(
      {noticeSlot_, header_, orbit_, location_, live_, {recent_, protection_, activity_}, promos_});
  // The filter waits for the content's next paint, after which a pending default location is asked
  // for.
  content_->installEventFilter(this);

  // These are the five providers refreshNow() reads. One that is read there but not watched here
  // would change without the page following.
  refresh_.watch(container_, connection::vpnProvider);
  refresh_.watch(container_, settings::settingsProvider);
  refresh_.watch(container_, catalog::serversProvider);
  refresh_.watch(container_, connection::recentServersProvider);
  refresh_.watch(container_, connection::vpnEventLogProvider);
  // The page shows its first state before the scroll area measures it: the parts that state
  // hides are never laid out for it.
  refreshNow();
  scroll_->setWidget(content_);
  // The scroll area fills its widget's background; the page shows the shell's background instead.
  content_->setAutoFillBackground(false);
}

V2Home::~V2Home() = default;

// Replaces the notice and takes ownership of the new one; null removes it and hides the slot. The
// old notice is deleted at once, so the widget already shown must not be passed again, and the
// call must not come from one of the old notice's own signals.
void V2Home::setUpdateNotice(QWidget* notice) {
  while (QLayoutItem* item = noticeLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (notice != nullptr) noticeLayout_->addWidget(notice);
  noticeSlot_->setVisible(notice != nullptr);
  content_->updateGeometry();
}

// Rebuilds the page from the providers as they stand now. It can be called at any time after
// construction: with unchanged data apply() finds no differences to write.
void V2Home::refreshNow() {
  const connection::VpnState vpn = container_.read(connection::vpnProvider);
  const settings::SettingsState settings = container_.read(settings::settingsProvider);
  const catalog::ServersState servers = container_.read(catalog::serversProvider);
  const std::vector<connection::RecentServer> recent =
      container_.read(connection::recentServersProvider);
  const std::vector<connection::VpnLogEntry> log = container_.read(connection::vpnEventLogProvider);
  HomeViewModel vm = presentHome(vpn, settings, servers, recent, log);
  // The previous answer goes in as well, so whether the card shows can depend on whether it was
  // already showing.
  liveShown_ = ui::liveSessionShown(vpn, liveShown_);
  // The figures are set before the card is made visible below, so it does not appear with those of
  // an earlier time. While it stays hidden it is not updated.
  if (liveShown_) live_->setModel(presentLiveSession(vpn));
  apply(vm);
  // Equal values mean a mismatch: hidden though it should show, or showing though it should be
  // hidden. Only then does the page need a new layout.
  if (live_->isHidden() == liveShown_) {
    live_->setVisible(liveShown_);
    content_->updateGeometry();
  }
}

// Compares each part of `vm` with the stored model and writes only what differs. The first call
// writes everything, because a part that happens to equal the default model would otherwise never
// be filled.
void V2Home::apply(const HomeViewModel& vm) {
  const bool first = firstApply_;
  firstApply_ = false;
  if (first || !(vm.connection == vm_.connection)) {
    std::function<void()> handler;
    // Without a permitted action the handler stays empty, and the orbit control disables its
    // button for an empty handler.
    if (vm.connection.actionEnabled()) handler = [this] { onOrbitPressed(); };
    orbit_->setInputs({vm.connection.orbitMode, toQString(vm.connection.headline),
                       toQString(vm.connection.actionLabel), std::move(handler)});
  }
  if (first || vm.subText != vm_.subText) header_->setSubText(toQString(vm.subText));
  if (first || !(vm.location == vm_.location)) location_->setModel(vm.location);
  if (first || !(vm.recent == vm_.recent)) recent_->setRows(vm.recent);
  if (first || !(vm.killSwitch == vm_.killSwitch) || !(vm.dnsProtection == vm_.dnsProtection))
    protection_->setLines(vm.killSwitch, vm.dnsProtection);
  if (first || vm.activity != vm_.activity) activity_->setLines(vm.activity);
  if (vm.requestDefaultLocation) {
    // Asked for right after the frame is drawn.
    defaultRequestPending_ = true;
    // A repaint of one pixel is enough to make sure a paint event comes even when nothing else on
    // the page changed.
    content_->update(QRect(0, 0, 1, 1));
  }
  // Stored last, since the comparisons above need the old model. From here on the press handlers
  // see the new one.
  vm_ = vm;
}

// The flag is cleared before the request is queued, so several refreshes before one paint lead to
// a single request. The zero timer runs it once the paint event is over, and not at all if the
// page is destroyed first.
bool V2Home::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_ && event->type() == QEvent::Paint && defaultRequestPending_) {
    defaultRequestPending_ = false;
    QTimer::singleShot(0, this, [this] { actions_->chooseDefaultLocation(); });
  }
  return QWidget::eventFilter(watched, event);
}

// Follows the action the button was showing, taken from the stored model; an action other than
// connect or disconnect does nothing.
void V2Home::onOrbitPressed() {
  if (vm_.connection.action == HomeAction::disconnect) {
    running_ = actions_->disconnect();
  } else if (vm_.connection.action == HomeAction::connect) {
    // The button shows the last rebuild, and the catalog judges its locations again only once a
    // second (and a fresh catalog keeps the location's id): the press takes the catalog's entry
    // as it stands now. When the location has lapsed since, the screen shows that at once instead
    // of starting a connection that could only be refused.
    const std::optional<ServerModel> target = connectTargetNow(
        container_.read(connection::vpnProvider), container_.read(catalog::serversProvider));
    if (target) {
      running_ = actions_->connect(*target);
    } else {
      // No target means the stored model is out of date, so it is rebuilt from the providers.
      refreshNow();
    }
  }
}

// The choice is made from the providers as they are at the press, and a result other than connect
// or select does nothing. `server` refers into the stored model, which a refresh replaces, so it
// is read before an action starts and not afterwards.
void V2Home::onRecentPressed(const ServerModel& server) {
  const RecentPick pick = pickRecent(container_.read(connection::vpnProvider),
                                     container_.read(catalog::serversProvider), server);
  if (pick.kind == RecentPick::Kind::connect) {
    running_ = actions_->connect(*pick.server);
  } else if (pick.kind == RecentPick::Kind::select) {
    actions_->selectServer(*pick.server);
  }
}

}  // namespace quillmere::ui
