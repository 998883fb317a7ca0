// A 1-pixel line across its width in the active theme's divider colour, followed on every paint.
#pragma once

#include <QWidget>

namespace quillmere::ui::design {

class Divider final : public QWidget {
 public:
  explicit Divider(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace quillmere::ui::design
