// A page's vertical scroll bar: a slim rounded thumb in the ink colour over no track, 6 px thick
// (8 while hovered or dragged), 2 px from the right edge, in a 12 px wide bar. A scroll area lays
// it over the right edge of its page rather than beside it, so the page keeps its whole width
// whether it scrolls or not. It follows the active theme on every paint.
#pragma once

#include <QScrollBar>

namespace quillmere::ui::design {

class PageScrollBar final : public QScrollBar {
 public:
  explicit PageScrollBar(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  static constexpr int kWidth = 12;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace quillmere::ui::design
