// Providers of outside facilities that several layers share. The application wiring overrides the
// ones without a usable default (the HTTP transport); tests override any of them.
#pragma once

#include <memory>

#include "core/errors.h"
#include "core/providers/provider_container.h"
#include "platform/file_preferences_store.h"
#include "platform/http_transport.h"
#include "platform/preferences_store.h"
#include "platform/secure_random.h"

namespace quillmere::platform {

// Opens the per-user preferences store; the same store for the whole run.
inline const providers::Provider<PreferencesOpener> preferencesProvider{
    "preferencesProvider", [](providers::Ref&) { return defaultPreferencesOpener(); }};

// The HTTP stack; the Qt Network adapter in the application.
inline const providers::Provider<std::shared_ptr<HttpTransport>> httpTransportProvider{
    "httpTransportProvider", [](providers::Ref&) -> std::shared_ptr<HttpTransport> {
      throw StateError("No HTTP transport was provided");
    }};

inline const providers::Provider<RandomBytes> secureRandomProvider{
    "secureRandomProvider", [](providers::Ref&) -> RandomBytes { return secureRandomBytes; }};

}  // namespace quillmere::platform
