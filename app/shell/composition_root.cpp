/*
 * Builds the override list that swaps each provider's default for its real adapter. An override
 * only stores a builder, which reads the other providers it needs through `ref` when it runs. The
 * preferences and the HTTPS transport both read `startGateProvider`, so one gate holds them back
 * together, and overriding that provider changes the timing of both.
 */
#include "shell/composition_root.h"

#include "connection/notification_service.h"
#include "platform/notifier.h"
#include "platform/platform_providers.h"
#include "service/desktop_vpn_service_provider.h"
#include "settings/settings_notifier.h"

namespace quillmere::shell {

platform::PreferencesOpener openedAfter(std::shared_ptr<platform::StartGate> gate,
                                        platform::PreferencesOpener opener) {
  using Opened = async::Future<std::shared_ptr<platform::PreferencesStore>>;
  return [gate = std::move(gate), opener = std::move(opener)]() -> Opened {
    // With the gate open the opener's own future is returned, with no completer in between.
    if (gate->isOpen()) return opener();
    async::Completer<std::shared_ptr<platform::PreferencesStore>> opened;
    // This call returns before the gate opens, so the lambdas hold copies of the completer and the
    // opener. The copies complete the very future returned below.
    gate->whenOpen([opened, opener] {
      opener().then([opened](const Opened& done) { opened.completeFrom(done); });
    });
    return opened.future();
  };
}

std::vector<providers::Override> productOverrides(HttpTransportFactory transport) {
  return {
      platform::preferencesProvider.overrideWith([](providers::Ref& ref) {
        // The window's changes are written off its thread.
        return openedAfter(ref.read(startGateProvider),
                           platform::defaultPreferencesOpener(/*background=*/true));
      }),
      service::desktopVpnServiceProvider.overrideWith([](providers::Ref& ref) {
        return service::createDesktopVpnService(ref.read(serviceLinkPlatformProvider));
      }),
      platform::httpTransportProvider.overrideWith(
          [transport](providers::Ref& ref) -> std::shared_ptr<platform::HttpTransport> {
            auto deferred =
                platform::DeferredHttpTransport::create(ref.read(startGateProvider), transport);
            // The weak pointer keeps this callback from prolonging the transport's life; if it is
            // already gone at disposal, there is nothing to close.
            ref.onDispose([weak = std::weak_ptr(deferred)] {
              if (auto self = weak.lock()) self->close();
            });
            return deferred;
          }),
      settings::startupServiceProvider.overrideWith([](providers::Ref& ref) {
        return settings::makeStartupService(ref.read(processRunnerProvider));
      }),
      connection::notificationServiceProvider.overrideWith([](providers::Ref& ref) {
        return std::make_shared<connection::NotificationService>(
            platform::createSystemNotifier(ref.read(processRunnerProvider)));
      }),
  };
}

}  // namespace quillmere::shell
