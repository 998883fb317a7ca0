// The providers the catalog controller depends on: its clock, its loader and the API client.
#pragma once

#include <optional>
#include <string>

#include "catalog/api_client.h"
#include "catalog/catalog_loader.h"
#include "catalog/guest_vpn_session.h"
#include "core/build/build_settings.h"
#include "core/providers/provider_container.h"
#include "platform/platform_providers.h"

namespace quillmere::catalog {

// The elapsed clock: a monotonic stopwatch that starts at its first reading, in microseconds.
SharedClock makeElapsedClock();

inline const providers::Provider<SharedClock> catalogClockProvider{
    "catalogClockProvider", [](providers::Ref&) { return makeElapsedClock(); }};

inline const providers::Provider<std::string> apiBaseUrlProvider{
    "apiBaseUrlProvider", [](providers::Ref&) { return std::string(build::kApiBaseUrl); }};

// The local date-time of the last successful API reply.
inline const providers::StateProvider<std::optional<DateTime>> lastSyncProvider{
    "lastSyncProvider", [](providers::Ref&) { return std::optional<DateTime>(); }};

// The one guest session of the run, with its own client.
inline const providers::Provider<std::shared_ptr<GuestVpnSession>> guestVpnSessionProvider{
    "guestVpnSessionProvider", [](providers::Ref& ref) {
      const std::string baseUrl = ref.read(apiBaseUrlProvider);
      auto client = platform::HttpClient::create(ref.read(platform::httpTransportProvider),
                                                 GuestVpnSession::clientOptions(baseUrl));
      // A request still open when the run ends is cancelled, so nothing is left waiting.
      ref.onDispose([client] { client->close(); });
      return GuestVpnSession::create(client, ref.read(platform::preferencesProvider),
                                     ref.read(platform::secureRandomProvider));
    }};

// The one API client; every successful reply records the time in lastSyncProvider. Its requests
// still open when the run ends are cancelled.
std::shared_ptr<ApiClient> makeProvidedApiClient(providers::Ref& ref);
inline const providers::Provider<std::shared_ptr<ApiClient>> apiClientProvider{
    "apiClientProvider", makeProvidedApiClient};

inline const providers::Provider<CatalogLoader> catalogLoaderProvider{
    "catalogLoaderProvider",
    [](providers::Ref& ref) { return makeCatalogLoader(ref.read(apiClientProvider)); }};

}  // namespace quillmere::catalog
