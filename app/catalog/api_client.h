// The client of the maker's API for catalog requests: GET /guest/list with the guest token, one
// retry with a new token after a 401 reply.
#pragma once

#include <functional>
#include <memory>

#include "catalog/guest_vpn_session.h"
#include "platform/http_client.h"

namespace quillmere::catalog {

// The most bytes a catalog reply may have: ten thousand locations, every member present and
// 64-character names, take about 7.3 MiB, far more than any real catalog. A longer reply ends the
// request with bodyTooLarge before it can grow the process.
inline constexpr std::size_t kMaxCatalogBytes = 8 * 1024 * 1024;

class ApiClient : public std::enable_shared_from_this<ApiClient> {
 public:
  // Base URL, JSON headers, connect 15 s, receive 30 s, no send time-out, statuses 200 to 299.
  static platform::HttpClientOptions clientOptions(std::string baseUrl);

  static std::shared_ptr<ApiClient> create(std::shared_ptr<platform::HttpTransport> transport,
                                           std::string baseUrl,
                                           std::shared_ptr<GuestVpnSession> session);

  // Called after every reply with status 200 to 299.
  void setOnSuccess(std::function<void()> onSuccess) { onSuccess_ = std::move(onSuccess); }

  async::Future<platform::HttpResponse> getGuest(platform::CancelToken cancelToken);

  const std::shared_ptr<platform::HttpClient>& http() const { return http_; }

 private:
  ApiClient(std::shared_ptr<platform::HttpClient> http, std::shared_ptr<GuestVpnSession> session);
  async::Future<platform::HttpResponse> list(const std::string& token,
                                             const platform::CancelToken& cancelToken);

  std::shared_ptr<platform::HttpClient> http_;
  std::shared_ptr<GuestVpnSession> session_;
  std::function<void()> onSuccess_;
};

}  // namespace quillmere::catalog
