// Port: one raw HTTP exchange at a time, as the operating system's HTTP stack performs it. The
// HttpClient above it adds the base URL, headers, interceptors, status rule, time-outs and
// cancellation, so that all of those run on the event loop's timers and are tested in virtual time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere::platform {

// Header fields in order; names compare without regard to case.
class HttpHeaders {
 public:
  HttpHeaders() = default;
  HttpHeaders(std::initializer_list<std::pair<std::string, std::string>> fields)
      : fields_(fields) {}

  std::optional<std::string> get(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }
  // Replaces every field of that name.
  void set(std::string_view name, std::string value);
  void add(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
  }
  void remove(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // absolute
  HttpHeaders headers;
  std::string body;
  bool followRedirects = true;
};

struct HttpResponseHead {
  int status = 0;
  HttpHeaders headers;
};

enum class TransportFailure { connection, certificate, other };

// Events of one exchange, delivered on the event loop's thread, in this order: connected, request
// sent, head, data chunks, then finished or failed. Nothing arrives after abort().
class HttpExchangeListener {
 public:
  virtual ~HttpExchangeListener() = default;
  virtual void onConnected() = 0;
  virtual void onRequestSent() = 0;
  virtual void onHead(HttpResponseHead head) = 0;
  virtual void onData(std::string chunk) = 0;
  virtual void onFinished() = 0;
  virtual void onFailed(TransportFailure failure, std::string message) = 0;
};

class HttpExchange {
 public:
  virtual ~HttpExchange() = default;
  // Stops the exchange and closes what it holds open; idempotent.
  virtual void abort() = 0;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Starts sending `request`. The transport applies no time-out of its own; redirects are followed
  // only when the request says so.
  virtual std::unique_ptr<HttpExchange> start(const HttpRequest& request,
                                              std::shared_ptr<HttpExchangeListener> listener) = 0;
};

}  // namespace quillmere::platform
