/*
 * Plots two sample vectors as lines over fading shades. Samples flow one way: setSamples copies
 * them and schedules a repaint, then paintEvent works out every point afresh from the copies, the
 * widget's size and the current theme. No geometry is cached, so a resize needs no extra step. The
 * height alone is taken from the theme once, in the constructor.
 */
#include "ui/elements/throughput_chart.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "ui/elements/v2_accessibility.h"
#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui::design {

Color seriesColour(const V2Theme& theme, ThroughputSeries series) {
  return series == ThroughputSeries::download ? theme.throughputChart.download
                                              : theme.throughputChart.upload;
}

ThroughputChart::ThroughputChart(QWidget* parent) : QWidget(parent) {
  hideFromAssistiveTechnologies(this);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(theme().throughputChart.height);
}

bool ThroughputChart::setSamples(const std::vector<double>& down, const std::vector<double>& up) {
  // The comparison is exact, element by element, so even a tiny change in one sample counts as new
  // and repaints.
  if (down == down_ && up == up_) return false;
  down_ = down;
  up_ = up;
  update();
  return true;
}

QSize ThroughputChart::sizeHint() const {
  const V2ThroughputChartStyle& s = theme().throughputChart;
  return {s.preferredWidth, s.height};
}

QSize ThroughputChart::minimumSizeHint() const {
  const V2ThroughputChartStyle& s = theme().throughputChart;
  return {s.minimumWidth, s.height};
}

void ThroughputChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const V2Theme& t = theme();
  const V2ThroughputChartStyle& s = t.throughputChart;
  const QRectF area = QRectF(rect()).adjusted(s.plotInsetLeft, s.plotInsetTop, -s.plotInsetRight,
                                              -s.plotInsetBottom);
  p.setPen(QPen(toQColor(s.baseLine), s.guideWidth));
  p.drawLine(QPointF(area.left(), area.bottom()), QPointF(area.right(), area.bottom()));
  p.setPen(QPen(toQColor(s.halfLine), s.guideWidth, Qt::DashLine));
  p.drawLine(QPointF(area.left(), area.center().y()), QPointF(area.right(), area.center().y()));

  const auto plot = [&](const std::vector<double>& series, Color colour) {
    // A single sample would make the step below a division by zero, and an empty series would wrap
    // the unsigned size - 1, so neither is drawn. With 5 samples over 200 pixels the step is 50.
    if (series.size() < 2) return;
    const double step = area.width() / static_cast<double>(series.size() - 1);
    QPainterPath line;
    for (std::size_t i = 0; i < series.size(); ++i) {
      // Painter y grows downwards, so the height is subtracted from the bottom: 0.25 in an area 80
      // high lies 20 above the base line, and 1.7 is drawn as 1.
      const QPointF point(area.left() + step * static_cast<double>(i),
                          area.bottom() - std::clamp(series[i], 0.0, 1.0) * area.height());
      if (i == 0) {
        line.moveTo(point);
      } else {
        line.lineTo(point);
      }
    }
    // Only this copy is closed along the base; the line stays open, so its stroke gets no vertical
    // sides.
    QPainterPath fill = line;
    fill.lineTo(area.right(), area.bottom());
    fill.lineTo(area.left(), area.bottom());
    fill.closeSubpath();
    QLinearGradient shade(area.topLeft(), area.bottomLeft());
    shade.setColorAt(0, toQColor(colour.withAlpha(s.shadeAlpha)));
    shade.setColorAt(1, toQColor(colour.withAlpha(0.0)));
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawPath(fill);
    p.setPen(QPen(toQColor(colour), s.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);
  };
  // Upload goes first, so the download line lies on top where they cross.
  plot(up_, seriesColour(t, ThroughputSeries::upload));
  plot(down_, seriesColour(t, ThroughputSeries::download));
}

}  // namespace quillmere::ui::design
