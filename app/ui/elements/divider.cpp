/*
 * Fills a strip fixed at one pixel high, looking the colour up at paint time so that a repaint
 * picks up a new theme.
 */
#include "ui/elements/divider.h"

#include <QPainter>

#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui::design {

Divider::Divider(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  setAttribute(Qt::WA_TranslucentBackground);
}

void Divider::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), toQColor(theme().divider));
}

}  // namespace quillmere::ui::design
