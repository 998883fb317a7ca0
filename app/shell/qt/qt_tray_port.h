// The system-tray port over QSystemTrayIcon, with a menu of keyed items.
#pragma once

#include <QMenu>
#include <QSystemTrayIcon>
#include <memory>
#include <vector>

#include "shell/desktop_ports.h"

namespace quillmere::shell {

class QtTrayPort final : public TrayPort {
 public:
  QtTrayPort();
  ~QtTrayPort() override;

  void addListener(TrayListener* listener) override;
  void removeListener(TrayListener* listener) override;
  async::Future<void> setIcon(std::string path) override;
  async::Future<void> setToolTip(std::string text) override;
  async::Future<void> setContextMenu(std::vector<TrayMenuItem> items) override;
  void popUpContextMenu() override;
  void destroy() override;
  bool shown() const override;

  // For tests: the icon and its menu, once made (at their first use).
  QSystemTrayIcon* icon() const { return icon_.get(); }
  QMenu* menu() const { return menu_.get(); }

 private:
  std::vector<TrayListener*> snapshot() const { return listeners_; }
  // nullptr once destroyed.
  QSystemTrayIcon* ensureIcon();
  QMenu* ensureMenu();

  std::unique_ptr<QSystemTrayIcon> icon_;
  std::unique_ptr<QMenu> menu_;
  std::vector<TrayListener*> listeners_;
  bool destroyed_ = false;
};

}  // namespace quillmere::shell
