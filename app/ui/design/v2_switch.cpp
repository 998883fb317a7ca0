/*
 * Draws an on/off button whose whole look follows position_, from 0 unselected to 1 selected. A
 * toggle, by the user or from code, reaches slide through the toggled signal; slide sets position_
 * at once or runs animation_, whose steps write it and ask for a repaint. paintEvent only reads
 * it, to blend colours and place the thumb.
 */
#include "ui/design/v2_switch.h"

#include <QFocusEvent>
#include <QPainter>

#include "ui/design/v2_button.h"
#include "ui/design/v2_motion_host.h"
#include "ui/design/v2_qt.h"
#include "ui/design/v2_theme_host.h"

namespace quillmere::ui::design {

V2Switch::V2Switch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setFixedSize(sizeHint());
  QObject::connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    position_ = v.toDouble();
    update();
  });
  QObject::connect(this, &QAbstractButton::toggled, this, [this](bool on) { slide(on); });
}

// Starts from position_, not from the opposite end, so a toggle in mid-slide turns the thumb round
// where it is.
void V2Switch::slide(bool checked) {
  const double target = checked ? 1.0 : 0.0;
  animation_.stop();
  const auto duration = v2Motion();
  if (duration.count() == 0 || !isVisible()) {
    position_ = target;
    update();
    return;
  }
  animation_.setStartValue(position_);
  animation_.setEndValue(target);
  animation_.setDuration(static_cast<int>(duration.count()));
  animation_.start();
}

// Settles the thumb, so a switch hidden in mid-slide is at rest when shown again.
void V2Switch::hideEvent(QHideEvent* event) {
  animation_.stop();
  position_ = isChecked() ? 1.0 : 0.0;
  QAbstractButton::hideEvent(event);
}

void V2Switch::paintEvent(QPaintEvent*) {
  const V2Theme& t = theme();
  const V2SwitchStyle& s = t.switches;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.38);
  // One pixel in, so the outer half of the 2 pixel pen stays inside the widget.
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  const double p = position_;
  const Color trackColor = s.unselectedTrack.lerp(s.selectedTrack, p);
  painter.setBrush(toQColor(trackColor));
  painter.setPen(p < 0.5 ? QPen(toQColor(s.unselectedTrackBorder.lerp(s.selectedTrack, p)), 2)
                         : QPen(Qt::NoPen));
  painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  // The thumb grows from 16 to 24 as it travels from the start to the end.
  const double diameter = 16 + 8 * p;
  // The centre stays half the track's height from either end: at 52 × 32 the track spans 1 to 51,
  // so the centre runs from 16 to 36.
  const double left = track.left() + track.height() / 2;
  const double right = track.right() - track.height() / 2;
  const QPointF centre(left + (right - left) * p, track.center().y());
  if (underMouse() && isEnabled()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(t.ink.withAlpha(0.08)));
    painter.drawEllipse(centre, 20, 20);
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(toQColor(s.unselectedThumb.lerp(s.selectedThumb, p)));
  painter.drawEllipse(centre, diameter / 2, diameter / 2);
  if (hasFocus() && keyboardFocus_) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(toQColor(t.ink), 2));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 0).adjusted(1, 1, -1, -1),
                            height() / 2.0 - 1, height() / 2.0 - 1);
  }
}

void V2Switch::focusInEvent(QFocusEvent* event) {
  // hasFocus does not tell how the focus came, so the reason is kept for the ring.
  keyboardFocus_ = isKeyboardFocusReason(event->reason());
  QAbstractButton::focusInEvent(event);
}

void V2Switch::focusOutEvent(QFocusEvent* event) {
  keyboardFocus_ = false;
  QAbstractButton::focusOutEvent(event);
}

}  // namespace quillmere::ui::design
