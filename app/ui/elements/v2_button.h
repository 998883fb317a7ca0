// The four button kinds of the theme (filled, outlined, text, icon), painted from the active
// theme's button styles, with an ink ring while the button holds the keyboard focus and a state
// layer on hover and press. A hover or press repaints this button only.
#pragma once

#include <functional>

#include "ui/elements/painted_control.h"
#include "ui/style/v2_icons.h"
#include "ui/style/v2_theme.h"

namespace quillmere::ui::design {

class V2Button : public PaintedControl {
 public:
  using StyleSource = std::function<V2ButtonStyle(const V2Theme&)>;
  using LabelStyleSource = std::function<V2TextStyle(const V2Theme&)>;

  V2Button(V2ButtonKind kind, const QString& label, V2Icon icon = V2Icon::none,
           QWidget* parent = nullptr);

  V2ButtonKind kind() const { return kind_; }
  void setIcon(V2Icon icon);
  V2Icon icon() const { return icon_; }
  void setIconPixelSize(int pixels);
  // Replaces the theme's style of this kind (for a button with colours of its own).
  void setStyleSource(StyleSource style);
  void setLabelStyleSource(LabelStyleSource style);
  // Inner inset left and right of the content (default: 24 filled/outlined, 12 text, 0 icon).
  void setHorizontalInset(int inset);
  int horizontalInset() const { return inset_; }
  void setMinimumButtonSize(QSize size);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  V2ButtonStyle buttonStyle() const;
  V2TextStyle labelStyle() const;

  V2ButtonKind kind_;
  V2Icon icon_;
  int iconPixels_;
  int inset_;
  QSize minimum_;
  StyleSource style_;
  LabelStyleSource labelStyle_;
};

}  // namespace quillmere::ui::design
