/*
 * Draws a promotion card in one pass from the theme's measures: box, hover or press layer, focus
 * ring, badge with its icon, two lines of text and a trailing icon. The order matters, since the
 * layer must tint the card but not the badge and texts drawn after it. Clicks, focus and repaints
 * on interaction come from PaintedControl.
 */
#include "ui/elements/promo_tile.h"

#include <QPainter>
#include <algorithm>

#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui::design {

namespace {

QFont pixelFont(int pixelSize, int weight) {
  QFont font(QString::fromLatin1(kFontFamily));
  font.setPixelSize(pixelSize);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

}  // namespace

PromoTile::PromoTile(const QString& title, const QString& subtitle, V2Icon icon, QWidget* parent)
    : PaintedControl(parent), title_(title), subtitle_(subtitle), icon_(icon) {
  setText(title);
  setAccessibleName(title + QStringLiteral(", ") + subtitle);
  setFixedHeight(theme().promoTile.height);
}

QSize PromoTile::sizeHint() const {
  const V2PromoTileStyle& s = theme().promoTile;
  return {s.preferredWidth, s.height};
}

void PromoTile::paintEvent(QPaintEvent*) {
  const V2PromoTileStyle& s = theme().promoTile;
  QPainter p(this);
  paintOutlinedBox(p, rect(), s.fill, s.border, s.borderWidth, s.radius);
  const QRectF box = outlineBox(rect(), s.borderWidth);
  // Hover and press are read directly, so the layer switches at once and doesn't follow the base's
  // tween.
  if (underMouse() || isDown()) {
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(s.layer.withAlpha(isDown() ? s.pressLayer : s.hoverLayer)));
    p.drawRoundedRect(box, s.radius, s.radius);
  }
  paintFocusRing(p, box, s.radius, s.focusRing, s.focusRingWidth);
  const QRectF badge(s.insetHorizontal, (height() - s.badgeSize) / 2.0, s.badgeSize, s.badgeSize);
  p.setPen(Qt::NoPen);
  p.setBrush(toQColor(s.badgeFill));
  p.drawRoundedRect(badge, s.badgeRadius, s.badgeRadius);
  paintIcon(p, icon_, badge, s.iconSize, toQColor(s.icon));
  // The texts get what the badge and the trailing icon leave. At width 300 with insets of 16, a
  // badge of 40, gaps of 12 and a trailing icon of 20, they run from 68 to 252, so 184 wide; a
  // tile too narrow gives 0 rather than a negative width.
  const int textLeft = s.insetHorizontal + s.badgeSize + s.textGap;
  const int textRight = width() - s.insetHorizontal - s.trailingIconSize - s.textGap;
  const int textWidth = std::max(0, textRight - textLeft);
  const QFont title = pixelFont(s.titlePixelSize, s.titleWeight);
  const QFont subtitle = pixelFont(s.subtitlePixelSize, QFont::Normal);
  // The title starts level with the badge's top, so the two lines are centred beside the badge
  // only if their heights add up to badgeSize.
  const int top = (height() - s.badgeSize) / 2;
  p.setFont(title);
  p.setPen(toQColor(s.title));
  p.drawText(QRect(textLeft, top, textWidth, s.titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(title).elidedText(title_, Qt::ElideRight, textWidth));
  p.setFont(subtitle);
  p.setPen(toQColor(s.subtitle));
  p.drawText(QRect(textLeft, top + s.titleHeight, textWidth, s.subtitleHeight),
             Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(subtitle).elidedText(subtitle_, Qt::ElideRight, textWidth));
  paintIcon(p, V2Icon::openInNew,
            QRectF(width() - s.insetHorizontal - s.trailingIconSize,
                   (height() - s.trailingIconSize) / 2.0, s.trailingIconSize, s.trailingIconSize),
            s.trailingIconSize, toQColor(s.trailingIcon));
}

}  // namespace quillmere::ui::design
