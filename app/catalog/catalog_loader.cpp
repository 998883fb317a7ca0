/*
 * Runs one guest list request against a single deadline and turns the reply into a CatalogReply. A
 * timer and the request both report to the same completer, and the load goes on with what that
 * completer yields.
 */
#include "catalog/catalog_loader.h"

#include <utility>

#include "core/async/timer.h"

namespace quillmere::catalog {

CatalogReply catalogReplyOf(platform::HttpResponse response) {
  CatalogReply reply;
  reply.age = parseAgeHeader(response.headers.get("Age"));
  const std::optional<std::string> date = response.headers.get("Date");
  reply.serverDate = date ? CatalogSnapshot::httpDate(*date) : std::nullopt;
  reply.body = std::move(response.data);
  return reply;
}

namespace {

async::Future<CatalogReply> loadOnce(std::shared_ptr<ApiClient> api) {
  platform::CancelToken cancelToken;
  async::Completer<platform::HttpResponse> outcome;
  // Started before getGuest(), so the time for the token counts too: if the token takes 4 s, the
  // list request and any retry have 11 s left.
  async::Timer deadline = async::Timer::once(kCatalogDeadline, [outcome, cancelToken]() mutable {
    cancelToken.cancel("Availability timeout");
    outcome.completeError(TimeoutError("Availability timeout"));
  });
  api->getGuest(cancelToken).then([outcome](const async::Future<platform::HttpResponse>& done) {
    outcome.completeFrom(done);
  });
  platform::HttpResponse response = co_await outcome.future();
  deadline.cancel();
  co_return catalogReplyOf(std::move(response));
}

}  // namespace

CatalogLoader makeCatalogLoader(std::shared_ptr<ApiClient> api) {
  return [api = std::move(api)]() { return loadOnce(api); };
}

}  // namespace quillmere::catalog
