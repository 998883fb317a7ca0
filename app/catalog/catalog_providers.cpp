/*
 * Builds the stopwatch that catalog lifetimes are measured on, and an API client whose successful
 * replies update lastSyncProvider.
 */
#include "catalog/catalog_providers.h"

namespace quillmere::catalog {

SharedClock makeElapsedClock() {
  // Shared by all copies of the clock function. The first reading sets it and gives 0; after a
  // start at 5,000,000, a reading at 5,250,000 gives 250,000.
  auto start = std::make_shared<std::optional<std::int64_t>>();
  return std::make_shared<const ElapsedClock>([start]() {
    const std::int64_t now = async::EventLoop::current().clock().monotonicMicros();
    if (!*start) *start = now;
    return Duration(now - **start);
  });
}

std::shared_ptr<ApiClient> makeProvidedApiClient(providers::Ref& ref) {
  auto api = ApiClient::create(ref.read(platform::httpTransportProvider),
                               ref.read(apiBaseUrlProvider), ref.read(guestVpnSessionProvider));
  ref.onDispose([http = api->http()] { http->close(); });
  providers::ProviderContainer* container = &ref.container();
  api->setOnSuccess([container]() {
    // A reply may still arrive after disposal, when lastSyncProvider must not be touched.
    if (container->isDisposed()) return;
    container->read(lastSyncProvider.notifier())
        ->setState(async::EventLoop::current().clock().wallNow());
  });
  return api;
}

}  // namespace quillmere::catalog
