#include "demo_places.h"

#include <QFile>
#include <QSslCertificate>
#include <exception>
#include <fstream>
#include <memory>

#include "catalog/catalog_providers.h"
#include "platform/file_preferences_store.h"
#include "platform/platform_providers.h"
#include "platform/qt/qt_http_transport.h"
#include "settings/settings_notifier.h"

#ifndef _WIN32
#include <unistd.h>

#include "platform/network_probe_inputs.h"
#include "platform/posix/posix_service_location.h"
#include "platform/service_link_platform.h"
#include "service/desktop_vpn_service_provider.h"
#include "shell/composition_root.h"
#endif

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
#ifdef _WIN32
    if (arg != "--api-url" && arg != "--ca-file" && arg != "--state-dir") break;
#else
    if (arg != "--service-dir" && arg != "--api-url" && arg != "--ca-file" &&
        arg != "--state-dir") {
      break;
    }
#endif
    if (i + 1 >= args.size()) {
      *error = "missing value for " + arg;
      return std::nullopt;
    }
    const std::string& value = args[++i];
#ifndef _WIN32
    if (arg == "--service-dir") places.serviceDir = value;
#endif
    if (arg == "--api-url") places.apiUrl = value;
    if (arg == "--ca-file") places.caFile = value;
    if (arg == "--state-dir") places.stateDir = value;
  }
  bool missing = places.apiUrl.empty() || places.caFile.empty() || places.stateDir.empty();
#ifndef _WIN32
  missing = missing || places.serviceDir.empty();
#endif
  if (missing) {
    *error = std::string("every place must be given: ") + kPlacesUsage;
    return std::nullopt;
  }
  args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(i));
  return places;
}

#ifndef _WIN32
namespace {

// The live session's traffic sample in the demo: the simulator has no tunnel adapter, so the
// counters it keeps for its tunnel, published in its runtime folder ("DOWN UP" in the file
// "traffic", absent while the tunnel is down), stand in for the adapter totals. The probes are
// the product's.
class SimulatorTraffic final : public platform::NetworkProbeInputs {
 public:
  SimulatorTraffic(std::filesystem::path file, std::shared_ptr<platform::NetworkProbeInputs> probes)
      : file_(std::move(file)), probes_(std::move(probes)) {}

  async::Future<platform::AdapterTotals> adapterTotals() override {
    platform::AdapterTotals totals;
    std::ifstream in(file_);
    long long down = 0;
    long long up = 0;
    if (in >> down >> up && down >= 0 && up >= 0) totals = {down, up};
    return async::Future<platform::AdapterTotals>::value(totals);
  }
  async::Future<std::string> pingOutput(const std::string& host) override {
    return probes_->pingOutput(host);
  }
  async::Future<std::string> traceOutput(const std::string& host) override {
    return probes_->traceOutput(host);
  }

 private:
  std::filesystem::path file_;
  std::shared_ptr<platform::NetworkProbeInputs> probes_;
};

}  // namespace
#endif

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
  std::vector<providers::Override> overrides;
#ifndef _WIN32
  // The simulator serves as this user; the client checks the folder, socket and pid file against
  // this user instead of root.
  const platform::PosixServiceLocation service{places.serviceDir, ::geteuid()};
  platform::ServiceLinkPlatform link = platform::createPosixServiceLinkPlatform(service);
  link.probes = std::make_shared<SimulatorTraffic>(places.serviceDir / "traffic", link.probes);
  overrides.push_back(shell::serviceLinkPlatformProvider.overrideWithValue(link));
  overrides.push_back(service::desktopVpnServiceProvider.overrideWith([](providers::Ref& ref) {
    return service::createDesktopVpnService(ref.read(shell::serviceLinkPlatformProvider));
  }));
#endif
  overrides.push_back(catalog::apiBaseUrlProvider.overrideWithValue(places.apiUrl));
  // Made when a request first goes to the API.
  overrides.push_back(platform::httpTransportProvider.overrideWith(
      [trusted](providers::Ref&) -> std::shared_ptr<platform::HttpTransport> {
        return std::make_shared<platform::QtHttpTransport>(
            QSslCertificate::fromData(trusted, QSsl::Pem));
      }));
  overrides.push_back(
      platform::preferencesProvider.overrideWithValue(platform::openerOf(preferences)));
  // Already read: the first frame shows the stored theme.
  overrides.push_back(
      settings::startThemeModeProvider.overrideWithValue(settings::storedThemeMode(*preferences)));
  return overrides;
}

}  // namespace quillmere::demo
