// What the connection controller asks of the location catalog: the current catalog's view of a
// location, a forced revalidation, a refresh, and the report of a location the service refused.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/server_model.h"
#include "core/async/future.h"
#include "core/providers/provider_container.h"

namespace quillmere::connection {

class VpnCatalog {
 public:
  virtual ~VpnCatalog() = default;

  // The location with `id` from the current catalog, if it is still eligible and its country
  // (compared in upper case) still matches.
  virtual std::optional<catalog::ServerModel> currentEligible(
      const std::string& id, const std::string& countryCode) const = 0;
  // Forces a catalog refresh, then gives currentEligible; none when the refresh failed. Never
  // fails.
  virtual async::Future<std::optional<catalog::ServerModel>> revalidate(
      std::string id, std::string countryCode) = 0;
  // Starts a refresh; the caller does not wait.
  virtual void refresh() = 0;
  // Marks the location as rejected and refreshes; the caller does not wait.
  virtual void onServerUnavailable(const std::string& id) = 0;
  // The catalog's eligible locations, in catalog order.
  virtual std::vector<catalog::ServerModel> eligible() const = 0;
  // The latency of the first eligible location with `id`, -1 when there is none.
  virtual std::int64_t effectivePing(const std::string& id) const = 0;
};

// The catalog of `serversProvider` in `container`. Used only while the container exists.
std::shared_ptr<VpnCatalog> makeServersProviderCatalog(providers::ProviderContainer& container);

inline const providers::Provider<std::shared_ptr<VpnCatalog>> vpnCatalogProvider{
    "vpnCatalogProvider",
    [](providers::Ref& ref) { return makeServersProviderCatalog(ref.container()); }};

}  // namespace quillmere::connection
