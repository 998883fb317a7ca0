// Three bars of a location's latency: 4 wide, 6, 10 and 14 high, 2 apart, bottom-aligned, corner
// radius 2. Filled bars are teal, or amber for a degraded location; the others are the outline at
// 0.6. Hidden from assistive technologies (the latency is said in words beside it).
#pragma once

#include <QWidget>

class QPainter;

namespace quillmere::ui::design {

class LatencyBars : public QWidget {
 public:
  LatencyBars(int latencyMs, bool degraded, QWidget* parent = nullptr);
  void setLatency(int latencyMs, bool degraded);
  int filledBars() const;

  // The three bars' box, and the bars alone painted bottom-aligned in `box` (as list rows show
  // them).
  static QSize boxSize();
  static void paint(QPainter& painter, const QRectF& box, int filled, bool degraded);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int latencyMs_;
  bool degraded_;
};

}  // namespace quillmere::ui::design
