/*
 * Paints the page background colour and, over it, an orange glow at the top left and a teal one at
 * the bottom right, with strengths that depend on the theme.
 */
#include "ui/design/aurora_background.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>

#include "ui/design/v2_palette.h"
#include "ui/design/v2_qt.h"
#include "ui/design/v2_theme_host.h"

namespace quillmere::ui::design {

namespace {

// A glow centred at (ax, ay) in box-relative coordinates (-1 left/top, 1 right/bottom).
void paintGlow(QPainter& painter, const QRectF& box, double ax, double ay, Color color,
               double alpha) {
  // Maps -1..1 to 0..1 of the box: -0.75 lands at 0.125 of the width, and -1.1 lies just above the
  // top edge.
  const QPointF centre(box.left() + (ax + 1) / 2 * box.width(),
                       box.top() + (ay + 1) / 2 * box.height());
  const double radius = 1.1 * std::min(box.width(), box.height());
  QRadialGradient gradient(centre, radius);
  gradient.setColorAt(0, toQColor(color.withAlpha(alpha)));
  gradient.setColorAt(1, toQColor(color.withAlpha(0)));
  painter.fillRect(box, gradient);
}

}  // namespace

AuroraBackground::AuroraBackground(QWidget* parent) : QWidget(parent) {
  // Qt skips erasing the widget first, so paintEvent has to cover the whole exposed region itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void AuroraBackground::paintEvent(QPaintEvent* event) {
  const V2Theme& t = theme();
  QPainter painter(this);
  painter.setClipRegion(event->region());
  // The full widget rectangle, not the exposed part, so that the glows stay in place on partial
  // repaints.
  const QRectF box(rect());
  painter.fillRect(box, toQColor(t.pageBackground));
  paintGlow(painter, box, -0.75, -1.1, V2Palette::warmOrange, t.isDark ? 0.16 : 0.12);
  paintGlow(painter, box, 1.05, 1.15, V2Palette::tealGlow, t.isDark ? 0.13 : 0.12);
}

}  // namespace quillmere::ui::design
