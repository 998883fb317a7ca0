/*
 * Measures and paints a button from styles looked up on every call, so a theme change needs no
 * stored colours renewed. sizeHint and paintEvent build the same row of inset, icon, gap and label
 * from the same members, and must stay in step or the label is cut short. Setters that alter a
 * measure also call updateGeometry, so that layouts ask for the size again.
 */
#include "ui/elements/v2_button.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui::design {

namespace {
constexpr int kIconLabelGap = 8;
}

V2Button::V2Button(V2ButtonKind kind, const QString& label, V2Icon icon, QWidget* parent)
    : PaintedControl(parent),
      kind_(kind),
      icon_(icon),
      iconPixels_(kind == V2ButtonKind::icon ? 24 : 18),
      inset_(kind == V2ButtonKind::icon   ? 0
             : kind == V2ButtonKind::text ? 12
                                          : 24) {
  setText(label);
  // No style source is set yet, so the minimum size comes from the theme's style for this kind. It
  // is read once and stays until setMinimumButtonSize replaces it.
  const V2ButtonStyle s = buttonStyle();
  minimum_ = QSize(s.minWidth, s.minHeight);
  // A button with an icon alone gets no name here; its creator has to give one.
  if (!label.isEmpty()) setAccessibleName(label);
}

void V2Button::setIcon(V2Icon icon) {
  if (icon == icon_) return;
  icon_ = icon;
  updateGeometry();
  update();
}

void V2Button::setIconPixelSize(int pixels) {
  iconPixels_ = pixels;
  updateGeometry();
  update();
}

void V2Button::setStyleSource(StyleSource style) {
  style_ = std::move(style);
  // A repaint is enough: sizeHint uses the stored minimum and the label style, never the button
  // style.
  update();
}

void V2Button::setLabelStyleSource(LabelStyleSource style) {
  labelStyle_ = std::move(style);
  updateGeometry();
  update();
}

void V2Button::setHorizontalInset(int inset) {
  inset_ = inset;
  updateGeometry();
}

void V2Button::setMinimumButtonSize(QSize size) {
  minimum_ = size;
  updateGeometry();
}

V2ButtonStyle V2Button::buttonStyle() const {
  return style_ ? style_(theme()) : theme().button(kind_);
}

V2TextStyle V2Button::labelStyle() const {
  if (labelStyle_) return labelStyle_(theme());
  return theme().text.labelLarge;
}

QSize V2Button::sizeHint() const {
  const QFontMetricsF metrics(fontOf(labelStyle()));
  // With inset 24, an 18-pixel icon and a label 50.2 wide: 48 + 18 + 51 + 8 = 125, unless the
  // minimum width is larger.
  double width = 2.0 * inset_;
  if (icon_ != V2Icon::none) width += iconPixels_;
  if (!text().isEmpty()) {
    width += std::ceil(metrics.horizontalAdvance(text()));
    if (icon_ != V2Icon::none) width += kIconLabelGap;
  }
  return QSize(std::max(minimum_.width(), static_cast<int>(std::ceil(width))),
               std::max(minimum_.height(), static_cast<int>(std::ceil(metrics.height() + 8))));
}

void V2Button::paintEvent(QPaintEvent*) {
  const V2ButtonStyle s = buttonStyle();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect());
  const double radius = s.pill ? box.height() / 2 : s.radius;
  painter.setOpacity(contentOpacity());

  QPainterPath shape;
  shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  if (s.fill.alpha() > 0) painter.fillPath(shape, toQColor(s.fill));
  // State layer: the foreground, at the theme's hover or press strength.
  paintStateLayer(painter, shape, s.foreground);
  // The focus ring takes the place of the border and is drawn inside the box, so gaining focus
  // never changes the button's size.
  const bool ring = showsFocusRing() && s.focusedBorderWidth > 0;
  const double borderWidth = ring ? s.focusedBorderWidth : s.borderWidth;
  const Color borderColor = ring ? s.focusRing : s.border;
  if (borderWidth > 0 && borderColor.alpha() > 0) {
    // A stroke is centred on its path, so the path moves in by half the width to keep all of it
    // inside the widget. A width of 2 and a radius of 12 give an inset of 1 and a radius of 11.
    const double half = borderWidth / 2;
    const QRectF inner = box.adjusted(half, half, -half, -half);
    const double r = std::max(0.0, (s.pill ? inner.height() / 2 : s.radius - half));
    painter.setPen(QPen(toQColor(borderColor), borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inner, r, r);
  }

  // Content: icon, gap, label, centred.
  const V2TextStyle ls = labelStyle();
  const QFont font = fontOf(ls);
  const QFontMetricsF metrics(font);
  const double labelWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
  double contentWidth = labelWidth;
  if (icon_ != V2Icon::none) contentWidth += iconPixels_ + (text().isEmpty() ? 0 : kIconLabelGap);
  const double available = box.width() - 2.0 * inset_;
  // For a box 200 wide, inset 24 and content 92, 152 is available and x becomes 24 + 30 = 54.
  // Content that is too wide starts at the inset, and the label is elided instead.
  double x = box.left() + inset_ + std::max(0.0, (available - contentWidth) / 2);
  if (icon_ != V2Icon::none) {
    const QRectF iconBox(x, box.center().y() - iconPixels_ / 2.0, iconPixels_, iconPixels_);
    paintIcon(painter, icon_, iconBox, iconPixels_, toQColor(s.foreground));
    x += iconPixels_ + kIconLabelGap;
  }
  if (!text().isEmpty()) {
    painter.setFont(font);
    painter.setPen(toQColor(s.foreground));
    const double right = box.right() - inset_;
    const QString shown = metrics.elidedText(text(), Qt::ElideRight, std::max(0.0, right - x));
    // drawText takes the baseline, not the top, so the font's full height is centred and its
    // ascent added.
    const double baseline = box.center().y() - metrics.height() / 2 + metrics.ascent();
    painter.drawText(QPointF(x, baseline), shown);
  }
}

}  // namespace quillmere::ui::design
