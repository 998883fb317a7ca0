/*
 * Keeps one prepared layout of the label's text, renewed when text or font differs at paint time,
 * and draws it through the parent's painter.
 */
#include "ui/elements/orbit_label.h"

#include <QPainter>

namespace quillmere::ui::design {

OrbitLabel::OrbitLabel(QWidget* parent) : QLabel(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAlignment(Qt::AlignCenter);
  setTextFormat(Qt::PlainText);
  // The button alone reacts to the pointer.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  laidOut_.setTextFormat(Qt::PlainText);
  laidOut_.setPerformanceHint(QStaticText::AggressiveCaching);
}

void OrbitLabel::layOut() {
  if (laidOutText_ == text() && laidOutFont_ == font()) return;
  laidOutText_ = text();
  laidOutFont_ = font();
  laidOut_.setText(laidOutText_);
  laidOut_.prepare(QTransform(), laidOutFont_);
}

void OrbitLabel::paintText(QPainter& p) {
  if (isHidden()) return;
  layOut();
  // The same font as in `prepare`; another would make QStaticText lay the text out again.
  p.setFont(laidOutFont_);
  p.setPen(palette().color(QPalette::WindowText));
  const QSizeF size = laidOut_.size();
  // Text 40 wide in a label 100 wide starts at x() + 30; wider text overhangs both sides equally.
  p.drawStaticText(
      QPointF(x() + (width() - size.width()) / 2, y() + (height() - size.height()) / 2), laidOut_);
}

}  // namespace quillmere::ui::design
