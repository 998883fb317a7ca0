/*
 * Carries out what the screens ask for by way of a provider container. Connects, disconnects and
 * the choice of location go to the VPN notifier, a change of section to the section notifier, and
 * an address to the desktop. The notifiers are read anew on each call, so nothing but the
 * container is held between calls.
 */
#include "ui/screens/shared/screen_actions.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "connection/vpn_notifier.h"

namespace quillmere::ui {

namespace {

class ContainerScreenActions final : public ScreenActions {
 public:
  explicit ContainerScreenActions(providers::ProviderContainer& container)
      : container_(container) {}
  async::Future<void> connect(const catalog::ServerModel& server) override {
    return container_.read(connection::vpnProvider.notifier())->connect(server);
  }
  async::Future<void> disconnect() override {
    return container_.read(connection::vpnProvider.notifier())->disconnect();
  }
  void selectServer(const catalog::ServerModel& server) override {
    container_.read(connection::vpnProvider.notifier())->selectServer(server);
  }
  void chooseDefaultLocation() override {
    (void)container_.read(connection::vpnProvider.notifier())->chooseDefaultLocation();
  }
  void showSection(AppSection section) override {
    container_.read(sectionProvider.notifier())->set(section);
  }
  void openAddress(const std::string& address) override {
    // Handed to the desktop; a failure shows nothing.
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
  }

 private:
  // A reference and not a copy: the container has to outlive this object, which
  // containerScreenActions hands over to its caller.
  providers::ProviderContainer& container_;
};

}  // namespace

std::unique_ptr<ScreenActions> containerScreenActions(providers::ProviderContainer& container) {
  return std::make_unique<ContainerScreenActions>(container);
}

}  // namespace quillmere::ui
