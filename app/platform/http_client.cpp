/*
 * Sends HTTP requests through a transport and turns its callbacks into futures, for a whole reply
 * or for a head followed by a body read in chunks. The client runs the request interceptors,
 * builds the URL, headers and body, and keeps an exchange in its open set until it ends. The
 * exchange listens to the transport, runs the connect, send and receive time-outs, and ends once,
 * by finishing or failing; a cancel token, a timer, the transport and the closing client all fail
 * it through the same method. Ending it stops the timers and removes it from the open set.
 */
#include "platform/http_client.h"

#include <cstdlib>
#include <deque>
#include <utility>

#include "core/async/timer.h"
#include "core/errors.h"
#include "core/text/text.h"

namespace quillmere::platform {

// ---- HttpHeaders

std::optional<std::string> HttpHeaders::get(std::string_view name) const {
  const std::string wanted = text::toLowerAscii(name);
  for (const auto& [key, value] : fields_) {
    if (text::toLowerAscii(key) == wanted) return value;
  }
  return std::nullopt;
}

// Removing first drops every spelling of the name, so setting "content-type" replaces an existing
// "Content-Type"; the field then stands last, in the new spelling.
void HttpHeaders::set(std::string_view name, std::string value) {
  remove(name);
  fields_.emplace_back(std::string(name), std::move(value));
}

void HttpHeaders::remove(std::string_view name) {
  const std::string wanted = text::toLowerAscii(name);
  std::erase_if(fields_,
                [&](const auto& field) { return text::toLowerAscii(field.first) == wanted; });
}

// ---- CancelToken

struct CancelToken::State {
  bool cancelled = false;
  std::string reason;
  // Ids start at 1, so the 0 that onCancel() returns for a listener it has already run matches no
  // entry.
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, std::function<void(const std::string&)>> listeners;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel(std::string reason) {
  if (state_->cancelled) return;
  state_->cancelled = true;
  state_->reason = std::move(reason);
  // The listeners are moved out before they run, because a listener may call removeListener(), as
  // an ending exchange does; that then erases from the emptied map and not from the one being
  // walked.
  auto listeners = std::move(state_->listeners);
  state_->listeners.clear();
  for (auto& [id, listener] : listeners)
    listener(state_->reason);
}

bool CancelToken::isCancelled() const {
  return state_->cancelled;
}
const std::string& CancelToken::reason() const {
  return state_->reason;
}

// On a token already cancelled the listener runs at once, inside this call, and nothing is
// registered.
std::uint64_t CancelToken::onCancel(std::function<void(const std::string&)> listener) const {
  if (state_->cancelled) {
    listener(state_->reason);
    return 0;
  }
  const std::uint64_t id = state_->nextId++;
  state_->listeners.emplace(id, std::move(listener));
  return id;
}

void CancelToken::removeListener(std::uint64_t id) const {
  state_->listeners.erase(id);
}

// ---- helpers

std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Plain char may be signed, and a negative value shifted right would index outside kHex. As
    // unsigned, the byte 0xE9 gives 0xE and 0x9, written "%E9"; a space becomes "%20", not "+".
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

namespace {

bool isAbsolute(std::string_view path) {
  return path.starts_with("https://") || path.starts_with("http://");
}

}  // namespace

// ---- Exchange: one request from start to its last byte

class HttpClient::Exchange final : public HttpExchangeListener,
                                   public HttpBodyReader,
                                   public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(std::weak_ptr<HttpClient> client, std::shared_ptr<const HttpClientOptions> options,
           bool streamed, bool hasBody, std::string url)
      : client_(std::move(client)),
        options_(std::move(options)),
        streamed_(streamed),
        hasBody_(hasBody),
        url_(std::move(url)) {}

  async::Future<HttpResponse> buffered() const { return buffered_.future(); }
  async::Future<HttpStreamedResponse> head() const { return head_->future(); }

  void start(HttpTransport& transport, const HttpRequest& request,
             const std::optional<CancelToken>& cancelToken) {
    // A token cancelled beforehand ends the exchange here, so the transport never sees the
    // request.
    if (cancelToken) {
      if (cancelToken->isCancelled()) {
        fail(HttpError(HttpErrorKind::cancel, cancelToken->reason()));
        return;
      }
      cancelToken_ = cancelToken;
      // The token's state may outlive the exchange, so its listener holds a weak reference and
      // does nothing once the exchange is gone.
      std::weak_ptr<Exchange> weak = weak_from_this();
      cancelListener_ = cancelToken->onCancel([weak](const std::string& reason) {
        if (auto self = weak.lock()) self->fail(HttpError(HttpErrorKind::cancel, reason));
      });
    }
    // Armed before the transport starts, so that a connection reported from inside
    // transport.start() finds a timer to cancel.
    if (options_->connectTimeout) {
      connectTimer_ = timer(*options_->connectTimeout, HttpErrorKind::connectionTimeout,
                            "The connection was not made within the connect time-out");
    }
    auto handle = transport.start(request, shared_from_this());
    // The exchange may have ended during transport.start(), when handle_ was still empty and
    // fail() had nothing to abort. The handle is therefore aborted here instead of being kept.
    if (done_) {
      if (handle) handle->abort();
      return;
    }
    handle_ = std::move(handle);
  }

  // Ends the exchange as a failure (unless it is over already).
  void fail(HttpError error) {
    if (done_) return;
    // Set before anything else runs, so that a callback caused by the abort or by completing a
    // future returns at the first check.
    done_ = true;
    stopTimers();
    if (handle_) handle_->abort();
    // Once the head is delivered its future is spent, so the error goes to the body reader, after
    // any chunks still queued, and bypasses the error interceptors. Before that, it passes through
    // the interceptors and completes the future the caller holds.
    if (headDelivered_) {
      bodyError_ = std::make_exception_ptr(std::move(error));
      deliverToReader();
    } else {
      auto client = client_.lock();
      HttpError passed = client ? client->intercepted(std::move(error)) : std::move(error);
      if (streamed_) {
        if (head_) head_->completeError(passed);
        head_.reset();
      } else {
        buffered_.completeError(passed);
      }
    }
    // Stays last: leaving the open set may drop the last reference to this exchange.
    release();
  }

  void onConnected() override {
    if (done_ || connected_) return;
    connected_ = true;
    connectTimer_.cancel();
    // The send time-out applies to requests with a body; without one, no timer runs until the
    // request is reported sent.
    if (hasBody_ && options_->sendTimeout) {
      sendTimer_ = timer(*options_->sendTimeout, HttpErrorKind::sendTimeout,
                         "The request was not sent within the send time-out");
    }
  }

  void onRequestSent() override {
    if (done_ || sent_) return;
    // A transport may skip a step: each later event first calls the handler of the one before it.
    // This must come before the cancel below, since onConnected() may arm the send timer.
    onConnected();
    sent_ = true;
    sendTimer_.cancel();
    armReceive();
  }

  void onHead(HttpResponseHead head) override {
    if (done_ || headSeen_) return;
    onRequestSent();
    headSeen_ = true;
    status_ = head.status;
    headers_ = std::move(head.headers);
    armReceive();
    // A buffered reply is not judged by status yet, so that the body of a refused reply can still
    // be collected for its error. A declared length over the limit fails now, before any body is
    // stored.
    if (!streamed_) {
      const std::optional<std::string> length = headers_.get("Content-Length");
      // At most 19 characters reach the conversion, as the largest 19-digit number,
      // 9999999999999999999, still fits in 64 unsigned bits. Anything longer counts as too large.
      if (length && options_->maxBodyBytes &&
          (length->size() > 19 || std::strtoull(length->c_str(), nullptr, 10) >
                                      static_cast<unsigned long long>(*options_->maxBodyBytes))) {
        failTooLarge();
      }
      return;
    }
    auto client = client_.lock();
    if (!client) return;
    // A streamed reply with a refused status fails at once, with the status and headers but no
    // body.
    if (!client->accepts(status_)) {
      fail(HttpError(HttpErrorKind::badResponse, "Reply status " + std::to_string(status_),
                     HttpResponse{status_, headers_, {}, nullptr, url_}));
      return;
    }
    // Set before the future completes, so that any later failure is routed to the body reader.
    headDelivered_ = true;
    if (head_) head_->complete(HttpStreamedResponse{status_, headers_, url_, shared_from_this()});
    head_.reset();
  }

  void onData(std::string chunk) override {
    if (done_) return;
    // Data without a head counts as a reply of status 200 with no headers. That may itself end the
    // exchange, for example when the status is refused, hence the second check of done_.
    if (!headSeen_) onHead(HttpResponseHead{200, {}});
    if (done_) return;
    armReceive();
    if (streamed_) {
      if (!chunk.empty()) chunks_.push_back(std::move(chunk));
      deliverToReader();
    } else {
      // The stored body never exceeds the limit, so the subtraction cannot go below zero, while
      // adding the sizes could overflow. With a limit of 10 and 7 bytes stored, a chunk of 3 is
      // taken and one of 4 fails. Streamed bodies are not limited.
      if (options_->maxBodyBytes && chunk.size() > *options_->maxBodyBytes - body_.size()) {
        failTooLarge();
        return;
      }
      body_ += chunk;
    }
  }

  void failTooLarge() {
    // Swapping with an empty string gives the memory back, which clear() need not do.
    std::string().swap(body_);
    fail(HttpError(HttpErrorKind::bodyTooLarge,
                   "Reply body exceeds " + std::to_string(*options_->maxBodyBytes) + " bytes"));
  }

  void onFinished() override {
    if (done_) return;
    if (!headSeen_) onHead(HttpResponseHead{200, {}});
    if (done_) return;
    done_ = true;
    stopTimers();
    // The transport has finished, so the handle is dropped without an abort.
    handle_.reset();
    // Chunks may still be queued. The exchange leaves the client's open set, but the streamed
    // response given to the caller holds it, so next() can still drain them before it reports the
    // end.
    if (streamed_) {
      ended_ = true;
      deliverToReader();
      release();
      return;
    }
    auto client = client_.lock();
    if (!client) return;
    HttpResponse response{status_, headers_, std::move(body_), nullptr, url_};
    const bool accepted = client->accepts(status_);
    // An empty body is not parsed. Bad JSON is an error of its own only under an accepted status;
    // under a refused one the raw bytes stay in the response and the status error below is
    // reported.
    if (options_->responseType == ResponseType::json && !response.bytes.empty()) {
      if (auto decoded = json::parse(response.bytes)) {
        response.data = std::move(*decoded);
        // The document is not kept twice.
        std::string().swap(response.bytes);
      } else if (accepted) {
        buffered_.completeError(client->intercepted(HttpError(
            HttpErrorKind::badBody, "Reply body is not valid JSON", std::move(response))));
        release();
        return;
      }
    }
    if (!accepted) {
      buffered_.completeError(client->intercepted(
          HttpError(HttpErrorKind::badResponse, "Reply status " + std::to_string(status_),
                    std::move(response))));
    } else {
      for (auto& interceptor : client->interceptors_) {
        if (interceptor.onResponse) interceptor.onResponse(response);
      }
      buffered_.complete(std::move(response));
    }
    release();
  }

  void onFailed(TransportFailure failure, std::string message) override {
    const HttpErrorKind kind =
        failure == TransportFailure::certificate  ? HttpErrorKind::badCertificate
        : failure == TransportFailure::connection ? HttpErrorKind::connectionError
                                                  : HttpErrorKind::unknown;
    fail(HttpError(kind, message));
  }

  // Queued chunks come first, then a failure, then the end as an empty optional, so data that
  // arrived before a failure is still read. With none of these, the call waits; a further call
  // during that wait shares the same completer and so the same chunk.
  async::Future<std::optional<std::string>> next() override {
    if (!chunks_.empty()) {
      std::string chunk = std::move(chunks_.front());
      chunks_.pop_front();
      return async::Future<std::optional<std::string>>::value(std::move(chunk));
    }
    if (bodyError_) return async::Future<std::optional<std::string>>::error(bodyError_);
    if (ended_) return async::Future<std::optional<std::string>>::value(std::nullopt);
    if (!reader_) reader_.emplace();
    return reader_->future();
  }

 private:
  async::Timer timer(async::Duration after, HttpErrorKind kind, std::string message) {
    // A weak reference keeps a pending timer from holding an ended exchange alive.
    std::weak_ptr<Exchange> weak = weak_from_this();
    return async::Timer::once(after, [weak, kind, message = std::move(message)]() {
      if (auto self = weak.lock()) self->fail(HttpError(kind, message));
    });
  }

  // Called when the request is sent, at the head and at each chunk, so the time-out measures the
  // silence between arrivals and not the length of the whole reply.
  void armReceive() {
    if (!options_->receiveTimeout) return;
    receiveTimer_ = timer(*options_->receiveTimeout, HttpErrorKind::receiveTimeout,
                          "No reply data arrived within the receive time-out");
  }

  void stopTimers() {
    connectTimer_.cancel();
    sendTimer_.cancel();
    receiveTimer_.cancel();
  }

  void deliverToReader() {
    if (!reader_) return;
    // The reader is taken out before it is completed, leaving room for a new one if the completion
    // leads to another next(). It is put back when there is nothing to deliver, as after an empty
    // chunk.
    auto reader = std::move(*reader_);
    reader_.reset();
    if (!chunks_.empty()) {
      std::string chunk = std::move(chunks_.front());
      chunks_.pop_front();
      reader.complete(std::optional<std::string>(std::move(chunk)));
    } else if (bodyError_) {
      reader.completeError(bodyError_);
    } else if (ended_) {
      reader.complete(std::optional<std::string>());
    } else {
      reader_ = std::move(reader);
    }
  }

  // The exchange is over: it leaves the client's open set and lets go of the cancel token.
  void release() {
    if (cancelToken_) {
      cancelToken_->removeListener(cancelListener_);
      cancelToken_.reset();
    }
    if (auto client = client_.lock()) client->finished(this);
  }

  std::weak_ptr<HttpClient> client_;
  std::shared_ptr<const HttpClientOptions> options_;
  bool streamed_;
  bool hasBody_;
  std::string url_;
  std::unique_ptr<HttpExchange> handle_;
  std::optional<CancelToken> cancelToken_;
  std::uint64_t cancelListener_ = 0;
  async::Timer connectTimer_;
  async::Timer sendTimer_;
  async::Timer receiveTimer_;
  bool connected_ = false;
  bool sent_ = false;
  bool headSeen_ = false;
  bool headDelivered_ = false;
  bool done_ = false;
  bool ended_ = false;
  int status_ = 0;
  HttpHeaders headers_;
  std::string body_;
  std::deque<std::string> chunks_;
  std::exception_ptr bodyError_;
  std::optional<async::Completer<std::optional<std::string>>> reader_;
  async::Completer<HttpResponse> buffered_;
  // Let go of once completed: the response it holds refers back to this exchange.
  std::optional<async::Completer<HttpStreamedResponse>> head_{std::in_place};
};

// ---- HttpClient

HttpClient::HttpClient(std::shared_ptr<HttpTransport> transport, HttpClientOptions options)
    : transport_(std::move(transport)),
      options_(std::make_shared<const HttpClientOptions>(std::move(options))) {}

// The client must be owned by a shared_ptr, because begin() hands weak_from_this() to each
// exchange.
std::shared_ptr<HttpClient> HttpClient::create(std::shared_ptr<HttpTransport> transport,
                                               HttpClientOptions options) {
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(transport), std::move(options)));
}

HttpClient::~HttpClient() {
  // The exchanges' weak references to the client have expired by now, so these failures reach the
  // callers without interceptors and without a call to finished().
  auto open = std::move(open_);
  open_.clear();
  for (auto& [key, exchange] : open) {
    exchange->fail(HttpError(HttpErrorKind::cancel, "HTTP client closed"));
  }
}

// A given acceptStatus replaces the default range of 200 to 299 altogether.
bool HttpClient::accepts(int status) const {
  if (options_->acceptStatus) return options_->acceptStatus(status);
  return status >= 200 && status <= 299;
}

HttpError HttpClient::intercepted(HttpError error) {
  for (auto& interceptor : interceptors_) {
    if (interceptor.onError) interceptor.onError(error);
  }
  return error;
}

// Joins base and path with one slash: "api/" with "/items" and "api" with "items" both give
// "api/items". An empty path leaves the base as it is, and an absolute path ignores it.
std::string HttpClient::resolve(const HttpRequestOptions& request) const {
  std::string url;
  if (isAbsolute(request.path)) {
    url = request.path;
  } else {
    url = options_->baseUrl;
    if (!url.empty() && url.back() == '/' && request.path.starts_with('/')) url.pop_back();
    if (!url.empty() && url.back() != '/' && !request.path.empty() &&
        !request.path.starts_with('/')) {
      url.push_back('/');
    }
    url += request.path;
  }
  // A path may bring its own query: "items?a=1" with b=2 added gives "items?a=1&b=2".
  char separator = url.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [key, value] : request.query) {
    url.push_back(separator);
    url += percentEncode(key) + "=" + percentEncode(value);
    separator = '&';
  }
  return url;
}

void HttpClient::begin(HttpRequestOptions& request, async::Future<HttpResponse>* buffered,
                       async::Future<HttpStreamedResponse>* head) {
  const bool streamed = head != nullptr;
  // Runs before anything is built from the request, so a change an interceptor makes to it is part
  // of what is sent.
  for (auto& interceptor : interceptors_) {
    if (interceptor.onRequest) interceptor.onRequest(request);
  }
  HttpRequest raw;
  raw.method = request.method;
  raw.url = resolve(request);
  raw.followRedirects = options_->followRedirects;
  // The client's headers go in first, so a header of the request replaces the default of the same
  // name.
  raw.headers = options_->headers;
  for (const auto& [name, value] : request.headers.fields())
    raw.headers.set(name, value);
  if (request.json) {
    raw.body = json::writeCompact(*request.json);
    if (!raw.headers.contains("Content-Type")) raw.headers.set("Content-Type", "application/json");
  }
  auto exchange =
      std::make_shared<Exchange>(weak_from_this(), options_, streamed, !raw.body.empty(), raw.url);
  // The open set keeps the exchange alive while it runs, as its timers and cancel listener hold
  // weak references. It must be entered before the start, which may already end the exchange and
  // remove it.
  open_.emplace(exchange.get(), exchange);
  // The futures are taken before the start, which may already end the exchange.
  if (buffered != nullptr) *buffered = exchange->buffered();
  if (head != nullptr) *head = exchange->head();
  exchange->start(*transport_, raw, request.cancelToken);
}

void HttpClient::finished(Exchange* exchange) {
  open_.erase(exchange);
}

async::Future<HttpResponse> HttpClient::send(HttpRequestOptions request) {
  if (closed_) return async::Future<HttpResponse>::failure(StateError("HTTP client is closed"));
  async::Future<HttpResponse> reply;
  begin(request, &reply, nullptr);
  return reply;
}

async::Future<HttpStreamedResponse> HttpClient::sendStreamed(HttpRequestOptions request) {
  if (closed_) {
    return async::Future<HttpStreamedResponse>::failure(StateError("HTTP client is closed"));
  }
  async::Future<HttpStreamedResponse> head;
  begin(request, nullptr, &head);
  return head;
}

void HttpClient::close() {
  // Set first, so that a request made from a failure callback below is refused.
  closed_ = true;
  // Walks a copy, because each failure erases its exchange from open_ through finished(); the copy
  // also keeps the exchanges alive meanwhile.
  auto open = open_;
  for (auto& [key, exchange] : open) {
    exchange->fail(HttpError(HttpErrorKind::cancel, "HTTP client closed"));
  }
}

}  // namespace quillmere::platform
