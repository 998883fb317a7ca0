// An HTTP client over an HttpTransport: base URL, default headers, interceptors, the
// accepted-status rule, JSON or streamed replies, cancellation with a reason, and connect, send and
// receive time-outs on the event loop's timers.
//
// Time-outs: connect runs from the start until the connection stands; send from then until the
// request body is written (only for requests with a body); receive from the written request to the
// reply head, and from then on between any two chunks of the body.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/json/json.h"
#include "platform/http_transport.h"

namespace quillmere::platform {

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  std::string bytes;  // the raw body; empty once a JSON reply's body is decoded into `data`
  json::Json data;    // the decoded body for JSON replies; null otherwise
  std::string url;    // the address that was requested
};

enum class HttpErrorKind {
  connectionTimeout,
  sendTimeout,
  receiveTimeout,
  badResponse,  // a status the client does not accept; the reply is attached
  cancel,
  connectionError,
  badCertificate,
  badBody,       // an accepted reply whose body is not what the client expects (not JSON)
  bodyTooLarge,  // a buffered reply whose body is longer than the client's limit
  unknown,
};

class HttpError : public std::runtime_error {
 public:
  HttpError(HttpErrorKind kind, const std::string& message,
            std::optional<HttpResponse> response = std::nullopt)
      : std::runtime_error(message), kind_(kind), response_(std::move(response)) {}
  HttpErrorKind kind() const { return kind_; }
  const std::optional<HttpResponse>& response() const { return response_; }
  int status() const { return response_ ? response_->status : 0; }

 private:
  HttpErrorKind kind_;
  std::optional<HttpResponse> response_;
};

// Lets a caller stop requests. Copies share one state; cancelling is permanent.
class CancelToken {
 public:
  CancelToken();
  void cancel(std::string reason);
  bool isCancelled() const;
  const std::string& reason() const;

  // `listener` runs once, at cancellation (at once when already cancelled). The id lets the
  // listener be removed.
  std::uint64_t onCancel(std::function<void(const std::string&)> listener) const;
  void removeListener(std::uint64_t id) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

enum class ResponseType { json, bytes, stream };

struct HttpClientOptions {
  std::string baseUrl{};
  HttpHeaders headers{};
  std::optional<async::Duration> connectTimeout{};
  std::optional<async::Duration> receiveTimeout{};
  std::optional<async::Duration> sendTimeout{};
  bool followRedirects = true;
  ResponseType responseType = ResponseType::json;
  // Which statuses count as success; others fail with badResponse. Default: 200 to 299.
  std::function<bool(int)> acceptStatus;
  // The most bytes a buffered reply's body may have; a longer one (by its Content-Length or as
  // it arrives) ends the request with bodyTooLarge. None: no limit.
  std::optional<std::size_t> maxBodyBytes{};
};

struct HttpRequestOptions {
  std::string method = "GET";
  std::string path{};  // relative to the base URL, or an absolute http(s) address
  std::vector<std::pair<std::string, std::string>> query{};
  HttpHeaders headers{};             // on top of the client's default headers
  std::optional<json::Json> json{};  // sent as the body, as application/json
  std::optional<CancelToken> cancelToken{};
};

// Runs around every request, in the order added: onRequest before it is sent (it may change it),
// onResponse after an accepted buffered reply, onError after a failure. Missing hooks pass things
// on.
struct HttpInterceptor {
  std::function<void(HttpRequestOptions&)> onRequest;
  std::function<void(HttpResponse&)> onResponse;
  std::function<void(HttpError&)> onError;
};

// The body of a streamed reply, read chunk by chunk.
class HttpBodyReader {
 public:
  virtual ~HttpBodyReader() = default;
  // The next chunk, or absent at the end of the body; fails with HttpError (time-out, cancel,
  // transport failure).
  virtual async::Future<std::optional<std::string>> next() = 0;
};

struct HttpStreamedResponse {
  int status = 0;
  HttpHeaders headers;
  std::string url;
  std::shared_ptr<HttpBodyReader> body;
};

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  static std::shared_ptr<HttpClient> create(std::shared_ptr<HttpTransport> transport,
                                            HttpClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void addInterceptor(HttpInterceptor interceptor) {
    interceptors_.push_back(std::move(interceptor));
  }
  const HttpClientOptions& options() const { return *options_; }

  // A buffered reply, decoded by the client's response type (JSON or bytes).
  async::Future<HttpResponse> send(HttpRequestOptions request);
  // A streamed reply: completes at the reply head; the body is read through the reader.
  async::Future<HttpStreamedResponse> sendStreamed(HttpRequestOptions request);

  // Aborts every open request (they fail with a cancel error) and refuses new ones.
  void close();
  bool isClosed() const { return closed_; }
  std::size_t openRequestCount() const { return open_.size(); }

  // The address a request goes to: base URL joined with the path, and the query encoded.
  std::string resolve(const HttpRequestOptions& request) const;

 private:
  class Exchange;
  friend class Exchange;
  HttpClient(std::shared_ptr<HttpTransport> transport, HttpClientOptions options);
  void begin(HttpRequestOptions& request, async::Future<HttpResponse>* buffered,
             async::Future<HttpStreamedResponse>* head);
  void finished(Exchange* exchange);
  bool accepts(int status) const;
  HttpError intercepted(HttpError error);

  std::shared_ptr<HttpTransport> transport_;
  std::shared_ptr<const HttpClientOptions> options_;
  std::vector<HttpInterceptor> interceptors_;
  std::map<const Exchange*, std::shared_ptr<Exchange>> open_;
  bool closed_ = false;
};

// Percent-encodes everything but the unreserved characters of RFC 3986.
std::string percentEncode(std::string_view text);

}  // namespace quillmere::platform
