// The shell's own title bar, 44 high: the drag area (logo and name; press and move drags the
// window, a double click maximises or restores), the update status, the theme toggle, and the
// minimise, maximise-or-restore and close buttons.
#pragma once

#include <QWidget>
#include <memory>

#include "core/providers/provider_container.h"
#include "ui/screens/shared/window_control.h"

namespace quillmere::ui {

namespace design {
class V2Button;
}
class V2ThemeToggle;

class V2DragArea : public QWidget {
 public:
  explicit V2DragArea(WindowControl& window, QWidget* parent = nullptr);
  // The logo's widget, or nullptr when the artwork could not be loaded (text only).
  QWidget* logo() const { return logo_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  WindowControl& window_;
  QWidget* logo_ = nullptr;
  QPoint pressedAt_;
  bool pressed_ = false;
};

class V2TitleBar : public QWidget {
 public:
  // `window` is null for the shell's own top-level window.
  V2TitleBar(providers::ProviderContainer& container, WindowControl* window,
             QWidget* parent = nullptr);
  ~V2TitleBar() override;

  // `_maximize`: restore a maximised window, maximise any other.
  void toggleMaximised();
  QWidget* updateStatusPlace() const { return updateStatus_; }

 private:
  std::unique_ptr<WindowControl> ownWindow_;
  WindowControl* window_;
  V2DragArea* drag_;
  QWidget* updateStatus_ = nullptr;
  V2ThemeToggle* themeToggle_;
};

}  // namespace quillmere::ui
