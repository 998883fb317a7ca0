/*
 * Paints three bars of rising height and fills as many, from the left, as the latency earns.
 * latencyFilledBars() turns the latency into that count, and the static paint() needs only the
 * count and the degraded flag, so it works without a widget. Callers of paint() choose the
 * antialiasing themselves, and the painter keeps the pen and brush it sets.
 */
#include "ui/elements/latency_bars.h"

#include <QPainter>

#include "ui/elements/v2_accessibility.h"
#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"
#include "ui/style/design_rules.h"
#include "ui/style/v2_palette.h"

namespace quillmere::ui::design {

namespace {
constexpr int kBarWidth = 4;
constexpr int kBarGap = 2;
constexpr int kHeights[3] = {6, 10, 14};
}  // namespace

LatencyBars::LatencyBars(int latencyMs, bool degraded, QWidget* parent)
    : QWidget(parent), latencyMs_(latencyMs), degraded_(degraded) {
  setFixedSize(boxSize());
  setAttribute(Qt::WA_TranslucentBackground);
  hideFromAssistiveTechnologies(this);
}

void LatencyBars::setLatency(int latencyMs, bool degraded) {
  if (latencyMs == latencyMs_ && degraded == degraded_) return;
  // Worked out before the fields are overwritten, since filledBars() reads the old latency. A new
  // latency that fills the same bars causes no repaint.
  const bool changed = latencyFilledBars(latencyMs) != filledBars() || degraded != degraded_;
  latencyMs_ = latencyMs;
  degraded_ = degraded;
  if (changed) update();
}

int LatencyBars::filledBars() const {
  return latencyFilledBars(latencyMs_);
}

QSize LatencyBars::boxSize() {
  // This comes to 3 * 4 + 2 * 2 = 16 wide and 14 high.
  return {3 * kBarWidth + 2 * kBarGap, kHeights[2]};
}

void LatencyBars::paint(QPainter& painter, const QRectF& box, int filled, bool degraded) {
  const V2Theme& t = theme();
  painter.setPen(Qt::NoPen);
  const Color tone = degraded ? V2Palette::amber(t.isDark) : V2Palette::teal(t.isDark);
  for (int i = 0; i < 3; ++i) {
    // In a box 14 high the bars start 0, 6 and 12 from the left, with their tops 8, 4 and 0 below
    // the box's top.
    const QRectF bar(box.left() + i * (kBarWidth + kBarGap), box.top() + box.height() - kHeights[i],
                     kBarWidth, kHeights[i]);
    painter.setBrush(toQColor(i < filled ? tone : t.outline.withAlpha(0.6)));
    painter.drawRoundedRect(bar, 2, 2);
  }
}

void LatencyBars::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paint(painter, QRectF(rect()), filledBars(), degraded_);
}

}  // namespace quillmere::ui::design
