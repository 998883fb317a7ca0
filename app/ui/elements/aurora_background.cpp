#include "ui/elements/aurora_background.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>

#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"
#include "ui/style/v2_palette.h"

namespace quillmere::ui::design {

namespace {

// The glows change slowly across the window (one colour step in about twenty pixels), so they are
// painted at 1/kScale of its resolution and enlarged: the same picture at a fraction of the cost of
// two full-size radial gradients, which keeps the first paint quick.
constexpr int kScale = 4;
// Rows enlarged at a time: a small buffer, whatever the window's size.
constexpr int kStripRows = 32;

// A glow centred at (ax, ay) in box-relative coordinates (-1 left/top, 1 right/bottom).
void paintGlow(QPainter& painter, const QRectF& box, double ax, double ay, Color color,
               double alpha) {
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
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void AuroraBackground::paintEvent(QPaintEvent* event) {
  const V2Theme& t = theme();
  const quint64 key = (quint64{t.pageBackground.argb} << 1) | (t.isDark ? 1u : 0u);
  if (glows_.isNull() || glowsFor_ != size() || glowsKey_ != key) {
    // One small pixel per kScale × kScale block, sampled at the block's centre.
    const QSize small((width() + kScale - 1) / kScale, (height() + kScale - 1) / kScale);
    glows_ = QImage(small, QImage::Format_RGB32);
    QPainter painter(&glows_);
    // The box in small pixels: the widget's size divided by the scale.
    const QRectF box(0, 0, width() / double(kScale), height() / double(kScale));
    painter.fillRect(glows_.rect(), toQColor(t.pageBackground));
    paintGlow(painter, box, -0.75, -1.1, V2Palette::warmOrange, t.isDark ? 0.16 : 0.12);
    paintGlow(painter, box, 1.05, 1.15, V2Palette::tealGlow, t.isDark ? 0.13 : 0.12);
    glowsFor_ = size();
    glowsKey_ = key;
  }
  // Each small pixel becomes a kScale × kScale block, a strip of rows at a time. Across a block
  // the exact glow changes by a fraction of one colour step, so the blocks cannot be seen.
  const QRect exposed = event->rect().intersected(rect());
  if (exposed.isEmpty()) return;
  QPainter painter(this);
  painter.setClipRegion(event->region());
  QImage strip(exposed.width(), std::min(kStripRows, exposed.height()), QImage::Format_RGB32);
  for (int top = exposed.top(); top <= exposed.bottom(); top += kStripRows) {
    const int rows = std::min(kStripRows, exposed.bottom() + 1 - top);
    for (int row = 0; row < rows; ++row) {
      const auto* source =
          reinterpret_cast<const QRgb*>(glows_.constScanLine((top + row) / kScale));
      auto* line = reinterpret_cast<QRgb*>(strip.scanLine(row));
      if (row > 0 && (top + row) % kScale != 0) {
        std::copy_n(reinterpret_cast<const QRgb*>(strip.constScanLine(row - 1)), exposed.width(),
                    line);
        continue;
      }
      for (int column = 0; column < exposed.width(); ++column)
        line[column] = source[(exposed.left() + column) / kScale];
    }
    painter.drawImage(QPoint(exposed.left(), top), strip, QRect(0, 0, exposed.width(), rows));
  }
}

}  // namespace quillmere::ui::design
