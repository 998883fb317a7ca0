// The guest session token: issued against this installation's random id, cached in memory only, and
// shared by every caller while one issue request runs.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/async/future.h"
#include "platform/http_client.h"
#include "platform/preferences_store.h"
#include "platform/secure_random.h"

namespace quillmere::catalog {

inline constexpr const char* kInstallationIdKey = "guest_vpn_installation_id";

// A session reply whose members have the wrong types.
class SessionTypeError : public std::runtime_error {
 public:
  explicit SessionTypeError(const std::string& message) : std::runtime_error(message) {}
};

// The members of a session reply that count.
struct SessionGrant {
  std::string token;
  std::int64_t expiresInSeconds = 0;
};

// Checks a session reply: SessionTypeError for a reply of the wrong shape, FormatError
// "Guest session response is incomplete" for one without a usable token or lifetime.
SessionGrant parseSessionReply(const json::Json& body);

class GuestVpnSession : public std::enable_shared_from_this<GuestVpnSession> {
 public:
  // The session's own client: the API base URL, connect 15 s, receive 30 s, send 15 s, JSON.
  static platform::HttpClientOptions clientOptions(std::string baseUrl);

  static std::shared_ptr<GuestVpnSession> create(std::shared_ptr<platform::HttpClient> client,
                                                 platform::PreferencesOpener preferences,
                                                 platform::RandomBytes random);

  // The cached token while it has more than 60 seconds to live, else a newly issued one.
  async::Future<std::string> token();
  // Forgets the cached token; a running issue goes on.
  void invalidate();

  // 64 lower-case hexadecimal digits.
  static bool isInstallationId(const std::string& text);

 private:
  GuestVpnSession(std::shared_ptr<platform::HttpClient> client,
                  platform::PreferencesOpener preferences, platform::RandomBytes random)
      : client_(std::move(client)),
        preferences_(std::move(preferences)),
        random_(std::move(random)) {}
  async::Future<std::string> issue();
  async::Future<std::string> issueAndForget();
  async::Future<std::string> installationId();

  std::shared_ptr<platform::HttpClient> client_;
  platform::PreferencesOpener preferences_;
  platform::RandomBytes random_;
  std::optional<std::string> token_;
  std::optional<async::WallTime> expiresAt_;
  std::optional<async::Future<std::string>> pending_;
};

}  // namespace quillmere::catalog
