/*
 * Paints a checkable button as a sliding switch. The toggled signal sends the tween towards 1 or
 * 0, and paintEvent derives track colour, border, thumb size and thumb place from that one value,
 * so they stay in step throughout the slide.
 */
#include "ui/elements/v2_switch.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui::design {

V2Switch::V2Switch(QWidget* parent) : PaintedControl(parent), thumb_(this) {
  setCheckable(true);
  setFixedSize(sizeHint());
  QObject::connect(this, &QAbstractButton::toggled, this,
                   [this](bool on) { thumb_.animateTo(on ? 1.0 : 0.0); });
}

// Ends a slide under way, so that the switch shows its resting state when it appears again.
void V2Switch::hideEvent(QHideEvent* event) {
  thumb_.jumpTo(isChecked() ? 1.0 : 0.0);
  PaintedControl::hideEvent(event);
}

void V2Switch::paintEvent(QPaintEvent*) {
  const V2Theme& t = theme();
  const V2SwitchStyle& s = t.switches;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(contentOpacity());
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  const double p = thumb_.value();
  const Color trackColor = s.unselectedTrack.lerp(s.selectedTrack, p);
  painter.setBrush(toQColor(trackColor));
  // The border blends towards the selected track's colour and is dropped from the halfway point
  // on.
  painter.setPen(p < 0.5 ? QPen(toQColor(s.unselectedTrackBorder.lerp(s.selectedTrack, p)), 2)
                         : QPen(Qt::NoPen));
  painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  // The thumb grows from 16 to 24 as it travels from the start to the end.
  const double diameter = 16 + 8 * p;
  // The thumb's centre runs between the centres of the track's round ends: in the 52 × 32 widget
  // from 16 to 36, so p = 0.5 gives 26 and a diameter of 20.
  const double left = track.left() + track.height() / 2;
  const double right = track.right() - track.height() / 2;
  const QPointF centre(left + (right - left) * p, track.center().y());
  // The state layer is a halo around the thumb.
  QPainterPath halo;
  halo.addEllipse(centre, 20, 20);
  // Painted before the thumb, which must lie on top of the halo.
  paintStateLayer(painter, halo);
  painter.setPen(Qt::NoPen);
  painter.setBrush(toQColor(s.unselectedThumb.lerp(s.selectedThumb, p)));
  painter.drawEllipse(centre, diameter / 2, diameter / 2);
  paintFocusRing(painter, QRectF(rect()), height() / 2.0);
}

}  // namespace quillmere::ui::design
