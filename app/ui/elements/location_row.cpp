#include "ui/elements/location_row.h"

#include <QAbstractItemView>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStaticText>
#include <algorithm>
#include <array>

#include "ui/elements/country_flag.h"
#include "ui/elements/favourite_button.h"
#include "ui/elements/latency_bars.h"
#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui::design {

namespace {

QFont titleFont() {
  return fontOf(theme().text.bodyLarge.withWeight(theme().locationRow.titleWeight));
}
QFont subtitleFont() {
  return fontOf(theme().text.bodyMedium);
}
QFont latencyFont() {
  return fontOf(theme().text.labelMedium.withWeight(theme().locationRow.latencyWeight));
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
  static QHash<QString, Shaped> cache;
  const QFont& font = p.font();
  QString key = font.key();
  key += QLatin1Char('/') + QString::number(rect.width()) + QLatin1Char('/') + text;
  auto found = cache.constFind(key);
  if (found == cache.constEnd()) {
    Shaped shaped;
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width());
    shaped.text.setTextFormat(Qt::PlainText);
    shaped.text.setText(shown);
    shaped.text.prepare(p.transform(), font);
    shaped.width = QFontMetricsF(font).horizontalAdvance(shown);
    // The rows of a few pages, in two themes: past that the oldest pages are not coming back.
    if (cache.size() > 2048) cache.clear();
    found = cache.insert(key, std::move(shaped));
  }
  const QFontMetricsF metrics(font);
  const double top = rect.top() + (rect.height() - metrics.height()) / 2;
  const double left =
      align.testFlag(Qt::AlignRight) ? rect.right() + 1 - found->width : rect.left();
  p.drawStaticText(QPointF(left, top), found->text);
}

// The card of a row, with its selection and hover tints, rendered once per size, pixel ratio and
// colours: an antialiased rounded rectangle as wide as the list costs more to fill than the rest of
// the row, and every row of a page shares the same few variants.
// A picture drawn once per key into a transparent pixmap of `box`'s size at the painter's pixel
// ratio, then drawn from `cache`, which is emptied when it has grown past `limit` entries.
template <class Draw>
void paintCached(QPainter& p, QHash<QString, QPixmap>& cache, qsizetype limit, const QRect& box,
                 QString key, Draw&& draw) {
  const qreal ratio = p.device() != nullptr ? p.device()->devicePixelRatioF() : 1.0;
  key += QLatin1Char('@') + QString::number(ratio);
  auto found = cache.constFind(key);
  if (found == cache.constEnd()) {
    QPixmap pixmap((QSizeF(box.size()) * ratio).toSize());
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
      QPainter painter(&pixmap);
      draw(painter, QRectF(QPointF(0, 0), QSizeF(box.size())));
    }
    if (cache.size() > limit) cache.clear();
    found = cache.insert(key, pixmap);
  }
  p.drawPixmap(box.topLeft(), *found);
}

QString sizeKey(const QRect& box) {
  return QString::number(box.width()) + QLatin1Char('x') + QString::number(box.height());
}

// The card of a row, with its selection and hover tints, rendered once per size, pixel ratio and
// colours: an antialiased rounded rectangle as wide as the list costs more to fill than the rest of
// the row, and every row of a page shares the same few variants.
void paintCard(QPainter& p, const QRect& box, const std::array<QColor, 4>& colours) {
  // Two themes, a few widths while the window is resized, four states: a small cache.
  static QHash<QString, QPixmap> cache;
  QString key = sizeKey(box);
  for (const QColor& c : colours)
    key += QLatin1Char('/') + QString::number(c.rgba(), 16);
  paintCached(p, cache, 64, box, std::move(key), [&](QPainter& painter, const QRectF& whole) {
    const V2CardStyle& card = theme().card;
    painter.setRenderHint(QPainter::Antialiasing);
    const double half = card.borderWidth / 2;
    painter.setPen(QPen(colours[1], card.borderWidth));
    painter.setBrush(colours[0]);
    painter.drawRoundedRect(whole.adjusted(half, half, -half, -half), card.radius, card.radius);
    // The tints fill the card inside its border.
    const double in = card.borderWidth;
    QPainterPath inner;
    inner.addRoundedRect(whole.adjusted(in, in, -in, -in), card.radius - in, card.radius - in);
    for (std::size_t tint = 2; tint < 4; ++tint) {
      if (colours[tint].alpha() != 0) painter.fillPath(inner, colours[tint]);
    }
  });
}

void paintFocusRing(QPainter& p, const QRectF& box, double radius) {
  const V2LocationRowStyle& style = theme().locationRow;
  const double half = style.focusRingWidth / 2;
  p.setPen(QPen(toQColor(style.focusRing), style.focusRingWidth));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(box.adjusted(half, half, -half, -half), radius, radius);
}

// Flag artwork rendered once per code, box size, pixel ratio and theme brightness, so that
// scrolling draws pixmaps instead of rendering vector artwork for every visible row.
void paintFlag(QPainter& p, const QRect& box, const QString& code) {
  // A handful of codes, sizes and two themes: the cache stays small.
  static QHash<QString, QPixmap> cache;
  QString key = code.toLower() + QLatin1Char('/') + sizeKey(box) +
                (theme().isDark ? QLatin1Char('d') : QLatin1Char('l'));
  paintCached(p, cache, 512, box, std::move(key), [&](QPainter& painter, const QRectF& whole) {
    CountryFlag::paint(painter, whole, code);
  });
}

}  // namespace

LocationRowAreas LocationRowPainting::areas(const QRect& rect, const QString& latencyText) {
  const V2LocationRowStyle& s = theme().locationRow;
  const int starBox = theme().favourite.box;
  const QSize bars = LatencyBars::boxSize();
  LocationRowAreas a;
  a.card =
      QRect(rect.left() + s.sideInset, rect.top(), rect.width() - 2 * s.sideInset, s.cardHeight);
  const QRect content =
      a.card.adjusted(s.innerHorizontal, s.innerVertical, -s.innerHorizontal, -s.innerVertical);
  const int middle = content.center().y();
  a.flag = QRect(content.left(), middle - s.flagHeight / 2, s.flagWidth, s.flagHeight);
  a.star = QRect(content.right() + 1 - starBox, middle - starBox / 2, starBox, starBox);
  const QFontMetrics latencyMetrics(latencyFont());
  const int latencyWidth = latencyMetrics.horizontalAdvance(latencyText) + 1;
  a.latency = QRect(a.star.left() - s.latencyGap - latencyWidth, middle - s.latencyHeight / 2,
                    latencyWidth, s.latencyHeight);
  a.bars = QRect(a.latency.left() - s.barsGap - bars.width(), middle - bars.height() / 2,
                 bars.width(), bars.height());
  const int textLeft = a.flag.right() + 1 + s.textGap;
  const int textRight = a.bars.left() - s.textGap;
  const int textWidth = std::max(0, textRight - textLeft);
  // The title over two subtitle lines, centred in the content.
  const int subtitleHeight = 2 * s.subtitleLineHeight;
  const int top = middle - (s.titleHeight + subtitleHeight) / 2;
  a.title = QRect(textLeft, top, textWidth, s.titleHeight);
  a.subtitle = QRect(textLeft, top + s.titleHeight, textWidth, subtitleHeight);
  return a;
}

QRect LocationRowPainting::groupArea(const QRect& rect) {
  const int inset = theme().locationRow.sideInset;
  return rect.adjusted(inset, 0, -inset, 0);
}

bool LocationRowPainting::keyboardFocused(const QStyleOptionViewItem& option) const {
  return showFocus_ && option.state.testFlag(QStyle::State_HasFocus) && option.widget != nullptr &&
         option.widget->hasFocus();
}

void LocationRowPainting::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  if (!index.isValid()) return;
  const Row row = rowAt(index);
  if (row.kind == RowKind::blank) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  switch (row.kind) {
    case RowKind::location:
      paintLocation(*painter, option, row.location);
      break;
    case RowKind::group:
      paintGroup(*painter, option, row);
      break;
    case RowKind::unavailable:
      paintUnavailable(*painter, option, row.unavailable);
      break;
    case RowKind::blank:
      break;
  }
  painter->restore();
}

void LocationRowPainting::paintLocation(QPainter& p, const QStyleOptionViewItem& option,
                                        const LocationRowLook& row) const {
  const V2Theme& th = theme();
  const V2LocationRowStyle& s = th.locationRow;
  const LocationRowAreas a = areas(option.rect, row.latencyText);
  const bool hovered = row.enabled && option.state.testFlag(QStyle::State_MouseOver);
  paintCard(p, a.card,
            {toQColor(th.card.fill), toQColor(th.card.border),
             row.selected ? toQColor(s.selectedTint) : QColor(Qt::transparent),
             hovered ? toQColor(s.hoverTint) : QColor(Qt::transparent)});
  if (keyboardFocused(option)) paintFocusRing(p, a.card, th.card.radius);

  // Disabled rows (while busy) read as disabled; a selected row's content is in ink.
  const QColor ink = toQColor(th.ink);
  const QColor title = row.enabled ? ink : toQColor(s.disabledText);
  const QColor subtitle = !row.enabled   ? toQColor(s.disabledText)
                          : row.selected ? ink
                                         : toQColor(th.muted);

  paintFlag(p, a.flag, row.countryCode);

  p.setFont(titleFont());
  p.setPen(title);
  drawLine(p, a.title, row.title, Qt::AlignLeft);
  p.setFont(subtitleFont());
  p.setPen(subtitle);
  drawLine(p, a.subtitle.adjusted(0, 0, 0, -s.subtitleLineHeight), row.detail, Qt::AlignLeft);
  drawLine(p, a.subtitle.adjusted(0, s.subtitleLineHeight, 0, 0), row.provider, Qt::AlignLeft);

  LatencyBars::paint(p, QRectF(a.bars), row.filledBars, row.degraded);
  p.setFont(latencyFont());
  p.setPen(row.selected ? ink : toQColor(th.muted));
  drawLine(p, a.latency, row.latencyText, Qt::AlignRight);

  // The star keeps its colours while the row is disabled: it still works.
  if (row.paintStar) FavouriteButton::paintStar(p, a.star, row.favourite);
}

void LocationRowPainting::paintGroup(QPainter& p, const QStyleOptionViewItem& option,
                                     const Row& row) const {
  const V2Theme& th = theme();
  const V2LocationRowStyle& s = th.locationRow;
  const QRect r = groupArea(option.rect);
  const QRectF band = QRectF(r).adjusted(0, s.groupInsetVertical, 0, -s.groupInsetVertical);
  if (option.state.testFlag(QStyle::State_MouseOver)) {
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(s.hoverTint));
    p.drawRoundedRect(band, s.groupRadius, s.groupRadius);
  }
  if (keyboardFocused(option)) paintFocusRing(p, band, s.groupRadius);
  p.setFont(fontOf(th.text.titleMedium.withWeight(s.groupTitleWeight)));
  p.setPen(toQColor(th.ink));
  const QRect text =
      r.adjusted(s.innerHorizontal, 0, -s.innerHorizontal - s.chevronSize - s.chevronGap, 0);
  drawLine(p, text, row.groupTitle, Qt::AlignLeft);
  const QRectF chevron(r.right() - s.innerHorizontal - s.chevronSize,
                       r.center().y() - s.chevronSize / 2, s.chevronSize, s.chevronSize);
  p.save();
  p.translate(chevron.center());
  if (row.groupOpen) p.rotate(180);
  p.translate(-chevron.center());
  paintIcon(p, V2Icon::expandMore, chevron, s.chevronSize, toQColor(th.muted));
  p.restore();
}

void LocationRowPainting::paintUnavailable(QPainter& p, const QStyleOptionViewItem& option,
                                           const UnavailableRowLook& row) const {
  const V2Theme& th = theme();
  const V2LocationRowStyle& s = th.locationRow;
  const int side = s.sideInset + s.innerHorizontal;
  const QRect r = option.rect.adjusted(side, s.innerVertical, -side, -s.innerVertical);
  const QRect flag(r.left(), r.center().y() - s.flagHeight / 2, s.flagWidth, s.flagHeight);
  p.save();
  p.setOpacity(s.unavailableFlagOpacity);
  paintFlag(p, flag, row.countryCode);
  p.restore();
  const QRect text(flag.right() + 1 + s.textGap, r.top(), r.right() - flag.right() - s.textGap,
                   r.height());
  p.setFont(titleFont());
  p.setPen(toQColor(s.disabledText));
  drawLine(p, text.adjusted(0, 0, 0, -text.height() / 2), row.title, Qt::AlignLeft);
  p.setFont(subtitleFont());
  p.setPen(toQColor(th.muted));
  drawLine(p, text.adjusted(0, text.height() / 2, 0, 0), row.reason, Qt::AlignLeft);
}

}  // namespace quillmere::ui::design
