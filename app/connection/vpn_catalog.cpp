/*
 * Answers the connection controller's catalog questions by reading serversProvider from the
 * container at each call, so no catalog state is kept here and two calls may give different
 * results. Questions go to the current state; revalidation, refreshes and rejections go to its
 * notifier.
 */
#include "connection/vpn_catalog.h"

#include "catalog/servers_notifier.h"

namespace quillmere::connection {

namespace {

class ServersProviderCatalog final : public VpnCatalog {
 public:
  explicit ServersProviderCatalog(providers::ProviderContainer& container)
      : container_(container) {}

  std::optional<catalog::ServerModel> currentEligible(
      const std::string& id, const std::string& countryCode) const override {
    // Reads the state as it stands; no refresh is started.
    return container_.read(catalog::serversProvider).currentEligible(id, countryCode);
  }
  async::Future<std::optional<catalog::ServerModel>> revalidate(std::string id,
                                                                std::string countryCode) override {
    return container_.read(catalog::serversProvider.notifier())
        ->revalidate(std::move(id), std::move(countryCode));
  }
  // The future is dropped, so the caller learns neither when the refresh ends nor how.
  void refresh() override { (void)container_.read(catalog::serversProvider.notifier())->refresh(); }
  void onServerUnavailable(const std::string& id) override {
    (void)container_.read(catalog::serversProvider.notifier())->onServerUnavailable(id);
  }
  std::vector<catalog::ServerModel> eligible() const override {
    return container_.read(catalog::serversProvider).eligible();
  }
  std::int64_t effectivePing(const std::string& id) const override {
    return container_.read(catalog::serversProvider).effectivePing(id);
  }

 private:
  providers::ProviderContainer& container_;
};

}  // namespace

std::shared_ptr<VpnCatalog> makeServersProviderCatalog(providers::ProviderContainer& container) {
  return std::make_shared<ServersProviderCatalog>(container);
}

}  // namespace quillmere::connection
