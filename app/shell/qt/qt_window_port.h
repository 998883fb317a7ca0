// The window-control port over the frameless top-level QWidget.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "shell/desktop_ports.h"

namespace quillmere::shell {

class QtWindowPort final : public QObject, public WindowPort {
 public:
  // Does not own `window`; quits the application's event loop when destroyed.
  explicit QtWindowPort(QWidget* window);
  ~QtWindowPort() override;

  void addListener(WindowListener* listener) override;
  void removeListener(WindowListener* listener) override;
  void setPreventClose(bool on) override { preventClose_ = on; }
  void show() override;
  void focus() override;
  void hide() override;
  void minimize() override;
  void destroy() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> window_;
  std::vector<WindowListener*> listeners_;
  bool preventClose_ = false;
};

}  // namespace quillmere::shell
