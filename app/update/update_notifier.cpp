/*
 * Asks the API for the version report once and turns the answer, or the lack of one, into an
 * UpdateInfo. UpdateNotifier::build reads the transport and base address from providers and awaits
 * checkForUpdate, which puts a deadline around fetchReport and closes the client afterwards. The
 * deadline, the size limit and the provider's disposal all end a request through its cancel token.
 * Repetition comes from a timer that invalidates the provider, not from a loop.
 */
#include "update/update_notifier.h"

#include "catalog/catalog_providers.h"
#include "core/async/timer.h"
#include "core/build/build_settings.h"
#include "core/text/text.h"
#include "platform/platform_providers.h"

namespace quillmere::update {

namespace {

platform::HttpClientOptions checkOptions(std::string baseUrl) {
  platform::HttpClientOptions options;
  options.baseUrl = std::move(baseUrl);
  // Connecting and receiving are limited separately, so the timer in checkForUpdate is what bounds
  // the whole check to 8 seconds.
  options.connectTimeout = kCheckDeadline;
  options.receiveTimeout = kCheckDeadline;
  options.followRedirects = false;
  options.responseType = platform::ResponseType::stream;
  options.acceptStatus = [](int) { return true; };  // the status is judged below
  return options;
}

// The report, or absent for anything that does not give one.
async::Future<std::optional<UpdateInfo>> fetchReport(std::shared_ptr<platform::HttpClient> client,
                                                     platform::CancelToken cancelToken) {
  platform::HttpRequestOptions request;
  request.path = "/app/version";
  request.query = {{"platform", "windows"},
                   {"version", std::string(build::kAppVersion)},
                   {"build", std::string(build::kAppBuildText)}};
  request.cancelToken = cancelToken;
  const platform::HttpStreamedResponse response = co_await client->sendStreamed(std::move(request));
  // With redirects off and every status accepted, a 3xx or a server error arrives here as an
  // ordinary response and yields no report.
  if (response.status != 200) co_return std::nullopt;
  std::string bytes;
  while (std::optional<std::string> chunk = co_await response.body->next()) {
    // Checked before appending, so the buffer stays within the limit: 65536 bytes in total pass,
    // while 65000 held plus a chunk of 537 gives up.
    if (bytes.size() + chunk->size() > kMaxReportBytes) {
      cancelToken.cancel("Version response exceeds limit");
      co_return std::nullopt;
    }
    bytes += *chunk;
  }
  // Text that sanitizing would change is refused whole, not repaired and parsed.
  if (text::sanitizeUtf8(bytes) != bytes) co_return std::nullopt;
  std::optional<json::Json> report = json::parse(bytes);
  if (!report || !report->is_object()) co_return std::nullopt;
  co_return UpdateInfo::fromReport(*report);
}

}  // namespace

async::Future<UpdateInfo> checkForUpdate(std::shared_ptr<platform::HttpTransport> transport,
                                         std::string apiBaseUrl,
                                         platform::CancelToken cancelToken) {
  auto client =
      platform::HttpClient::create(std::move(transport), checkOptions(std::move(apiBaseUrl)));
  async::Timer deadline = async::Timer::once(kCheckDeadline, [cancelToken]() mutable {
    cancelToken.cancel("Bounded version check deadline");
  });
  std::optional<UpdateInfo> info;
  try {
    info = co_await fetchReport(client, cancelToken);
  } catch (...) {
    // A version error from fromReport lands here too. The handler does not return, so the timer
    // and client below are dealt with after success and failure alike.
    info.reset();
  }
  deadline.cancel();
  client->close();
  co_return info ? *info : UpdateInfo::fallback();
}

async::Future<UpdateInfo> UpdateNotifier::build(providers::Ref& ref) {
  // Keeps the notifier alive while this coroutine is suspended.
  auto self = shared_from_this();
  providers::Ref* owner = &ref;
  // Started before the provider reads, so a check that fails there is still repeated. The callback
  // holds a plain pointer to `ref`, which is why disposal must cancel the timer.
  auto recheck = std::make_shared<async::Timer>(
      async::Timer::once(kRecheckInterval, [owner]() { owner->invalidateSelf(); }));
  ref.onDispose([recheck]() { recheck->cancel(); });
  std::shared_ptr<platform::HttpTransport> transport;
  std::string baseUrl;
  try {
    transport = ref.read(platform::httpTransportProvider);
    baseUrl = ref.read(catalog::apiBaseUrlProvider);
  } catch (...) {
    co_return UpdateInfo::fallback();
  }
  // A check nobody can read any more (the provider rebuilt or disposed) ends its request now
  // instead of holding the connection until its deadline.
  platform::CancelToken cancelToken;
  ref.onDispose([cancelToken]() mutable { cancelToken.cancel("Version check no longer wanted"); });
  co_return co_await checkForUpdate(std::move(transport), std::move(baseUrl), cancelToken);
}

}  // namespace quillmere::update
