/*
 * Paints one picture from the widget's top-left corner, without fitting it to the widget, at the
 * current opacity; it starts hidden, so its owner must show it.
 */
#include "ui/elements/picture_fade.h"

#include <QPainter>

namespace quillmere::ui::design {

PictureFade::PictureFade(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  hide();
}

void PictureFade::setOpacity(double opacity) {
  opacity_ = opacity;
  update();
}

void PictureFade::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setOpacity(opacity_);
  painter.drawPixmap(0, 0, picture_);
}

}  // namespace quillmere::ui::design
