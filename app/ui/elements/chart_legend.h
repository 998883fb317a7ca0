// One legend of the throughput chart: a dot in the series' colour, the series' name and its
// current rate, each on one line. Its look is the theme's `chartLegend`.
#pragma once

#include <QWidget>

#include "ui/elements/throughput_chart.h"

namespace quillmere::ui::design {

class V2Text;

class ChartLegend final : public QWidget {
 public:
  ChartLegend(const QString& name, ThroughputSeries series, QWidget* parent = nullptr);
  // The current rate's text.
  V2Text* rate() const { return rate_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThroughputSeries series_;
  V2Text* rate_;
};

}  // namespace quillmere::ui::design
