/*
 * Draws the location, group and unavailable rows, sizes every row, and turns left-button releases
 * into the callbacks in `Actions`. `rowAreas` is the single source of a location row's geometry:
 * painting, clicks and tooltips all call it, so what is pressed matches what is drawn. Text lines,
 * cards and flags go through static caches whose keys must name whatever changes the cached
 * result. Rows are read from the model on each call; the delegate itself holds only the header
 * height, the focus flag and the star button's row.
 */
#include "ui/screens/location_row_delegate.h"

#include <QAbstractItemView>
#include <QHash>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStaticText>
#include <QTextDocument>
#include <QToolTip>
#include <array>

#include "ui/design/country_flag.h"
#include "ui/design/v2_palette.h"
#include "ui/design/v2_qt.h"
#include "ui/design/v2_theme_host.h"

namespace quillmere::ui {

namespace {

using design::toQColor;
using design::toQString;
using Kind = LocationListModel::Kind;
namespace t = locations_text;

const design::V2Theme& theme() {
  return design::theme();
}

QFont titleFont() {
  return design::fontOf(theme().text.bodyLarge.withWeight(600));
}
QFont subtitleFont() {
  return design::fontOf(theme().text.bodyMedium);
}
QFont latencyFont() {
  return design::fontOf(theme().text.labelMedium.withWeight(600));
}

// Text on one line, cut with an ellipsis to `rect`, in the paragraph direction of the text itself
// (a right-to-left city name reads right to left), centred vertically. The line is shaped and cut
// once per text, font and width: most lines of a page repeat ("Available · OpenVPN UDP", the
// provider line, the latencies), and a repaint (hover, the section's fade) shapes nothing again.
void drawLine(QPainter& p, const QRect& rect, const QString& text, Qt::Alignment align) {
  struct Shaped {
    QStaticText text;
    double width = 0;
  };
  // Shared by every delegate and not locked, so painting has to stay on one thread. The same holds
  // for the pixmap caches below.
  static QHash<QString, Shaped> cache;
  const QFont& font = p.font();
  QString key = font.key();
  // The colour is not in the key because the pen is applied when the text is drawn; one entry
  // serves normal, selected and disabled rows.
  key += QLatin1Char('/') + QString::number(rect.width()) + QLatin1Char('/') + text;
  auto found = cache.constFind(key);
  if (found == cache.constEnd()) {
    Shaped shaped;
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width());
    // Names come from data, so the format is fixed to plain text instead of letting Qt detect
    // markup.
    shaped.text.setTextFormat(Qt::PlainText);
    shaped.text.setText(shown);
    shaped.text.prepare(p.transform(), font);
    // Measured on the cut text, since right alignment has to place what is really drawn.
    shaped.width = QFontMetricsF(font).horizontalAdvance(shown);
    // The rows of a few pages, in two themes: past that the oldest pages are not coming back.
    if (cache.size() > 2048) cache.clear();
    found = cache.insert(key, std::move(shaped));
  }
  const QFontMetricsF metrics(font);
  const double top = rect.top() + (rect.height() - metrics.height()) / 2;
  // `QRect::right()` is the last pixel inside, hence the + 1. For a rect at 100 that is 40 wide, a
  // text of 30 starts at 139 + 1 - 30 = 110.
  const double left =
      align.testFlag(Qt::AlignRight) ? rect.right() + 1 - found->width : rect.left();
  p.drawStaticText(QPointF(left, top), found->text);
}

// The card of a row, with its selection and hover tints, rendered once per size, pixel ratio and
// colours: an antialiased rounded rectangle as wide as the list costs more to fill than the rest of
// the row, and every row of a page shares the same few variants.
void paintCard(QPainter& p, const QRect& box, const std::array<QColor, 4>& colours) {
  static QHash<QString, QPixmap> cache;
  const qreal ratio = p.device() != nullptr ? p.device()->devicePixelRatioF() : 1.0;
  const design::V2CardStyle& card = theme().card;
  // `colours` holds fill, border, selection tint and hover tint, in that order. They are all in
  // the key, so a theme change or a new row state gets a pixmap of its own.
  QString key = QString::number(box.width()) + QLatin1Char('x') + QString::number(box.height()) +
                QLatin1Char('@') + QString::number(ratio);
  for (const QColor& c : colours)
    key += QLatin1Char('/') + QString::number(c.rgba(), 16);
  auto found = cache.constFind(key);
  if (found == cache.constEnd()) {
    // Allocated in device pixels and then given the ratio, so the painter below works in logical
    // ones: a 300 x 88 box at 1.5 becomes 450 x 132.
    QPixmap pixmap((QSizeF(box.size()) * ratio).toSize());
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
      // The inner scope ends this painter before the pixmap is copied into the cache.
      QPainter painter(&pixmap);
      painter.setRenderHint(QPainter::Antialiasing);
      // A pen is centred on its path; half a pixel inwards keeps a one-pixel border wholly inside
      // the pixmap.
      const QRectF r = QRectF(QPointF(0, 0), QSizeF(box.size())).adjusted(0.5, 0.5, -0.5, -0.5);
      painter.setPen(QPen(colours[1], card.borderWidth));
      painter.setBrush(colours[0]);
      painter.drawRoundedRect(r, card.radius, card.radius);
      // The tints fill a shape one pixel smaller, with the radius reduced to match, so they don't
      // colour a one-pixel border.
      QPainterPath inner;
      inner.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(box.size())).adjusted(1, 1, -1, -1),
                           card.radius - 1, card.radius - 1);
      // Selection is laid down first and hover over it, so a selected row under the pointer shows
      // both. A fully transparent tint is skipped.
      for (int tint = 2; tint < 4; ++tint) {
        if (colours[static_cast<std::size_t>(tint)].alpha() != 0) {
          painter.fillPath(inner, colours[static_cast<std::size_t>(tint)]);
        }
      }
    }
    // Two themes, a few widths while the window is resized, four states: a small cache.
    if (cache.size() > 64) cache.clear();
    found = cache.insert(key, pixmap);
  }
  p.drawPixmap(box.topLeft(), *found);
}

void paintFocusRing(QPainter& p, const QRectF& box, double radius) {
  p.setPen(QPen(toQColor(theme().ink), 2));
  p.setBrush(Qt::NoBrush);
  // The pen is 2 wide and centred on the path, so moving in by 1 puts its outer edge on the edge
  // of the box.
  p.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
}

void paintBars(QPainter& p, const QRect& box, int filled, bool degraded) {
  const bool dark = theme().isDark;
  const QColor on =
      toQColor(degraded ? design::V2Palette::amber(dark) : design::V2Palette::teal(dark));
  const QColor off = toQColor(theme().outline.withAlpha(0.6));
  p.setPen(Qt::NoPen);
  const int heights[3] = {6, 10, 14};
  for (int i = 0; i < 3; ++i) {
    // Bars are 4 wide at steps of 6, which fills the 16-wide area exactly (0 to 4, 6 to 10, 12 to
    // 16), and they share a bottom edge.
    const QRectF bar(box.left() + i * 6, box.bottom() + 1 - heights[i], 4, heights[i]);
    // Values outside 0 to 3 do no harm: 0 or less leaves each bar in the off colour, 3 or more
    // fills them all.
    p.setBrush(i < filled ? on : off);
    p.drawRoundedRect(bar, 2, 2);
  }
}

// Flag artwork rendered once per code, box size, pixel ratio and theme brightness, so that
// scrolling draws pixmaps instead of rendering vector artwork for every visible row.
void paintFlag(QPainter& p, const QRect& box, const std::string& code) {
  static QHash<QString, QPixmap> cache;
  const qreal ratio = p.device() != nullptr ? p.device()->devicePixelRatioF() : 1.0;
  // The code is lowercased so that spellings differing only in case share one pixmap.
  const QString key = toQString(code).toLower() + QLatin1Char('/') + QString::number(box.width()) +
                      QLatin1Char('x') + QString::number(box.height()) + QLatin1Char('@') +
                      QString::number(ratio) +
                      (theme().isDark ? QLatin1Char('d') : QLatin1Char('l'));
  auto found = cache.constFind(key);
  if (found == cache.constEnd()) {
    QPixmap pixmap((QSizeF(box.size()) * ratio).toSize());
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
      QPainter painter(&pixmap);
      design::CountryFlag::paint(painter, QRectF(QPointF(0, 0), QSizeF(box.size())),
                                 toQString(code));
    }
    // A handful of codes, sizes and two themes: the cache stays small.
    if (cache.size() > 512) cache.clear();
    found = cache.insert(key, pixmap);
  }
  p.drawPixmap(box.topLeft(), *found);
}

}  // namespace

// The model is held by reference and has to outlive the delegate. Callbacks may be left empty;
// each is checked before it is called.
LocationRowDelegate::LocationRowDelegate(const LocationListModel& model, Actions actions,
                                         QObject* parent)
    : QStyledItemDelegate(parent), model_(model), actions_(std::move(actions)) {}

void LocationRowDelegate::setHeaderHeight(int height) {
  if (height == headerHeight_) return;
  headerHeight_ = height;
  // The header is row 0 in each list the model builds. The new height is stored first, so a view
  // that asks for the size in response gets the right one.
  Q_EMIT sizeHintChanged(model_.index(0));
}

void LocationRowDelegate::setShowFocus(bool show) {
  if (show == showFocus_) return;
  // Only stored: no repaint is requested here, so the ring appears or goes with the next paint.
  showFocus_ = show;
}

bool LocationRowDelegate::keyboardFocused(const QStyleOptionViewItem& option) const {
  // The current row can keep its focus state, so the widget itself is asked as well; the null test
  // must come before that.
  return showFocus_ && option.state.testFlag(QStyle::State_HasFocus) && option.widget != nullptr &&
         option.widget->hasFocus();
}

QSize LocationRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  const int width = option.rect.width() > 0 ? option.rect.width() : 400;
  switch (model_.kind(index.row())) {
    case Kind::header:
      return {width, headerHeight_};
    case Kind::location:
      // The gap is part of the row, below the card: 88 + 8 = 96.
      return {width, kCardHeight + kCardGap};
    case Kind::group:
      return {width, kGroupHeight};
    case Kind::unavailable:
      return {width, kUnavailableHeight};
    case Kind::footer:
      break;
  }
  return {width, kFooterHeight};
}

LocationRowDelegate::RowAreas LocationRowDelegate::rowAreas(const QRect& rect,
                                                            const LocationRowView& row) {
  RowAreas a;
  // Areas are fixed from both edges inwards, and the text gets what is left. In a 600-wide row at
  // 0, the card spans 28 to 571, the flag starts at 44 and the star at 516. With a latency width
  // of 45, the latency starts at 467 and the bars at 443, which leaves the text 92 to 426.
  a.card = QRect(rect.left() + kSideInset, rect.top(), rect.width() - 2 * kSideInset, kCardHeight);
  const QRect content = a.card.adjusted(kInnerHorizontal, 8, -kInnerHorizontal, -8);
  const int middle = content.center().y();
  a.flag = QRect(content.left(), middle - 12, kFlagWidth, 24);
  a.star = QRect(content.right() + 1 - kStarBox, middle - kStarBox / 2, kStarBox, kStarBox);
  const QFontMetrics latencyMetrics(latencyFont());
  // Measured in the font `paintLocation` draws it with; a different one would cut the text or
  // shift the bars. The extra pixel is slack against the ellipsis in `drawLine`.
  const int latencyWidth = latencyMetrics.horizontalAdvance(toQString(row.latencyText)) + 1;
  a.latency = QRect(a.star.left() - 4 - latencyWidth, middle - 10, latencyWidth, 20);
  a.bars = QRect(a.latency.left() - 8 - 16, middle - 7, 16, 14);
  const int textLeft = a.flag.right() + 1 + 16;
  const int textRight = a.bars.left() - 16;
  // In a very narrow list the two sides would cross; the width then stops at 0 instead of going
  // negative.
  const int textWidth = std::max(0, textRight - textLeft);
  // Title (24) over two subtitle lines (20 each), centred in the content.
  const int top = middle - 32;
  a.title = QRect(textLeft, top, textWidth, 24);
  a.subtitle = QRect(textLeft, top + 24, textWidth, 40);
  return a;
}

void LocationRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= model_.count()) return;
  // A copy, so the row stays intact for the whole paint.
  const LocationListModel::Item item = model_.item(index.row());
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  switch (item.kind) {
    case Kind::location:
      paintLocation(*painter, option, item.location);
      break;
    case Kind::group:
      paintGroup(*painter, option, item);
      break;
    case Kind::unavailable:
      paintUnavailable(*painter, option, item.unavailable);
      break;
    case Kind::header:
    case Kind::footer:
      // Nothing is painted for these two, and the base class is not called, so no style background
      // appears either.
      break;
  }
  painter->restore();
}

void LocationRowDelegate::paintLocation(QPainter& p, const QStyleOptionViewItem& option,
                                        const LocationRowView& row) const {
  const design::V2Theme& th = theme();
  const RowAreas a = rowAreas(option.rect, row);
  // A disabled row gives no hover feedback.
  const bool hovered = row.enabled && option.state.testFlag(QStyle::State_MouseOver);
  paintCard(p, a.card,
            {toQColor(th.card.fill), toQColor(th.card.border),
             row.selected ? toQColor(th.accent.withAlpha(0.14)) : QColor(Qt::transparent),
             hovered ? toQColor(th.ink.withAlpha(0.06)) : QColor(Qt::transparent)});
  // Drawn after the card, which would otherwise cover it.
  if (keyboardFocused(option)) paintFocusRing(p, a.card, th.card.radius);

  // Disabled rows (while busy) read as disabled; a selected row's content is in ink.
  const QColor ink = toQColor(th.ink);
  const QColor title = row.enabled ? ink : toQColor(th.ink.withAlpha(0.38));
  // Disabled is tested before selected: a row that is both gets the faded ink here, not the full
  // one.
  const QColor subtitle = !row.enabled   ? toQColor(th.ink.withAlpha(0.38))
                          : row.selected ? ink
                                         : toQColor(th.muted);

  paintFlag(p, a.flag, row.countryCode);

  p.setFont(titleFont());
  p.setPen(title);
  drawLine(p, a.title, toQString(row.title), Qt::AlignLeft);
  p.setFont(subtitleFont());
  p.setPen(subtitle);
  // The subtitle area is 40 high; taking 20 off the bottom, then off the top, gives its two lines.
  drawLine(p, a.subtitle.adjusted(0, 0, 0, -20), toQString(row.detail), Qt::AlignLeft);
  drawLine(p, a.subtitle.adjusted(0, 20, 0, 0), QString::fromUtf8(t::kProviderLine), Qt::AlignLeft);

  paintBars(p, a.bars, row.filledBars, row.degraded);
  p.setFont(latencyFont());
  p.setPen(row.selected ? ink : toQColor(th.muted));
  drawLine(p, a.latency, toQString(row.latencyText), Qt::AlignRight);

  // The star keeps its colours while the row is disabled: it still works.
  design::paintIcon(p, row.favourite ? design::V2Icon::star : design::V2Icon::starOutline, a.star,
                    24, row.favourite ? toQColor(th.accent) : toQColor(th.muted));
}

void LocationRowDelegate::paintGroup(QPainter& p, const QStyleOptionViewItem& option,
                                     const LocationListModel::Item& item) const {
  const design::V2Theme& th = theme();
  const QRect r = option.rect.adjusted(kSideInset, 0, -kSideInset, 0);
  if (option.state.testFlag(QStyle::State_MouseOver)) {
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(th.ink.withAlpha(0.06)));
    // 4 off the top and bottom makes the highlight 48 high in a 56-high row. The focus ring uses
    // the same box.
    p.drawRoundedRect(QRectF(r).adjusted(0, 4, 0, -4), 12, 12);
  }
  if (keyboardFocused(option)) paintFocusRing(p, QRectF(r).adjusted(0, 4, 0, -4), 12);
  p.setFont(design::fontOf(th.text.titleMedium.withWeight(600)));
  p.setPen(toQColor(th.ink));
  // The 32 reserves room for the 24-wide chevron and a gap of about 8, so a long title is cut
  // before reaching it.
  const QRect text = r.adjusted(kInnerHorizontal, 0, -kInnerHorizontal - 32, 0);
  drawLine(p, text, item.groupTitle, Qt::AlignLeft);
  const QRectF chevron(r.right() - kInnerHorizontal - 24, r.center().y() - 12, 24, 24);
  p.save();
  // Moves the origin to the chevron's centre, turns, and moves back, so the icon flips in place
  // instead of swinging round the painter's origin.
  p.translate(chevron.center());
  if (item.groupOpen) p.rotate(180);
  p.translate(-chevron.center());
  design::paintIcon(p, design::V2Icon::expandMore, chevron, 24, toQColor(th.muted));
  p.restore();
}

void LocationRowDelegate::paintUnavailable(QPainter& p, const QStyleOptionViewItem& option,
                                           const UnavailableRowView& row) const {
  const design::V2Theme& th = theme();
  // Inset as far as the content of a location card, 28 + 16 = 44, so flags and titles line up
  // between the two kinds of row.
  const QRect r =
      option.rect.adjusted(kSideInset + kInnerHorizontal, 8, -kSideInset - kInnerHorizontal, -8);
  const QRect flag(r.left(), r.center().y() - 12, kFlagWidth, 24);
  p.save();
  // The saved state limits the fading to the flag; the text has its own colours at full opacity.
  p.setOpacity(0.6);
  paintFlag(p, flag, row.countryCode);
  p.restore();
  // This width makes the text end exactly at `r.right()`, since it starts 17 past the last pixel
  // of the flag.
  const QRect text(flag.right() + 1 + 16, r.top(), r.right() - flag.right() - 16, r.height());
  p.setFont(titleFont());
  p.setPen(toQColor(th.ink.withAlpha(0.38)));
  // The row is 64 high and 48 inside its insets, so title and reason get 24 each.
  drawLine(p, text.adjusted(0, 0, 0, -text.height() / 2), toQString(row.title), Qt::AlignLeft);
  p.setFont(subtitleFont());
  p.setPen(toQColor(th.muted));
  drawLine(p, text.adjusted(0, text.height() / 2, 0, 0), toQString(row.reason), Qt::AlignLeft);
}

bool LocationRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                      const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
  if (!index.isValid() || index.row() >= model_.count()) return false;
  // Copied on purpose: a callback may change the model, and `favourite` receives the id by
  // reference, so the id must not live in the model's own vector.
  const LocationListModel::Item item = model_.item(index.row());
  if (event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QPoint at = mouse->position().toPoint();
    if (item.kind == Kind::location) {
      const RowAreas a = rowAreas(option.rect, item.location);
      // The star lies inside the card, so it has to be tested first; otherwise marking a favourite
      // would also tap the row.
      if (a.star.contains(at)) {
        if (actions_.favourite) actions_.favourite(item.location.id);
        return true;
      }
      // A release in the gap below the card or in the side insets hits neither area and is
      // reported as not handled.
      if (a.card.contains(at)) {
        if (actions_.tap) actions_.tap(index.row());
        return true;
      }
    } else if (item.kind == Kind::group &&
               option.rect.adjusted(kSideInset, 0, -kSideInset, 0).contains(at)) {
      // The event counts as handled even with an empty callback.
      if (actions_.toggleGroup) actions_.toggleGroup();
      return true;
    }
  }
  return false;
}

bool LocationRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event == nullptr || view == nullptr || !index.isValid() || index.row() >= model_.count()) {
    return false;
  }
  const LocationListModel::Item item = model_.item(index.row());
  if (event->type() != QEvent::ToolTip || item.kind != Kind::location) {
    // Removes a tip left over from another row. A tooltip request still counts as answered, while
    // other help events are passed on as not handled.
    QToolTip::hideText();
    return event->type() == QEvent::ToolTip;
  }
  const RowAreas a = rowAreas(option.rect, item.location);
  QString tip;
  // The three areas don't overlap, so the order of the tests doesn't matter. The title, flag and
  // bars leave the tip empty.
  if (a.star.contains(event->pos())) {
    // It holds the city's name from the API: shown as plain text, never as markup.
    tip = Qt::convertFromPlainText(toQString(item.location.favouriteTooltip), Qt::WhiteSpaceNoWrap);
  } else if (a.latency.contains(event->pos())) {
    tip = QString::fromUtf8(t::kLatencyTooltip);
  } else if (a.subtitle.contains(event->pos())) {
    tip = QString::fromUtf8(t::kProviderTooltip);
  }
  // Hiding explicitly makes a tip disappear when the pointer moves to a part of the same row that
  // has none.
  if (tip.isEmpty()) {
    QToolTip::hideText();
  } else {
    QToolTip::showText(event->globalPos(), tip, view);
  }
  return true;
}

}  // namespace quillmere::ui
