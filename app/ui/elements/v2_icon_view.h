// One icon of the icon font in a square box, in a colour of the active theme.
#pragma once

#include <QWidget>
#include <functional>

#include "ui/style/v2_icons.h"
#include "ui/style/v2_theme.h"

namespace quillmere::ui::design {

class V2IconView : public QWidget {
 public:
  using ColorSource = std::function<Color(const V2Theme&)>;
  V2IconView(V2Icon icon, int pixelSize, ColorSource color, QWidget* parent = nullptr);

  void setIcon(V2Icon icon);
  V2Icon icon() const { return icon_; }
  void setColorSource(ColorSource color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  V2Icon icon_;
  int pixelSize_;
  ColorSource color_;
};

}  // namespace quillmere::ui::design
