// Sentences a person understands for what the command-line client could not do: why the service
// link is not usable (with what was checked), and why the location catalog could not be loaded.
// The short code words stay as they are; these sentences come beside them.
#pragma once

#include <functional>
#include <optional>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "catalog/catalog_loader.h"
#include "catalog/catalog_providers.h"
#include "core/providers/provider_container.h"
#include "service/readiness_failure.h"

#ifndef _WIN32
#include "platform/posix/posix_service_location.h"
#endif

namespace quillmere::cli {

// Where the service link looks for the service, in words.
struct ServicePlaces {
  std::string notRunning;  // what the running check found, e.g. "no live service process behind …"
  std::string pipe;        // the pipe (the socket on Linux)
  std::string account;     // the account the genuine service runs as
  // Why the service's own folder cannot be trusted right now (another owner, writable by others),
  // or none; the link refuses such a folder, which is then no sign that the service has stopped.
  std::function<std::optional<std::string>()> folderDistrust{};
};

// This system's places.
ServicePlaces defaultServicePlaces();
#ifndef _WIN32
ServicePlaces servicePlacesAt(const platform::PosixServiceLocation& location);
#endif

inline const providers::Provider<ServicePlaces> servicePlacesProvider{
    "servicePlacesProvider", [](providers::Ref&) { return defaultServicePlaces(); }};

// Why the link is not usable, as a sentence without its final full stop ("the QuillmereVPN
// service is not running: no live service process behind /run/quillmerevpn/service.pid").
std::string explainReadiness(const service::ReadinessException& failure,
                             const ServicePlaces& places);
// What to do about it, as a full sentence.
std::string readinessAdvice(service::ReadinessFailure failure);
std::string readinessAdvice(service::ReadinessFailure failure, const ServicePlaces& places);

// What the client learns of the catalog's loads: the failure of the last one, or the reply it
// gave (the catalog may still refuse it).
struct CatalogLoadNotes {
  std::optional<std::string> failure;
  std::optional<catalog::CatalogReply> reply;
};

inline const providers::Provider<std::shared_ptr<CatalogLoadNotes>> catalogLoadNotesProvider{
    "catalogLoadNotesProvider",
    [](providers::Ref&) { return std::make_shared<CatalogLoadNotes>(); }};

// The catalog's own loader, noting each outcome in catalogLoadNotesProvider's notes.
providers::Override notingCatalogLoader();

// Why a load failed: name resolution, TLS, the HTTP status, a time-out, an unreadable reply.
std::string explainCatalogFailure(const std::exception_ptr& error);

}  // namespace quillmere::cli
