// The catalog loader: one GET /guest/list within 15 seconds, token request and retry included,
// turned into a CatalogReply from the reply's body, Date and Age.
#pragma once

#include <functional>
#include <memory>

#include "catalog/api_client.h"
#include "catalog/catalog_snapshot.h"

namespace quillmere::catalog {

using CatalogLoader = std::function<async::Future<CatalogReply>()>;

inline constexpr Duration kCatalogDeadline = std::chrono::seconds(15);

// A loader over `api`. When the deadline passes first the request is cancelled with the reason
// "Availability timeout" and the load fails with TimeoutError("Availability timeout").
CatalogLoader makeCatalogLoader(std::shared_ptr<ApiClient> api);

// The reply as the parser takes it; FormatError "Invalid response age" for an unusable Age.
CatalogReply catalogReplyOf(platform::HttpResponse response);

}  // namespace quillmere::catalog
