/*
 * Draws selectable items and the rounded box behind them. An item keeps its label as the control's
 * text, and its icon and selected flag as fields; setContent changes them, and sizeHint and
 * paintEvent work from them and the active theme. The box takes its margins and spacing from the
 * theme once, in the constructor, but its colours at each paint.
 */
#include "ui/elements/navigation_pill.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "ui/elements/v2_accessibility.h"
#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui::design {

namespace {

V2TextStyle labelStyle(const V2Theme& t, bool selected) {
  return t.text.labelLarge.withWeight(selected ? t.navigation.selectedLabelWeight
                                               : t.navigation.labelWeight);
}

}  // namespace

NavigationPillItem::NavigationPillItem(QWidget* parent) : PaintedControl(parent) {}

void NavigationPillItem::setContent(const QString& label, V2Icon icon, bool selected) {
  // Compared before setText replaces the old label. Only a new label changes the size, because
  // sizeHint measures in the selected weight whatever the state; a new icon or selection needs
  // just a repaint.
  const bool resized = label != text();
  if (!resized && icon == icon_ && selected == selected_) return;
  icon_ = icon;
  selected_ = selected;
  setText(label);
  setAccessibleName(label);
  markSelectable(this, selected);
  if (resized) updateGeometry();
  update();
}

QSize NavigationPillItem::sizeHint() const {
  const V2NavigationStyle& s = theme().navigation;
  // Measured in the selected weight, so selecting an item never moves the others.
  const QFontMetricsF metrics(fontOf(labelStyle(theme(), true)));
  const double width =
      2.0 * s.itemInsetHorizontal + s.iconSize + s.iconGap + metrics.horizontalAdvance(text());
  const double height = 2.0 * s.itemInsetVertical + std::max(s.iconSize, s.labelLineHeight);
  return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void NavigationPillItem::paintEvent(QPaintEvent*) {
  const V2Theme& t = theme();
  const V2NavigationStyle& s = t.navigation;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  const double radius = box.height() / 2;
  QPainterPath shape;
  shape.addRoundedRect(box, radius, radius);
  if (selected_) {
    painter.fillPath(shape, toQColor(s.selectedFill));
  } else {
    paintStateLayer(painter, shape);
  }
  // On the selected (ink) pill the ring is drawn in the surface colour, so that it shows.
  paintFocusRing(painter, box.adjusted(1, 1, -1, -1), radius - 1,
                 selected_ ? s.selectedContent : t.interaction.focusRing);
  const Color content = selected_ ? s.selectedContent : s.content;
  const QFont font = fontOf(labelStyle(t, selected_));
  const QFontMetricsF metrics(font);
  const double contentWidth = s.iconSize + s.iconGap + metrics.horizontalAdvance(text());
  // Centred by the width in the current weight, which may be less than sizeHint allowed for: in a
  // box 100 wide, content of 60 starts at 20.
  double x = box.center().x() - contentWidth / 2;
  paintIcon(painter, icon_, QRectF(x, box.center().y() - s.iconSize / 2.0, s.iconSize, s.iconSize),
            s.iconSize, toQColor(content));
  x += s.iconSize + s.iconGap;
  painter.setFont(font);
  painter.setPen(toQColor(content));
  // drawText takes the baseline: with the box's centre at 20, a height of 16 and an ascent of 12,
  // the line's top is 12 and its baseline 24.
  painter.drawText(QPointF(x, box.center().y() - metrics.height() / 2 + metrics.ascent()), text());
}

NavigationPill::NavigationPill(QWidget* parent) : QWidget(parent), row_(new QHBoxLayout(this)) {
  const V2NavigationStyle& s = theme().navigation;
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Each item has one itemSpace at either side, so neighbours are two apart and the ends add one
  // to the inset: 4 and 2 give side margins of 6 and gaps of 4.
  row_->setContentsMargins(s.inset + s.itemSpace, s.inset, s.inset + s.itemSpace, s.inset);
  row_->setSpacing(2 * s.itemSpace);
}

void NavigationPill::paintEvent(QPaintEvent*) {
  const V2NavigationStyle& s = theme().navigation;
  QPainter painter(this);
  paintOutlinedBox(painter, rect(), s.fill, s.border, s.borderWidth,
                   outlineBox(rect(), s.borderWidth).height() / 2);
}

}  // namespace quillmere::ui::design
