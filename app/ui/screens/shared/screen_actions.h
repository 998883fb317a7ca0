// What the screens that start connects and disconnects ask of the rest of the application: the
// connection, the chosen location, the section shown and the desktop. Home and locations go
// through this one interface; a test hands a screen a fake of it and reads what a press asked for.
#pragma once

#include <memory>
#include <string>

#include "catalog/server_model.h"
#include "core/async/future.h"
#include "core/providers/provider_container.h"
#include "ui/section/app_section.h"

namespace quillmere::ui {

class ScreenActions {
 public:
  virtual ~ScreenActions() = default;
  virtual async::Future<void> connect(const catalog::ServerModel& server) = 0;
  virtual async::Future<void> disconnect() = 0;
  virtual void selectServer(const catalog::ServerModel& server) = 0;
  virtual void chooseDefaultLocation() = 0;
  virtual void showSection(AppSection section) = 0;
  // Opens an address in the system's default handler, without waiting for it.
  virtual void openAddress(const std::string& address) = 0;
};

// The connection controller, the section and the desktop of `container`.
std::unique_ptr<ScreenActions> containerScreenActions(providers::ProviderContainer& container);

}  // namespace quillmere::ui
