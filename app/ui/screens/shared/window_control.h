// The window operations of the title bar, on the top-level window that holds the shell.
#pragma once

#include <QWidget>
#include <QWindow>

namespace quillmere::ui {

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void minimise() = 0;
  virtual void maximise() = 0;
  virtual void restore() = 0;
  virtual bool isMaximised() const = 0;
  // Asks the window to close; the window's close handling decides what that means.
  virtual void close() = 0;
  // Starts a system move of the window under the pointer.
  virtual void startDrag() = 0;
};

// The window control of the top-level widget of `anyChild`.
class QtWindowControl final : public WindowControl {
 public:
  explicit QtWindowControl(QWidget* anyChild) : child_(anyChild) {}
  void minimise() override { child_->window()->showMinimized(); }
  void maximise() override { child_->window()->showMaximized(); }
  void restore() override { child_->window()->showNormal(); }
  bool isMaximised() const override { return child_->window()->isMaximized(); }
  void close() override { child_->window()->close(); }
  void startDrag() override {
    if (QWindow* handle = child_->window()->windowHandle()) handle->startSystemMove();
  }

 private:
  QWidget* child_;
};

}  // namespace quillmere::ui
