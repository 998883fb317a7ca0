/*
 * Sets a name and a rate side by side and paints a dot in the series' colour at the left edge,
 * centred on the height. The texts fetch their styles through functions of the theme, while the
 * row's margin, gap and minimum width are read once, in the constructor. paintEvent() looks the
 * theme up again, so the dot's colour and radius follow it.
 */
#include "ui/elements/chart_legend.h"

#include <QBoxLayout>
#include <QPainter>

#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_text.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui::design {

namespace {

// One line that keeps its natural width while there is room and is cut with an ellipsis when
// there is not.
V2Text* oneLine(const QString& value, V2Text::StyleSource style) {
  auto* text = new V2Text(value, std::move(style));
  text->setWrap(false);
  QSizePolicy policy = text->sizePolicy();
  policy.setHorizontalPolicy(QSizePolicy::Preferred);
  text->setSizePolicy(policy);
  return text;
}

}  // namespace

ChartLegend::ChartLegend(const QString& name, ThroughputSeries series, QWidget* parent)
    : QWidget(parent), series_(series) {
  const V2ChartLegendStyle& s = theme().chartLegend;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(s.textLeft, 0, 0, 0);
  row->setSpacing(s.gap);
  auto* label = oneLine(name, [](const V2Theme& t) { return t.chartLegend.name; });
  rate_ = oneLine(QString(), [](const V2Theme& t) { return t.chartLegend.rate; });
  row->addWidget(label);
  // The stretch gives spare width to the rate, which is empty until a caller sets its text through
  // rate().
  row->addWidget(rate_, 1);
  setMinimumWidth(s.minimumWidth);
}

void ChartLegend::paintEvent(QPaintEvent*) {
  const V2Theme& t = theme();
  const double radius = t.chartLegend.dotRadius;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(toQColor(seriesColour(t, series_)));
  p.drawEllipse(QPointF(radius, height() / 2.0), radius, radius);
}

}  // namespace quillmere::ui::design
