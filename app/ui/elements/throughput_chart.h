// A throughput chart: the download and the upload series as lines over a fading shade, each
// sample between 0 and 1 of the chart's height, with a base line and a dashed half line. It is
// hidden from assistive technologies: the figures beside it carry the numbers. Its look is the
// theme's `throughputChart`.
#pragma once

#include <QWidget>
#include <vector>

#include "ui/style/v2_color.h"

namespace quillmere::ui::design {

class V2Theme;

enum class ThroughputSeries { download, upload };

// The colour of a series in `theme`.
Color seriesColour(const V2Theme& theme, ThroughputSeries series);

class ThroughputChart final : public QWidget {
 public:
  explicit ThroughputChart(QWidget* parent = nullptr);
  // True when the samples differ from those shown (and the chart was asked to repaint).
  bool setSamples(const std::vector<double>& down, const std::vector<double>& up);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<double> down_;
  std::vector<double> up_;
};

}  // namespace quillmere::ui::design
