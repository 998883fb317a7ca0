// The product's wiring: the one place that gives every provider without a usable default its real
// adapter (the HTTPS transport, the service link's platform, the process runner, the notifier and
// the start-at-sign-in check), and nothing else. The HTTPS transport is Qt's; each program says
// how it is reached (the window program links it, the command-line client loads it as a module
// when a command first goes to the API). Each adapter is created when its provider is
// first read, so a run that never needs HTTPS never loads TLS, and one that never needs the service
// never opens its pipe.
//
// The window program and the command-line client both start from these overrides. A program that
// must reach other places (a demo against simulators, a test) appends overrides of its own, which
// win over these: `serviceLinkPlatformProvider` for the service's location,
// `catalog::apiBaseUrlProvider` and `platform::httpTransportProvider` for the API's address and the
// certificate it trusts, `platform::preferencesProvider` for the preferences file.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/providers/provider_container.h"
#include "platform/deferred_http_transport.h"
#include "platform/http_transport.h"
#include "platform/preferences_store.h"
#include "platform/process_runner.h"
#include "platform/service_link_platform.h"

namespace quillmere::shell {

// The service link's adapters: kernel32 and the service control manager on Windows, the service's
// runtime folder elsewhere.
inline const providers::Provider<platform::ServiceLinkPlatform> serviceLinkPlatformProvider{
    "serviceLinkPlatformProvider",
    [](providers::Ref&) { return platform::createServiceLinkPlatform(); }};

// The one process runner of the run: the probes, the notifier and the start-up check share it.
inline const providers::Provider<std::shared_ptr<platform::ProcessRunner>> processRunnerProvider{
    "processRunnerProvider",
    [](providers::Ref& ref) { return ref.read(serviceLinkPlatformProvider).processes; }};

// Opens when the program is ready for slow work: the window program closes it until its first
// frame has been painted; elsewhere it is open from the start.
inline const providers::Provider<std::shared_ptr<platform::StartGate>> startGateProvider{
    "startGateProvider",
    [](providers::Ref&) { return std::make_shared<platform::StartGate>(true); }};

using HttpTransportFactory = std::function<std::shared_ptr<platform::HttpTransport>()>;

// `opener` once `gate` is open: a store asked for before waits for the gate, and only then is it
// opened (the preferences file read), so the window's first frame never waits for the disk.
platform::PreferencesOpener openedAfter(std::shared_ptr<platform::StartGate> gate,
                                        platform::PreferencesOpener opener);

// The real adapters, each created on first read; `transport` makes the HTTPS transport, once the
// start gate is open (requests made before wait for it). The preferences file, too, is opened
// only once the gate is open.
std::vector<providers::Override> productOverrides(HttpTransportFactory transport);

}  // namespace quillmere::shell
