// The rows of a settings card, without side insets: a title over its sub-text, then a trailing
// element, 8 above and below and 16 between the texts and the element (the theme's `settings`
// style). A switch row toggles its switch when pressed anywhere, as a switch list tile does; a
// press row is one button to assistive technologies (its texts are its name and description),
// pressed by the pointer, Space and Return, with the ring of keyboard focus.
#pragma once

#include <functional>

#include "ui/elements/painted_control.h"
#include "ui/elements/v2_text.h"
#include "ui/style/v2_icons.h"

namespace quillmere::ui::design {

class V2Switch;

// The row title's and the sub-text's styles.
V2Text::StyleSource settingsRowTitle();
V2Text::StyleSource settingsRowSubtitle();

// A row of `title` over `subtitle` (none when null), then `trailing` (none when null).
QWidget* settingsListRow(const QString& title, QWidget* subtitle, QWidget* trailing,
                         QWidget* parent = nullptr);

class SwitchRow final : public QWidget {
 public:
  SwitchRow(const QString& title, V2Text* subtitle, V2Switch* toggle, QWidget* parent = nullptr);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  V2Switch* toggle_;
};

class PressRow final : public PaintedControl {
 public:
  // `title` over `subtitle`, and `icon` at the end in the muted colour.
  PressRow(const QString& title, const QString& subtitle, V2Icon icon,
           std::function<void()> onPress, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace quillmere::ui::design
