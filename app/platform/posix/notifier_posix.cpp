/*
 * Picks the notify-send notifier as the system notifier of POSIX builds.
 */
#include "platform/notifier.h"

namespace quillmere::platform {

std::shared_ptr<Notifier> createSystemNotifier(std::shared_ptr<ProcessRunner> processes) {
  return std::make_shared<DesktopNotificationNotifier>(std::move(processes));
}

}  // namespace quillmere::platform
