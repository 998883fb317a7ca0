// The alerts the connection controller raises outside the window.
#pragma once

#include <memory>

#include "core/providers/provider_container.h"
#include "platform/notifier.h"

namespace quillmere::connection {

inline constexpr const char* kBalloonTitle = "QuillmereVPN";
inline constexpr const char* kBalloonText = "Your VPN tunnel has disconnected";

class NotificationService {
 public:
  explicit NotificationService(std::shared_ptr<platform::Notifier> notifier)
      : notifier_(std::move(notifier)) {}

  // The disconnect balloon; started and not waited for.
  void balloon() { notifier_->notify(kBalloonTitle, kBalloonText); }

 private:
  std::shared_ptr<platform::Notifier> notifier_;
};

// The system's notifier; the application's wiring and tests may give another.
std::shared_ptr<NotificationService> makeSystemNotificationService();

inline const providers::Provider<std::shared_ptr<NotificationService>> notificationServiceProvider{
    "notificationServiceProvider", [](providers::Ref&) { return makeSystemNotificationService(); }};

}  // namespace quillmere::connection
