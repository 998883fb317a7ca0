/*
 * Shows a suggestion as an outlined tile with a sparkle icon beside wrapped text, and grows in
 * height as the text wraps. Measuring and painting both go through layoutPick, so the height asked
 * of the parent's layout matches the lines drawn at that width. Button signals and enter, leave
 * and hide events drive surface_, and paintEvent tints the tile from that tween rather than from
 * the base's state layer.
 */
#include "ui/elements/smart_pick_tile.h"

#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"
#include "ui/style/v2_theme.h"

namespace quillmere::ui::design {

namespace {

constexpr int kPreferredWidth = 300;

// The text laid out in lines of `lineHeight`, each with its baseline from the block's top.
struct TextBlock {
  std::vector<std::pair<QString, double>> lines;
  double height = 0;
};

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
    // Each line needs a width before its text length is known; the floor of 1 keeps it positive.
    line.setLineWidth(std::max(1.0, width));
    // The font's height is centred in the line. With lineHeight 20, a font height of 16 and an
    // ascent of 12, the first baseline is at 2 + 12 = 14 and the second at 34.
    const double baseline = y + (lineHeight - metrics.height()) / 2 + metrics.ascent();
    // Trimming drops the space left at a line's end where the text wrapped.
    block.lines.emplace_back(text.mid(line.textStart(), line.textLength()).trimmed(), baseline);
    y += lineHeight;
  }
  layout.endLayout();
  block.height = y;
  return block;
}

QFont textFont(const V2SmartPickStyle& s) {
  QFont font(QString::fromLatin1(kFontFamily));
  font.setPixelSize(s.textPixelSize);
  return font;
}

double lineHeight(const V2SmartPickStyle& s) {
  // The theme's lineHeight is a factor, not pixels: 14 px text with a factor of 1.5 gives lines of
  // 21.
  return s.textPixelSize * s.lineHeight;
}

int textLeft(const V2SmartPickStyle& s) {
  return s.insetHorizontal + s.iconSize + s.iconGap;
}

double textWidth(const V2SmartPickStyle& s, int width) {
  return std::max(1, width - textLeft(s) - s.insetHorizontal);
}

TextBlock layoutPick(const QString& text, int width) {
  const V2SmartPickStyle& s = theme().smartPick;
  return layoutText(text, textFont(s), textWidth(s, width), lineHeight(s));
}

}  // namespace

SmartPickTile::SmartPickTile(QWidget* parent) : PaintedControl(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without this flag a layout would not ask heightForWidth, and wrapped text would not get its
  // extra height.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  connect(this, &QAbstractButton::pressed, this,
          [this] { surface_.animateTo(theme().smartPick.pressSurface); });
  // A release under the pointer falls back to the hover strength; one elsewhere goes to rest.
  connect(this, &QAbstractButton::released, this,
          [this] { surface_.animateTo(underMouse() ? theme().smartPick.hoverSurface : 0); });
}

void SmartPickTile::setPick(const QString& value) {
  if (value == text()) return;
  setText(value);
  setAccessibleName(value);
  // A new text may wrap to another number of lines, so the parent's layout must ask for the height
  // again.
  updateGeometry();
  update();
}

int SmartPickTile::heightForWidth(int width) const {
  const V2SmartPickStyle& s = theme().smartPick;
  const TextBlock block = layoutPick(text(), width);
  // The taller of icon and text decides. With insets of 12, an icon of 20 and two lines of 21, the
  // height is 24 + 42 = 66; a fraction is rounded up so that the last line is not cut.
  return 2 * s.insetVertical +
         static_cast<int>(std::ceil(std::max<double>(s.iconSize, block.height)));
}

QSize SmartPickTile::sizeHint() const {
  return {kPreferredWidth, heightForWidth(kPreferredWidth)};
}

void SmartPickTile::enterEvent(QEnterEvent* event) {
  surface_.animateTo(theme().smartPick.hoverSurface);
  PaintedControl::enterEvent(event);
}

void SmartPickTile::leaveEvent(QEvent* event) {
  surface_.animateTo(0);
  PaintedControl::leaveEvent(event);
}

void SmartPickTile::hideEvent(QHideEvent* event) {
  // Hidden, the tile gets no leave event: it comes back at rest (pressed only while still down).
  surface_.jumpTo(isDown() ? theme().smartPick.pressSurface : 0.0);
  PaintedControl::hideEvent(event);
}

void SmartPickTile::paintEvent(QPaintEvent*) {
  const V2SmartPickStyle& s = theme().smartPick;
  QPainter p(this);
  paintOutlinedBox(p, rect(), s.fill, s.border, s.borderWidth, s.radius);
  const QRectF box = outlineBox(rect(), s.borderWidth);
  if (const double layer = surface_.value(); layer > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(s.ripple.withAlpha(layer * s.rippleAlpha)));
    p.drawRoundedRect(box, s.radius, s.radius);
  }
  paintFocusRing(p, box, s.radius, s.focusRing, s.focusRingWidth);
  const TextBlock block = layoutPick(text(), width());
  // Icon and text share this top, so the icon stays beside the first line when the text wraps. At
  // height 66 with an icon of 20 and 42 of text, both start at 12.
  const double top = (height() - std::max<double>(s.iconSize, block.height)) / 2;
  paintIcon(p, V2Icon::sparkle, QRectF(s.insetHorizontal, top, s.iconSize, s.iconSize), s.iconSize,
            toQColor(s.content));
  p.setFont(textFont(s));
  p.setPen(toQColor(s.content));
  for (const auto& [line, baseline] : block.lines)
    p.drawText(QPointF(textLeft(s), top + baseline), line);
}

}  // namespace quillmere::ui::design
