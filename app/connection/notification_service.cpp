/*
 * Wraps the system notifier, built on a new service link platform's process access, in a shared
 * NotificationService.
 */
#include "connection/notification_service.h"

#include "platform/service_link_platform.h"

namespace quillmere::connection {

std::shared_ptr<NotificationService> makeSystemNotificationService() {
  return std::make_shared<NotificationService>(
      platform::createSystemNotifier(platform::createServiceLinkPlatform().processes));
}

}  // namespace quillmere::connection
