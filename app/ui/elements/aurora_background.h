// The page background: the page colour, a warm orange glow (#FF7A45) above the top-left corner and
// a teal glow (#2DD4BF) below the bottom-right corner, each a radial fade of radius 1.1 × the
// shorter side; children are drawn on top.
#pragma once

#include <QImage>
#include <QWidget>

namespace quillmere::ui::design {

class AuroraBackground : public QWidget {
 public:
  explicit AuroraBackground(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The glows at a quarter of the widget's resolution, drawn enlarged; rebuilt when the size or
  // the theme's colours change.
  QImage glows_;
  QSize glowsFor_;
  quint64 glowsKey_ = 0;
};

}  // namespace quillmere::ui::design
