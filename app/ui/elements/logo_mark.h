// The brand mark ("assets/icons/logo_mark.svg"), fitted inside the title bar's logo box (44 × 28),
// drawn from the file assetPixmap picks (the SVG, or its PNG rendering where the build has no SVG
// renderer) for the screen's pixel ratio. It takes no pointer events: the drag area under it does.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace quillmere::ui::design {

class LogoMark final : public QWidget {
 public:
  static constexpr char kAsset[] = "icons/logo_mark.svg";

  explicit LogoMark(QWidget* parent = nullptr);
  // Whether the artwork can be drawn at all.
  static bool available();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture_;
};

}  // namespace quillmere::ui::design
