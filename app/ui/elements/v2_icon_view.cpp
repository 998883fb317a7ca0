/*
 * Paints one icon in a fixed square. The colour is a function of the theme, asked at each paint,
 * so a repaint is enough to follow a theme change.
 */
#include "ui/elements/v2_icon_view.h"

#include <QPainter>

#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui::design {

V2IconView::V2IconView(V2Icon icon, int pixelSize, ColorSource color, QWidget* parent)
    : QWidget(parent), icon_(icon), pixelSize_(pixelSize), color_(std::move(color)) {
  setFixedSize(pixelSize, pixelSize);
  setAttribute(Qt::WA_TranslucentBackground);
}

void V2IconView::setIcon(V2Icon icon) {
  if (icon == icon_) return;
  icon_ = icon;
  update();
}

void V2IconView::setColorSource(ColorSource color) {
  color_ = std::move(color);
  update();
}

void V2IconView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // An empty colour source falls back to the theme's ink.
  const Color color = color_ ? color_(theme()) : theme().ink;
  paintIcon(painter, icon_, QRectF(rect()), pixelSize_, toQColor(color));
}

}  // namespace quillmere::ui::design
