// The Live session card of the home screen: a throughput chart of the last 40 samples (download
// in teal, upload in the accent colour, scaled to the larger maximum) with the current rates, and
// the session's figures as label and value lines. It changes only when the connection state
// changes: a text or the chart is touched only when it differs, so one traffic sample repaints
// this card and nothing else.
#pragma once

#include <QBoxLayout>
#include <QWidget>
#include <array>

#include "ui/design/v2_card.h"
#include "ui/presenters/live_session_presenter.h"

namespace quillmere::ui {

namespace design {
class InfoLine;
class V2Text;
}  // namespace design

// The chart alone: hidden from assistive technologies, the lines carry the figures.
class ThroughputChart final : public QWidget {
 public:
  explicit ThroughputChart(QWidget* parent = nullptr);
  // True when the samples differ from those shown (and the chart was asked to repaint).
  bool setSamples(const std::vector<double>& down, const std::vector<double>& up);
  QSize sizeHint() const override { return {320, 96}; }
  QSize minimumSizeHint() const override { return {120, 96}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<double> down_;
  std::vector<double> up_;
};

class LiveSessionCard final : public design::V2Card {
 public:
  explicit LiveSessionCard(QWidget* parent = nullptr);
  void setModel(const LiveSessionModel& model);
  const LiveSessionModel& model() const { return model_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  ThroughputChart* chart_;
  design::V2Text* downloadRate_;
  design::V2Text* uploadRate_;
  std::array<design::InfoLine*, 7> lines_{};
  QBoxLayout* columns_;
  LiveSessionModel model_;
};

}  // namespace quillmere::ui
