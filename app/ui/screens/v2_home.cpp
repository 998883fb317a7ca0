/*
 * Draws the home page and turns its presses into actions. V2Home watches five providers;
 * refreshNow reads them, presentHome makes one HomeViewModel of them, and apply hands the parts
 * that changed to the header, the orbit and the cards. HomeContent has no layout object: it places
 * those parts itself by the decisions of homeLayout. Presses come back through callbacks that look
 * into vm_, the model applied last, and leave through ScreenActions. All parts have to exist
 * before the first refreshNow, and apply replaces vm_ only after comparing with it.
 */
#include "ui/screens/v2_home.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "catalog/servers_notifier.h"
#include "connection/recent_servers.h"
#include "connection/vpn_event_log.h"
#include "connection/vpn_notifier.h"
#include "core/build/build_settings.h"
#include "settings/settings_notifier.h"
#include "ui/design/bleed_slot.h"
#include "ui/design/country_flag.h"
#include "ui/design/divider.h"
#include "ui/design/info_line.h"
#include "ui/design/page_scroll_bar.h"
#include "ui/design/painted_control.h"
#include "ui/design/protection_line.h"
#include "ui/design/v2_button.h"
#include "ui/design/v2_card.h"
#include "ui/design/v2_palette.h"
#include "ui/design/v2_qt.h"
#include "ui/design/v2_text.h"
#include "ui/design/v2_theme_host.h"
#include "ui/design/v2_tween.h"
#include "ui/design/view_apply.h"
#include "ui/screens/live_session_card.h"
#include "ui/screens/orbit_control.h"

namespace quillmere::ui {

using design::toQString;
using design::V2Button;
using design::V2ButtonKind;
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

// Text laid out in lines of `lineHeight`, for painted elements.
struct TextBlock {
  std::vector<std::pair<QString, double>> lines;  // text, baseline offset
  double height = 0;
};
// Breaks the text into lines no wider than width and gives each one the baseline to draw it at,
// counted from the block's top. The room that lineHeight has over the font's height is split
// evenly above and below. With a lineHeight of 16, a font height of 14 and an ascent of 11 the
// first baseline is (16 - 14) / 2 + 11 = 12 and the second 28.
TextBlock layoutText(const QString& text, const QFont& font, double width, double lineHeight) {
  TextBlock block;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  const QFontMetricsF metrics(font);
  double y = 0;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max(1.0, width));
    const double baseline = y + (lineHeight - metrics.height()) / 2 + metrics.ascent();
    block.lines.emplace_back(text.mid(line.textStart(), line.textLength()).trimmed(), baseline);
    y += lineHeight;
  }
  layout.endLayout();
  block.height = y;
  return block;
}

V2Text* text(const QString& value, V2Text::StyleSource style, bool wrap = true) {
  auto* t = new V2Text(value, std::move(style));
  t->setWrap(wrap);
  return t;
}

}  // namespace

// ---- the page's parts ------------------------------------------------------------------------

// Title with the status line under it on the left, the tagline on the right or under them.
class HomeHeader final : public QWidget {
 public:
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
  // A new text can change both the header's height and the places within an unchanged size.
  // updateGeometry tells the parent about the first; relayout sees to the second, since no resize
  // event follows when the size stays the same.
  void setSubText(const QString& value) {
    sub_->setText(value);
    setShown(sub_, !value.isEmpty());
    updateGeometry();
    relayout();
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return place(w, false); }
  QSize sizeHint() const override { return {600, heightForWidth(600)}; }

 protected:
  void resizeEvent(QResizeEvent*) override { relayout(); }

 private:
  void relayout() { place(width(), true); }
  // Measures and positions with the same arithmetic: apply false gives heightForWidth its answer,
  // apply true also moves the texts. Keeping both in one method is what makes the measured height
  // fit the placed texts. The tagline goes to the right when both sides and a gap of 20 fit: with
  // 300 and 250 that takes 570, so a width of 600 gives one row and 560 gives a stack.
  int place(int w, bool apply) const {
    const bool hasSub = !sub_->text().isEmpty();
    const int leftNatural =
        std::max(title_->sizeHint().width(), hasSub ? sub_->sizeHint().width() : 0);
    const int rightNatural = tagline_->sizeHint().width();
    const bool row = leftNatural + 20 + rightNatural <= w;
    const int leftWidth = row ? leftNatural : w;
    const int titleH = title_->heightForWidth(leftWidth);
    const int subH = hasSub ? sub_->heightForWidth(leftWidth) : 0;
    const int leftH = titleH + (hasSub ? 6 + subH : 0);
    const int rightH = tagline_->heightForWidth(row ? rightNatural : w);
    if (row) {
      // The shorter side is centred against the taller. A title of 32 and a status of 20 make 32 +
      // 6 + 20 = 58; a tagline of 16 then starts at (58 - 16) / 2 = 21.
      const int h = std::max(leftH, rightH);
      if (apply) {
        const int top = (h - leftH) / 2;
        title_->setGeometry(0, top, leftWidth, titleH);
        sub_->setGeometry(0, top + titleH + 6, leftWidth, subH);
        tagline_->setGeometry(w - rightNatural, (h - rightH) / 2, rightNatural, rightH);
      }
      return h;
    }
    // Stacked, the same heights put the status at 38 and the tagline at 58 + 4 = 62, for 78 in
    // all. Without a status its gap of 6 is left out too.
    if (apply) {
      title_->setGeometry(0, 0, w, titleH);
      sub_->setGeometry(0, titleH + 6, w, subH);
      tagline_->setGeometry(0, leftH + 4, w, rightH);
    }
    return leftH + 4 + rightH;
  }

  V2Text* title_;
  V2Text* sub_;
  V2Text* tagline_;
};

// A button that shows its focus ring only while the focus came from the keyboard (the painted
// control's rule).
class RingButton : public design::PaintedControl {
 protected:
  bool showsRing() const { return showsFocusRing(); }
};

// The smart-pick tile: selects the suggested location when tapped.
class SmartPickTile final : public RingButton {
 public:
  SmartPickTile() {
    setObjectName("home-smart-pick");
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The layer's strength goes to 0.22 while pressed, 0.1 under the pointer and 0 otherwise. A
    // release asks underMouse(), because the pointer may have left the tile while the button was
    // held.
    connect(this, &QAbstractButton::pressed, this, [this] { animateTo(0.22); });
    connect(this, &QAbstractButton::released, this, [this] { animateTo(underMouse() ? 0.1 : 0); });
  }
  // The pick is kept as the button's own text, which painting, measuring and this comparison all
  // read. A longer text can take another line, so the height is asked for again along with the
  // repaint.
  void setPick(const QString& value) {
    if (value == text()) return;
    setText(value);
    setAccessibleName(value);
    updateGeometry();
    update();
  }
  bool hasHeightForWidth() const override { return true; }
  // The 20 is 10 above and 10 below, and the content is never lower than the icon's 18. At a width
  // of 300 the text gets 248; two lines of 16.2 make 32.4, rounded up to 33, and a height of 53.
  // One line gives 20 + 18 = 38.
  int heightForWidth(int w) const override {
    const TextBlock block = layoutText(text(), font12(), textWidth(w), lineHeight());
    return 20 + static_cast<int>(std::ceil(std::max(18.0, block.height)));
  }
  QSize sizeHint() const override { return {300, heightForWidth(300)}; }

 protected:
  void enterEvent(QEnterEvent* event) override {
    animateTo(0.1);
    RingButton::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    animateTo(0);
    RingButton::leaveEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    const V2Theme& t = design::theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(design::toQColor(t.accent.withAlpha(0.35)), 1));
    p.setBrush(design::toQColor(t.accent.withAlpha(0.1)));
    p.drawRoundedRect(box, 14, 14);
    if (const double layer = surface_.value(); layer > 0) {
      p.setPen(Qt::NoPen);
      p.setBrush(design::toQColor(t.ink.withAlpha(layer * 0.5)));
      p.drawRoundedRect(box, 14, 14);
    }
    if (showsRing()) {
      p.setPen(QPen(design::toQColor(t.ink), 2));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 13, 13);
    }
    const TextBlock block = layoutText(text(), font12(), textWidth(width()), lineHeight());
    // The content is centred with the same minimum of 18 that heightForWidth uses. Icon and text
    // share this top, so the icon stays beside the first line when the text takes several.
    const double top = (height() - std::max(18.0, block.height)) / 2;
    design::paintIcon(p, V2Icon::sparkle, QRectF(12, top, 18, 18), 18, design::toQColor(t.ink));
    p.setFont(font12());
    p.setPen(design::toQColor(t.ink));
    for (const auto& [line, baseline] : block.lines)
      p.drawText(QPointF(40, top + baseline), line);
  }

 private:
  static QFont font12() {
    QFont f(design::kFontFamily);
    f.setPixelSize(12);
    return f;
  }
  static double lineHeight() { return 12 * 1.35; }
  // Margin 12, icon 18, gap 10 and margin 12 again. The first three add up to 40, where paintEvent
  // starts the text, so the numbers have to change together.
  static double textWidth(int w) { return std::max(1, w - 12 - 18 - 10 - 12); }
  // The surface moves over v2Motion (at once with motion off or while it cannot be seen).
  void animateTo(double value) { surface_.animateTo(value); }

  design::V2Tween surface_{this};
};

// The location card: the chosen location, the smart pick, the location button and the tunnel's
// lines.
class HomeLocationCard final : public design::V2Card {
 public:
  explicit HomeLocationCard(std::function<void()> onChange, std::function<void()> onSmartPick)
      : V2Card() {
    setObjectName("home-selected-location");
    auto* column = body();
    auto* label = text(home_text::kYourLocation, [](const V2Theme& t) {
      return t.text.labelSmall.withLetterSpacing(1.5).withColor(t.muted);
    });
    column->addWidget(label);
    column->addSpacing(12);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    flag_ = new design::CountryFlag(QString(), 40);
    row->addWidget(flag_, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    title_ = text(home_text::kChooseYourLocation,
                  design::textStyle(&V2Typography::titleLarge, 0, 700, nullptr), false);
    title_->setObjectName("home-location-title");
    city_ = text(QString(), design::textStyle(&V2Typography::bodyMedium), false);
    city_->setObjectName("home-location-city");
    names->addWidget(title_);
    names->addWidget(city_);
    row->addLayout(names, 1);
    column->addLayout(row);
    // The margin of 12 belongs to the wrapper and not to the column: hiding the wrapper removes
    // the tile and its distance together. The recovery sentence and the error are wrapped for the
    // same reason.
    smartPickPlace_ = new QWidget;
    auto* pickColumn = new QVBoxLayout(smartPickPlace_);
    pickColumn->setContentsMargins(0, 12, 0, 0);
    smartPick_ = new SmartPickTile;
    pickColumn->addWidget(smartPick_);
    column->addWidget(smartPickPlace_);
    column->addSpacing(12);
    change_ = new V2Button(V2ButtonKind::outlined, "Choose a location", V2Icon::expandMore);
    change_->setObjectName("home-change-location");
    column->addWidget(change_, 0, Qt::AlignLeft);
    column->addSpacing(12);
    column->addWidget(new design::Divider);
    column->addSpacing(12);
    tunnel_ = new design::InfoLine("Tunnel", "Not established");
    tunnel_->setObjectName("home-tunnel");
    protocol_ = new design::InfoLine("Selected protocol", QString());
    protocol_->setObjectName("home-protocol");
    exit_ = new design::InfoLine("VPN exit", "Not verified");
    exit_->setObjectName("home-vpn-exit");
    column->addWidget(tunnel_);
    column->addWidget(protocol_);
    column->addWidget(exit_);
    availability_ = text(home_text::kAvailabilityNotVerified, [](const V2Theme& t) {
      return t.text.bodySmall.withColor(design::V2Palette::amber(t.isDark));
    });
    availability_->setObjectName("home-availability");
    column->addWidget(availability_);
    recoveryPlace_ = new QWidget;
    auto* recoveryColumn = new QVBoxLayout(recoveryPlace_);
    recoveryColumn->setContentsMargins(0, 8, 0, 0);
    auto* recovery = text(home_text::kRecoverySentence, [](const V2Theme& t) {
      return t.text.bodySmall.withWeight(600).withColor(design::V2Palette::amber(t.isDark));
    });
    recovery->setObjectName("home-recovery");
    recoveryColumn->addWidget(recovery);
    column->addWidget(recoveryPlace_);
    errorPlace_ = new QWidget;
    auto* errorColumn = new QVBoxLayout(errorPlace_);
    errorColumn->setContentsMargins(0, 8, 0, 0);
    error_ = text(QString(), [](const V2Theme& t) {
      return t.text.bodySmall.withSize(12).withColor(t.error);
    });
    error_->setObjectName("home-connect-error");
    errorColumn->addWidget(error_);
    column->addWidget(errorPlace_);
    QObject::connect(change_, &QAbstractButton::clicked, change_, std::move(onChange));
    QObject::connect(smartPick_, &QAbstractButton::clicked, smartPick_, std::move(onSmartPick));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  // Called with the whole location part as soon as anything in it differs, so pieces that are
  // unchanged arrive here too. The button's label, its enabled state and the error are therefore
  // compared with what is shown before they are set.
  void setModel(const LocationCardModel& m) {
    flag_->setCountryCode(toQString(m.flagCountryCode));
    title_->setText(toQString(m.title));
    city_->setText(toQString(m.city));
    setShown(city_, !m.city.empty());
    setShown(smartPickPlace_, m.smartPick.has_value());
    if (m.smartPick) smartPick_->setPick(toQString(m.smartPick->text));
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
    // An error is announced when its text changes to something not empty. The same error applied
    // twice is announced once; if it was cleared in between, the stored text went to empty and the
    // error counts as new.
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
  SmartPickTile* smartPick_;
  V2Button* change_;
  design::InfoLine* tunnel_;
  design::InfoLine* protocol_;
  design::InfoLine* exit_;
  V2Text* availability_;
  QWidget* recoveryPlace_;
  QWidget* errorPlace_;
  V2Text* error_;
};

// One recent location: its flag and "country · city" on one line.
class RecentRow final : public RingButton {
 public:
  static constexpr int kInset = 8;  // flag and text inside the row's hover layer
  explicit RecentRow(int index) {
    setObjectName(QString("home-recent-%1").arg(index));
    setFixedHeight(44);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  // Text and flag are compared together, as either may change alone. The enabled state stands
  // apart, for Qt repaints on that change by itself.
  void setRow(const RecentRowModel& row) {
    if (row.text != text().toStdString() || row.flagCountryCode != code_) {
      code_ = row.flagCountryCode;
      setText(toQString(row.text));
      setAccessibleName(toQString(row.text));
      update();
    }
    if (isEnabled() != row.enabled) setEnabled(row.enabled);
  }
  QSize sizeHint() const override { return {200, 44}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const V2Theme& t = design::theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.45);
    if (isEnabled() && (underMouse() || isDown())) {
      p.setPen(Qt::NoPen);
      p.setBrush(design::toQColor(t.ink.withAlpha(isDown() ? 0.1 : 0.05)));
      p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    if (showsRing()) {
      p.setPen(QPen(design::toQColor(t.ink), 2));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
    }
    const QRectF flag(kInset, (height() - 21) / 2.0, 28, 21);
    design::CountryFlag::paint(p, flag, toQString(code_));
    const QFont font = design::fontOf(t.text.bodyMedium);
    p.setFont(font);
    p.setPen(design::toQColor(t.ink));
    // Inset 8, flag 28 and gap 10 put the text at 46. In a row 200 wide that leaves 200 - 46 - 8 =
    // 146 for it, and a longer text is cut with an ellipsis instead of wrapping.
    const int left = kInset + 28 + 10;
    const QString shown =
        QFontMetrics(font).elidedText(text(), Qt::ElideRight, std::max(0, width() - left - kInset));
    p.drawText(QRect(left, 0, width() - left - kInset, height()), Qt::AlignVCenter | Qt::AlignLeft,
               shown);
  }

 private:
  std::string code_;
};

// Shows at most two recent locations, or a sentence when there are none. The rows are made once
// and refilled; a click reports just the row's index, and V2Home looks up the location in the
// model it applied last, so the rows hold no server of their own.
class HomeRecentCard final : public design::V2Card {
 public:
  HomeRecentCard(std::function<void(int)> onRow, std::function<void()> onBrowse)
      : V2Card(home_text::kRecentTitle) {
    setObjectName("home-recent-locations");
    emptyPlace_ = new QWidget;
    auto* emptyColumn = new QVBoxLayout(emptyPlace_);
    emptyColumn->setContentsMargins(0, 0, 0, 12);
    emptyColumn->addWidget(text(home_text::kRecentEmpty, design::textStyle(&V2Typography::bodySmall,
                                                                           0, 0, &V2Theme::muted)));
    body()->addWidget(emptyPlace_);
    for (int i = 0; i < 2; ++i) {
      rows_[static_cast<std::size_t>(i)] = new RecentRow(i);
      // The row's hover layer reaches past the card's left edge of content, so that its flag
      // starts on that edge, under the title.
      slots_[static_cast<std::size_t>(i)] = new design::BleedSlot(
          rows_[static_cast<std::size_t>(i)], RecentRow::kInset, RecentRow::kInset, this);
      body()->addWidget(slots_[static_cast<std::size_t>(i)]);
      QObject::connect(rows_[static_cast<std::size_t>(i)], &QAbstractButton::clicked,
                       rows_[static_cast<std::size_t>(i)], [onRow, i] { onRow(i); });
    }
    auto* browse = new V2Button(V2ButtonKind::text, home_text::kBrowseLocations);
    browse->setObjectName("home-browse-locations");
    // Its label, not its state layer, starts on the card's left edge of content.
    browse->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    body()->addWidget(new design::BleedSlot(browse, browse->horizontalInset(), 0, this), 0,
                      Qt::AlignLeft);
    QObject::connect(browse, &QAbstractButton::clicked, browse, std::move(onBrowse));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  // With one entry the sentence and slot 1 are hidden and slot 0 is shown. Slots are hidden rather
  // than rows, as the slots are what the card's layout holds. Entries past the second are ignored,
  // and a hidden row keeps its last content.
  void setRows(const std::vector<RecentRowModel>& rows) {
    setShown(emptyPlace_, rows.empty());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      setShown(slots_[i], i < rows.size());
      if (i < rows.size()) rows_[i]->setRow(rows[i]);
    }
  }

 private:
  QWidget* emptyPlace_;
  std::array<RecentRow*, 2> rows_{};
  std::array<design::BleedSlot*, 2> slots_{};
};

// Holds the two protection lines above a fixed note. Both lines start with the status available,
// until V2Home's first apply calls setLines with the values of the model.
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
    body()->addSpacing(10);
    body()->addWidget(dns_);
    body()->addSpacing(12);
    body()->addWidget(
        text(home_text::kProtectionNote, design::textStyle(&V2Typography::bodySmall)));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  void setLines(const ProtectionLineModel& killSwitch, const ProtectionLineModel& dns) {
    if (killSwitch_->status() != killSwitch.status) killSwitch_->setStatus(killSwitch.status);
    if (dns_->status() != dns.status) dns_->setStatus(dns.status);
  }

 private:
  design::ProtectionLine* killSwitch_;
  design::ProtectionLine* dns_;
};

// Shows up to three activity lines, or a sentence when there are none. Each line sits in a wrapper
// that carries the 8 of space below it, so a hidden line leaves no gap. The wrappers start hidden
// until setLines is given content; entries past the third are not shown.
class HomeActivityCard final : public design::V2Card {
 public:
  HomeActivityCard() : V2Card(home_text::kActivityTitle) {
    setObjectName("home-activity");
    empty_ = text(home_text::kActivityEmpty,
                  design::textStyle(&V2Typography::bodySmall, 0, 0, &V2Theme::muted));
    body()->addWidget(empty_);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      auto* place = new QWidget;
      auto* column = new QVBoxLayout(place);
      column->setContentsMargins(0, 0, 0, 8);
      lines_[i] = text(QString(), design::textStyle(&V2Typography::bodySmall));
      lines_[i]->setMaxLines(2);
      lines_[i]->setObjectName(QString("home-activity-%1").arg(i));
      column->addWidget(lines_[i]);
      places_[i] = place;
      body()->addWidget(place);
      place->hide();
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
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

// One promotion tile: a card that opens its address.
class PromoTile final : public RingButton {
 public:
  PromoTile(const PromoTileModel& model, V2Icon icon) : model_(model), icon_(icon) {
    setObjectName(QString("home-promo-%1").arg(toQString(model.key)));
    setText(toQString(model.title));
    setAccessibleName(toQString(model.title + ", " + model.subtitle));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(kHeight);
  }
  static constexpr int kHeight = 56;
  const PromoTileModel& model() const { return model_; }
  // A tile opens a page: a link to assistive technologies, which its press action follows.
  QAccessible::Role accessibleRole() const override { return QAccessible::Link; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const V2Theme& t = design::theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const design::V2CardStyle& card = t.card;
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(design::toQColor(card.border), card.borderWidth));
    p.setBrush(design::toQColor(card.fill));
    p.drawRoundedRect(box, card.radius, card.radius);
    if (underMouse() || isDown()) {
      p.setPen(Qt::NoPen);
      p.setBrush(design::toQColor(t.ink.withAlpha(isDown() ? 0.08 : 0.04)));
      p.drawRoundedRect(box, card.radius, card.radius);
    }
    if (showsRing()) {
      p.setPen(QPen(design::toQColor(t.ink), 2));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(box.adjusted(1, 1, -1, -1), card.radius - 1, card.radius - 1);
    }
    const QRectF square(14, (height() - 34) / 2.0, 34, 34);
    p.setPen(Qt::NoPen);
    p.setBrush(design::toQColor(t.accent.withAlpha(0.14)));
    p.drawRoundedRect(square, 12, 12);
    design::paintIcon(p, icon_, square, 20, design::toQColor(t.ink));
    const int textLeft = 14 + 34 + 12;
    // The closing icon of 16 has 14 to its right and 12 to its left. In a tile 300 wide the text
    // runs from 14 + 34 + 12 = 60 to 258, so it is 198 wide; in a very narrow one the width stops
    // at 0 instead of going negative.
    const int textRight = width() - 14 - 16 - 12;
    const int textWidth = std::max(0, textRight - textLeft);
    QFont title(design::kFontFamily);
    title.setPixelSize(13);
    title.setWeight(QFont::Bold);
    QFont subtitle(design::kFontFamily);
    subtitle.setPixelSize(12);
    const int top = (height() - 34) / 2;
    p.setFont(title);
    p.setPen(design::toQColor(t.ink));
    p.drawText(QRect(textLeft, top, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(title).elidedText(toQString(model_.title), Qt::ElideRight, textWidth));
    p.setFont(subtitle);
    p.setPen(design::toQColor(t.muted));
    p.drawText(
        QRect(textLeft, top + 18, textWidth, 16), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(subtitle).elidedText(toQString(model_.subtitle), Qt::ElideRight, textWidth));
    design::paintIcon(p, V2Icon::openInNew,
                      QRectF(width() - 14 - 16, (height() - 16) / 2.0, 16, 16), 16,
                      design::toQColor(t.muted));
  }

 private:
  PromoTileModel model_;
  V2Icon icon_;
};

class HomePromotions final : public QWidget {
 public:
  explicit HomePromotions(std::function<void(const std::string&)> open) {
    setObjectName("home-own-promos");
    const std::vector<PromoTileModel> tiles =
        ownPromotions(std::string(build::kPlayStorePage), std::string(build::kAppStorePage),
                      std::string(build::kNetworkToolsPage));
    // Paired with the tiles by position, so the order has to match that of ownPromotions, and the
    // list may hold no more than these three.
    const V2Icon icons[] = {V2Icon::android, V2Icon::phone, V2Icon::construction};
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      auto* tile = new PromoTile(tiles[i], icons[i]);
      tile->setParent(this);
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
  QSize sizeHint() const override { return {600, heightForWidth(600)}; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(width(), true); }

 private:
  // Fills a grid row by row and returns its height. With promoColumns of 2 the third tile has i =
  // 2, so column 0 and row 1, at y = 1 * (56 + 12) = 68, and the height is 68 + 56 = 124.
  // promoColumns must not be zero, as it divides the index.
  int place(int w, bool apply) const {
    const HomeLayout l = homeLayout(w);
    int y = 0;
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
      const int column = static_cast<int>(i) % l.promoColumns;
      const int row = static_cast<int>(i) / l.promoColumns;
      y = row * (PromoTile::kHeight + 12);
      if (apply) {
        tiles_[i]->setGeometry(column * (l.promoColumnWidth + kCardGap), y, l.promoColumnWidth,
                               PromoTile::kHeight);
      }
    }
    return y + PromoTile::kHeight;
  }
  std::vector<PromoTile*> tiles_;
};

// The page's content: places every part by the layout decisions for its width.
class HomeContent final : public QWidget {
 public:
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
  // Has to run before the page is measured or resized, because place() uses the parts without a
  // null test. parts_ keeps plain pointers; ownership goes to this widget through setParent.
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
  QSize sizeHint() const override { return {1100, heightForWidth(1100)}; }
  QSize minimumSizeHint() const override { return {kOrbitBoxWidth + 2 * kHomeSideInset, 0}; }

 protected:
  bool event(QEvent* event) override {
    // Qt sends this to a parent when a child's size wishes change. With no layout object to answer
    // it, the page places its parts again and then passes its own new height on to the scroll area
    // through updateGeometry.
    if (event->type() == QEvent::LayoutRequest) {
      place(width(), true);
      updateGeometry();
      return true;
    }
    return QWidget::event(event);
  }
  void resizeEvent(QResizeEvent*) override { place(width(), true); }

 private:
  static int hfw(const QWidget* w, int width) {
    return w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
  }
  // Walks down the page with y as the running top and returns the total height. As in the header,
  // measuring and moving share one path, so the height that the scroll area is told matches where
  // the last part ends.
  int place(int pageWidth, bool apply) const {
    const int w = std::max(0, pageWidth - 2 * kHomeSideInset);
    const int x = kHomeSideInset;
    const HomeLayout l = homeLayout(w);
    int y = kHomeTopInset;
    const auto put = [&](QWidget* widget, int left, int top, int width, int height) {
      if (apply) widget->setGeometry(left, top, width, height);
    };
    // The test is isHidden() and not isVisible(): a part also counts as invisible while the page
    // itself has not been shown, and measuring then would leave it out.
    if (!parts_.notice->isHidden()) {
      // The notice holds its own 12 of space below it.
      const int h = hfw(parts_.notice, w);
      put(parts_.notice, x, y, w, h);
      y += h;
    }
    const int headerH = hfw(parts_.header, w);
    put(parts_.header, x, y, w, headerH);
    y += headerH + 4;

    const int orbitW = kOrbitBoxWidth;
    const int orbitH = kOrbitBoxHeight;
    // Side by side, the shorter of the two is centred in the row: with an orbit 300 high beside a
    // card of 400 the row is 400, the orbit starts 50 down and the card at the top. Stacked, the
    // orbit comes first and the card takes the full width.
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
      y += orbitH + 12;
      const int cardH = hfw(parts_.location, w);
      put(parts_.location, x, y, w, cardH);
      y += cardH;
    }
    y += 12;
    if (!parts_.live->isHidden()) {
      const int h = hfw(parts_.live, w);
      put(parts_.live, x, y, w, h);
      y += h + 12;
    }
    // The cards of one grid row end at one height: the row's tallest.
    int rowTop = y;
    // Each pass handles one grid row, first finding the tallest card and then giving every card of
    // the row that height, which is why there are two inner loops. With three cards and
    // cardColumns of 2 the passes cover 0 to 1 and then 2 alone. cardColumns has to be at least 1,
    // or first would not advance.
    for (std::size_t first = 0; first < parts_.cards.size();
         first += static_cast<std::size_t>(l.cardColumns)) {
      const std::size_t end =
          std::min(parts_.cards.size(), first + static_cast<std::size_t>(l.cardColumns));
      int rowH = 0;
      for (std::size_t i = first; i < end; ++i)
        rowH = std::max(rowH, hfw(parts_.cards[i], l.cardColumnWidth));
      for (std::size_t i = first; i < end; ++i) {
        const int column = static_cast<int>(i - first);
        put(parts_.cards[i], x + column * (l.cardColumnWidth + kCardGap), rowTop, l.cardColumnWidth,
            rowH);
      }
      rowTop += rowH + (end < parts_.cards.size() ? kCardGap : 0);
    }
    y = rowTop + 16;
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
  // Null actions were replaced above by ones that work on the container, so actions_ is set from
  // here on; a caller's own object is owned by this screen.
  setObjectName("v2-home");
  setAttribute(Qt::WA_TranslucentBackground);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("home-scroll");
  // The page is no stop of its own: Tab goes from control to control, and the area scrolls to
  // the one that takes the focus.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setFrameShape(QFrame::NoFrame);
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
  noticeSlot_->hide();
  header_ = new HomeHeader;
  orbit_ = new OrbitControl;
  // The callbacks look into vm_ at the time of the press instead of capturing a server when the
  // card is built. The pick is tested again because the model applied last may have none.
  location_ = new HomeLocationCard([this] { actions_->showSection(AppSection::servers); },
                                   [this] {
                                     if (vm_.location.smartPick)
                                       actions_->selectServer(vm_.location.smartPick->server);
                                   });
  live_ = new LiveSessionCard;
  live_->hide();
  recent_ = new HomeRecentCard(
      [this](int i) {
        const auto index = static_cast<std::size_t>(i);
        if (index < vm_.recent.size()) onRecentPressed(vm_.recent[index].server);
      },
      [this] { actions_->showSection(AppSection::servers); });
  protection_ = new HomeProtectionCard;
  activity_ = new HomeActivityCard;
  promos_ =
      new HomePromotions([this](const std::string& address) { actions_->openAddress(address); });
  // The list follows the order of the members of Parts. This comes before setWidget, after which
  // the scroll area can ask the page for its height.
  content_->setParts(
      {noticeSlot_, header_, orbit_, location_, live_, {recent_, protection_, activity_}, promos_});
  scroll_->setWidget(content_);
  // The scroll area fills its widget's background; the page shows the shell's background instead.
  content_->setAutoFillBackground(false);
  content_->installEventFilter(this);

  // These are the five providers that refreshNow reads. One that is read there but not watched
  // here would show its old value until another one changed.
  refresh_.watch(container_, connection::vpnProvider);
  refresh_.watch(container_, settings::settingsProvider);
  refresh_.watch(container_, catalog::serversProvider);
  refresh_.watch(container_, connection::recentServersProvider);
  refresh_.watch(container_, connection::vpnEventLogProvider);
  refreshNow();
}

V2Home::~V2Home() = default;

// Replaces the notice and deletes the one before. Deleting a layout item leaves its widget alive,
// so the widget is deleted separately, and first, while the item can still name it. Null empties
// the slot and hides it, and place() then gives it no height.
void V2Home::setUpdateNotice(QWidget* notice) {
  while (QLayoutItem* item = noticeLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (notice != nullptr) noticeLayout_->addWidget(notice);
  noticeSlot_->setVisible(notice != nullptr);
  content_->updateGeometry();
}

void V2Home::refreshNow() {
  // The five states are copied first, so that the page and the live card are built from the same
  // VPN state even if a provider moves on meanwhile.
  const connection::VpnState vpn = container_.read(connection::vpnProvider);
  const settings::SettingsState settings = container_.read(settings::settingsProvider);
  const catalog::ServersState servers = container_.read(catalog::serversProvider);
  const std::vector<connection::RecentServer> recent =
      container_.read(connection::recentServersProvider);
  const std::vector<connection::VpnLogEntry> log = container_.read(connection::vpnEventLogProvider);
  HomeViewModel vm = presentHome(vpn, settings, servers, recent, log);
  // The former answer goes in with the state, so the decision may depend on whether the card is
  // already up.
  liveShown_ = ui::liveSessionShown(vpn, liveShown_);
  if (liveShown_) live_->setModel(presentLiveSession(vpn));
  apply(vm);
  // True exactly when the card and the decision disagree: hidden (true) and wanted (true), or
  // showing (false) and unwanted (false). The model was set before, so the card appears with
  // current content.
  if (live_->isHidden() == liveShown_) {
    live_->setVisible(liveShown_);
    content_->updateGeometry();
  }
}

// Passes on just the parts that differ from vm_, which spares the others needless work. On the
// first call each part is written whatever vm_ holds, since a first model equal to the default one
// would otherwise leave the widgets unfilled.
void V2Home::apply(const HomeViewModel& vm) {
  const bool first = firstApply_;
  firstApply_ = false;
  if (first || !(vm.connection == vm_.connection)) {
    // An action that is not enabled reaches the orbit as an empty function. When it is enabled the
    // handler just calls onOrbitPressed, which reads the action from vm_ at the press.
    std::function<void()> handler;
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
    // One pixel is enough to bring a paint event even when nothing on the page changed;
    // eventFilter waits for that event.
    content_->update(QRect(0, 0, 1, 1));
  }
  // Replaced last: the comparisons above need the former model, and the press callbacks read this
  // one afterwards.
  vm_ = vm;
}

bool V2Home::eventFilter(QObject* watched, QEvent* event) {
  // The flag is cleared before the timer is set, so one request leads to one call however many
  // paints follow. The filter runs ahead of the paint, and the zero timer puts the call off until
  // control is back in the event loop; with this as its context it is dropped if the screen is
  // destroyed first. The event itself is passed on unchanged.
  if (watched == content_ && event->type() == QEvent::Paint && defaultRequestPending_) {
    defaultRequestPending_ = false;
    QTimer::singleShot(0, this, [this] { actions_->chooseDefaultLocation(); });
  }
  return QWidget::eventFilter(watched, event);
}

void V2Home::onOrbitPressed() {
  // running_ holds the future of the latest connect or disconnect and is overwritten by the next
  // one. Actions other than these two do nothing here.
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
      refreshNow();
    }
  }
}

void V2Home::onRecentPressed(const ServerModel& server) {
  // The press is judged against the states as they are now, and the outcome may be to connect, to
  // select or neither, in which case nothing happens. server refers into vm_.recent, which apply
  // replaces, so it is used in pickRecent and not touched once an action has started.
  const RecentPick pick = pickRecent(container_.read(connection::vpnProvider),
                                     container_.read(catalog::serversProvider), server);
  if (pick.kind == RecentPick::Kind::connect) {
    running_ = actions_->connect(*pick.server);
  } else if (pick.kind == RecentPick::Kind::select) {
    actions_->selectServer(*pick.server);
  }
}

}  // namespace quillmere::ui
