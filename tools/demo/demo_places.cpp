#include "demo_places.h"

#include <unistd.h>

#include <QFile>
#include <QSslCertificate>
#include <exception>
#include <memory>

#include "catalog/catalog_providers.h"
#include "platform/file_preferences_store.h"
#include "platform/platform_providers.h"
#include "platform/posix/posix_service_location.h"
#include "platform/qt/qt_http_transport.h"
#include "platform/service_link_platform.h"
#include "service/desktop_vpn_service_provider.h"
#include "shell/composition_root.h"

namespace quillmere::demo {

namespace {

// The PEM text of the certificate file; empty when it holds no certificate. It is parsed only
// when the transport is made: parsing a certificate loads the TLS backend, which the commands that
// never go to the API do without.
QByteArray readPem(const std::filesystem::path& file) {
  QFile pem(QString::fromStdString(file.string()));
  if (!pem.open(QIODevice::ReadOnly)) return {};
  QByteArray text = pem.readAll();
  return text.contains("-----BEGIN CERTIFICATE-----") ? text : QByteArray();
}

}  // namespace

std::optional<DemoPlaces> takePlaces(std::vector<std::string>& args, std::string* error) {
  DemoPlaces places;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg != "--service-dir" && arg != "--api-url" && arg != "--ca-file" &&
        arg != "--state-dir") {
      break;
    }
    if (i + 1 >= args.size()) {
      *error = "missing value for " + arg;
      return std::nullopt;
    }
    const std::string& value = args[++i];
    if (arg == "--service-dir") places.serviceDir = value;
    if (arg == "--api-url") places.apiUrl = value;
    if (arg == "--ca-file") places.caFile = value;
    if (arg == "--state-dir") places.stateDir = value;
  }
  if (places.serviceDir.empty() || places.apiUrl.empty() || places.caFile.empty() ||
      places.stateDir.empty()) {
    *error = std::string("every place must be given: ") + kPlacesUsage;
    return std::nullopt;
  }
  args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(i));
  return places;
}

std::optional<std::vector<providers::Override>> placeOverrides(const DemoPlaces& places,
                                                               std::string* error) {
  const QByteArray trusted = readPem(places.caFile);
  if (trusted.isEmpty()) {
    *error = "no certificate in " + places.caFile.string();
    return std::nullopt;
  }
  std::shared_ptr<platform::PreferencesStore> preferences;
  try {
    preferences = platform::FilePreferencesStore::open(places.stateDir / "preferences.json");
  } catch (const std::exception& e) {
    *error = std::string("cannot open the preferences: ") + e.what();
    return std::nullopt;
  }
  // The simulator serves as this user; the client checks the folder, socket and pid file against
  // this user instead of root.
  const platform::PosixServiceLocation service{places.serviceDir, ::geteuid()};
  return std::vector<providers::Override>{
      shell::serviceLinkPlatformProvider.overrideWithValue(
          platform::createPosixServiceLinkPlatform(service)),
      service::desktopVpnServiceProvider.overrideWith([](providers::Ref& ref) {
        return service::createDesktopVpnService(ref.read(shell::serviceLinkPlatformProvider));
      }),
      catalog::apiBaseUrlProvider.overrideWithValue(places.apiUrl),
      // Made when a request first goes to the API.
      platform::httpTransportProvider.overrideWith(
          [trusted](providers::Ref&) -> std::shared_ptr<platform::HttpTransport> {
            return std::make_shared<platform::QtHttpTransport>(
                QSslCertificate::fromData(trusted, QSsl::Pem));
          }),
      platform::preferencesProvider.overrideWithValue(platform::openerOf(preferences)),
  };
}

}  // namespace quillmere::demo
