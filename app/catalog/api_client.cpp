/*
 * Fetches the guest catalog listing over HTTP with a bearer token taken from the session. The
 * factory builds the HTTP client from fixed options, and the constructor hooks its replies so that
 * a registered callback hears of good ones. A fetch asks the session for a token and sends the
 * request. If the reply is a 401, it drops that token and tries once more with a new one.
 */
#include "catalog/api_client.h"

namespace quillmere::catalog {

using platform::HttpClientOptions;
using platform::HttpError;
using platform::HttpErrorKind;
using std::chrono::seconds;

HttpClientOptions ApiClient::clientOptions(std::string baseUrl) {
  HttpClientOptions options;
  options.baseUrl = std::move(baseUrl);
  options.headers.set("Content-Type", "application/json");
  options.headers.set("Accept", "application/json");
  options.connectTimeout = seconds(15);
  options.receiveTimeout = seconds(30);
  options.responseType = platform::ResponseType::json;
  options.acceptStatus = [](int status) { return status >= 200 && status <= 299; };
  options.maxBodyBytes = kMaxCatalogBytes;
  return options;
}

std::shared_ptr<ApiClient> ApiClient::create(std::shared_ptr<platform::HttpTransport> transport,
                                             std::string baseUrl,
                                             std::shared_ptr<GuestVpnSession> session) {
  auto http = platform::HttpClient::create(std::move(transport), clientOptions(std::move(baseUrl)));
  // The constructor is private, so std::make_shared cannot reach it. The object must be owned by a
  // shared_ptr because getGuest calls shared_from_this().
  return std::shared_ptr<ApiClient>(new ApiClient(std::move(http), std::move(session)));
}

ApiClient::ApiClient(std::shared_ptr<platform::HttpClient> http,
                     std::shared_ptr<GuestVpnSession> session)
    : http_(std::move(http)), session_(std::move(session)) {
  platform::HttpInterceptor interceptor;
  // Requests and errors pass unchanged; a good reply is recorded first.
  interceptor.onResponse = [this](platform::HttpResponse& response) {
    // onSuccess_ is looked up at each reply, so it may be set after creation. Calling an empty
    // std::function would throw.
    if (response.status >= 200 && response.status <= 299 && onSuccess_) onSuccess_();
  };
  http_->addInterceptor(std::move(interceptor));
}

async::Future<platform::HttpResponse> ApiClient::list(const std::string& token,
                                                      const platform::CancelToken& cancelToken) {
  platform::HttpRequestOptions request;
  request.method = "GET";
  request.path = "/guest/list";
  request.headers.set("Authorization", "Bearer " + token);
  request.cancelToken = cancelToken;
  return http_->send(std::move(request));
}

async::Future<platform::HttpResponse> ApiClient::getGuest(platform::CancelToken cancelToken) {
  // Keeps this object alive while the coroutine is suspended, even if the caller lets go of its
  // pointer.
  auto self = shared_from_this();
  const std::string first = co_await session_->token();
  try {
    // Awaiting inside the try is what lets the handler see a failed request; returning the future
    // unawaited would bypass it.
    co_return co_await list(first, cancelToken);
  } catch (const HttpError& e) {
    if (e.kind() != HttpErrorKind::badResponse || e.status() != 401) throw;
  }
  // Without this, token() could hand back the cached token that was just refused. The retry runs
  // outside the try, so a second 401 reaches the caller.
  session_->invalidate();
  const std::string second = co_await session_->token();
  co_return co_await list(second, cancelToken);
}

}  // namespace quillmere::catalog
