// A picture laid over a widget's place and painted at an opacity, as a screen that goes fades out
// above the one that comes. It takes no pointer events.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace quillmere::ui::design {

class PictureFade final : public QWidget {
 public:
  explicit PictureFade(QWidget* parent = nullptr);

  void setPicture(const QPixmap& picture) { picture_ = picture; }
  const QPixmap& picture() const { return picture_; }
  // 1 shows the picture whole, 0 not at all; repaints.
  void setOpacity(double opacity);
  double opacity() const { return opacity_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture_;
  double opacity_ = 1;
};

}  // namespace quillmere::ui::design
