// Port: desktop notifications shown to the user outside the window (the disconnect alert).
#pragma once

#include <memory>
#include <string>

#include "platform/process_runner.h"

namespace quillmere::platform {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows a warning with `title` and `text` and does not wait for it. A failure to show it is
  // written to the debug log under "[Notification]"; nothing is reported to the caller.
  virtual void notify(const std::string& title, const std::string& text) = 0;
};

// The PowerShell script of the Windows balloon: a temporary tray icon with the system's shield
// icon shows a warning balloon for six seconds, then goes away. `title` and `text` are never part
// of the script's code: each is given as its UTF-8 bytes in base64, which the script decodes.
std::string balloonScript(const std::string& title, const std::string& text);

// Windows: runs "powershell" with the balloon script in a hidden, non-interactive window.
class PowerShellBalloonNotifier final : public Notifier {
 public:
  explicit PowerShellBalloonNotifier(std::shared_ptr<ProcessRunner> processes)
      : processes_(std::move(processes)) {}
  void notify(const std::string& title, const std::string& text) override;

 private:
  std::shared_ptr<ProcessRunner> processes_;
};

// Linux desktops: a notification through the desktop's notification service ("notify-send").
class DesktopNotificationNotifier final : public Notifier {
 public:
  explicit DesktopNotificationNotifier(std::shared_ptr<ProcessRunner> processes)
      : processes_(std::move(processes)) {}
  void notify(const std::string& title, const std::string& text) override;

 private:
  std::shared_ptr<ProcessRunner> processes_;
};

// The notifier of this system, starting its programs through `processes`.
std::shared_ptr<Notifier> createSystemNotifier(std::shared_ptr<ProcessRunner> processes);

}  // namespace quillmere::platform
