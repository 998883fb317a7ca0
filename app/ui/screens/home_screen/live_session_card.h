// The Live session card of the home screen: a throughput chart of the last 40 samples (download
// in teal, upload in the accent colour, scaled to the larger maximum) with the current rates, and
// the session's figures as label and value lines. It changes only when the connection state
// changes: a text or the chart is touched only when it differs, so one traffic sample repaints
// this card and nothing else.
#pragma once

#include <QBoxLayout>
#include <QWidget>
#include <array>
#include <vector>

#include "ui/elements/v2_card.h"
#include "ui/presenters/live_session_presenter.h"

namespace quillmere::ui {

namespace design {
class InfoLine;
class ThroughputChart;
class V2Text;
}  // namespace design

// The session's figures, laid out by the width they have: two columns of label/value rows where
// two rows fit side by side, else one column, else each label over its value, so that no label
// breaks inside a word and no value is cut. Rows follow the 24-pixel rhythm of `InfoLine`.
class LiveFigures final : public QWidget {
 public:
  enum class Arrangement { twoColumns, oneColumn, stacked };

  explicit LiveFigures(QWidget* parent = nullptr);
  void addLine(design::InfoLine* line);
  // The widest row of a label and its value.
  int pairWidth() const;
  Arrangement arrangementFor(int width) const;
  // The width two columns need.
  int twoColumnWidth() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return place(width, false); }
  QSize sizeHint() const override { return {twoColumnWidth(), heightForWidth(twoColumnWidth())}; }
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int place(int width, bool apply) const;
  std::vector<design::InfoLine*> lines_;
};

class LiveSessionCard final : public design::V2Card {
 public:
  explicit LiveSessionCard(QWidget* parent = nullptr);
  void setModel(const LiveSessionModel& model);
  const LiveSessionModel& model() const { return model_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  design::ThroughputChart* chart_;
  design::V2Text* downloadRate_;
  design::V2Text* uploadRate_;
  std::array<design::InfoLine*, 7> lines_{};
  LiveFigures* figures_;
  QBoxLayout* columns_;
  LiveSessionModel model_;
};

}  // namespace quillmere::ui
