// One recent location: its flag and "country · city" on one line, cut with an ellipsis, in a row
// whose rounded hover layer reaches `inset` past them (so that a slot can lay the flag on its
// parent's edge of content). A disabled row is drawn faded. Its look is the theme's `recentRow`.
#pragma once

#include <string>

#include "ui/elements/painted_control.h"

namespace quillmere::ui::design {

class RecentRow final : public PaintedControl {
 public:
  explicit RecentRow(QWidget* parent = nullptr);

  // The row's text (also its accessible name) and the flag's country code.
  void setRow(const QString& text, const std::string& flagCountryCode);
  const std::string& flagCountryCode() const { return code_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string code_;
};

}  // namespace quillmere::ui::design
