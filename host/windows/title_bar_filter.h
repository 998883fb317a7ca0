// The title bar preference of the app's top-level window, applied when the window exists and again
// whenever the system announces that its colours or app mode changed. The announcements reach the
// window's procedure, where Qt offers them to its native event filters.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>

#include "host/windows/host_win32.h"

namespace quillmere::host {

class TitleBarFilter final : public QAbstractNativeEventFilter {
 public:
  // `set` reaches the desktop window manager (DwmSetWindowAttribute when null).
  explicit TitleBarFilter(SetWindowAttribute set = nullptr) : set_(set) {}

  // Applies the preference to `window` now, and from then on at each announcement to it.
  void follow(HWND window) {
    window_ = window;
    ApplyTitleBarTheme(window_, set_);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (window_ == nullptr || type != "windows_generic_MSG") return false;
    const MSG& msg = *static_cast<const MSG*>(message);
    if (msg.hwnd == window_ && AnnouncesColourChange(msg)) ApplyTitleBarTheme(window_, set_);
    return false;
  }

 private:
  SetWindowAttribute set_ = nullptr;
  HWND window_ = nullptr;
};

}  // namespace quillmere::host
