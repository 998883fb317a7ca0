/*
 * Obtains guest tokens from the server and caches them until shortly before they expire. token()
 * answers from the cache, joins a request already under way or starts issueAndForget(), which
 * wraps issue(). issue() gets the stored installation id, or creates one, posts it and fills the
 * cache from the reply. invalidate() empties the cache so that the next token() call cannot reuse
 * the old token.
 */
#include "catalog/guest_vpn_session.h"

#include <array>

#include "core/errors.h"

namespace quillmere::catalog {

using platform::HttpClientOptions;
using platform::HttpRequestOptions;
using std::chrono::seconds;

// Members of the wrong type raise SessionTypeError, while missing ones or a lifetime of 0 or less
// raise FormatError. The type is checked first, so a reply with both problems counts as a type
// error.
SessionGrant parseSessionReply(const json::Json& body) {
  if (!body.is_object()) throw SessionTypeError("Guest session response is not an object");
  const json::Member<std::string> token = json::readText(body, "token");
  const json::Member<std::int64_t> expiresIn = json::readInteger(body, "expires_in");
  if (token.isWrongType() || expiresIn.isWrongType()) {
    throw SessionTypeError("Guest session response has members of the wrong type");
  }
  if (!token.value || !expiresIn.value || *expiresIn.value <= 0) {
    throw FormatError("Guest session response is incomplete");
  }
  return SessionGrant{*token.value, *expiresIn.value};
}

HttpClientOptions GuestVpnSession::clientOptions(std::string baseUrl) {
  HttpClientOptions options;
  options.baseUrl = std::move(baseUrl);
  options.connectTimeout = seconds(15);
  options.receiveTimeout = seconds(30);
  options.sendTimeout = seconds(15);
  options.responseType = platform::ResponseType::json;
  return options;
}

std::shared_ptr<GuestVpnSession> GuestVpnSession::create(
    std::shared_ptr<platform::HttpClient> client, platform::PreferencesOpener preferences,
    platform::RandomBytes random) {
  return std::shared_ptr<GuestVpnSession>(
      new GuestVpnSession(std::move(client), std::move(preferences), std::move(random)));
}

// Must agree with what installationId() writes: 32 bytes as 64 lower-case hex digits. If the two
// differed, a new id would be made for every token request.
bool GuestVpnSession::isInstallationId(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

async::Future<std::string> GuestVpnSession::token() {
  const auto now = async::EventLoop::current().clock().wallNow();
  // A token with 60 s or less to live counts as expired, so that it does not run out during the
  // request it is meant for.
  if (token_ && expiresAt_ && *expiresAt_ > now + seconds(60)) {
    return async::Future<std::string>::value(*token_);
  }
  // Callers that come while a token is being issued share that one request.
  if (pending_) return *pending_;
  pending_ = issueAndForget();
  return *pending_;
}

// Leaves pending_ alone, so a request under way still completes and refills the cache.
void GuestVpnSession::invalidate() {
  token_.reset();
  expiresAt_.reset();
}

async::Future<std::string> GuestVpnSession::issueAndForget() {
  auto self = shared_from_this();
  std::exception_ptr failure;
  std::string issued;
  try {
    issued = co_await issue();
  } catch (...) {
    failure = std::current_exception();
  }
  // Cleared after success and failure alike, which is why the exception is held back until here.
  // Otherwise a failed future would be handed to every later caller.
  pending_.reset();
  if (failure) std::rethrow_exception(failure);
  co_return issued;
}

async::Future<std::string> GuestVpnSession::installationId() {
  auto self = shared_from_this();
  std::shared_ptr<platform::PreferencesStore> store = co_await preferences_();
  std::optional<std::string> stored;
  try {
    stored = store->getString(kInstallationIdKey);
  } catch (const FormatError&) {
    stored.reset();  // a value of another kind is as good as none
  }
  if (stored && isInstallationId(*stored)) co_return *stored;
  std::array<std::uint8_t, 32> bytes{};
  random_(bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(64);
  for (const std::uint8_t b : bytes) {
    // High half first: the byte 0xA3 becomes "a3".
    id.push_back(kHex[b >> 4]);
    id.push_back(kHex[b & 0x0F]);
  }
  // Awaited before the id is used, so a failed write fails the token request and the server never
  // sees an id that was not saved.
  co_await store->setString(kInstallationIdKey, id);
  co_return id;
}

async::Future<std::string> GuestVpnSession::issue() {
  auto self = shared_from_this();
  const std::string id = co_await installationId();
  HttpRequestOptions request;
  request.method = "POST";
  request.path = "/guest/session";
  request.json = json::Json{{"installation_id", id}, {"platform", "windows"}};
  const platform::HttpResponse response = co_await client_->send(std::move(request));

  const SessionGrant grant = parseSessionReply(response.data);
  // Ten years is far beyond any real lifetime and keeps the arithmetic in range.
  const std::int64_t lifetime = std::min<std::int64_t>(grant.expiresInSeconds, 315'360'000);
  // Token and expiry are set only after the reply was parsed, so a bad reply leaves the cache as
  // it was. With a lifetime of 3600 s, a token that arrives at 12:00 expires at 13:00 and token()
  // replaces it from 12:59.
  token_ = grant.token;
  expiresAt_ = async::EventLoop::current().clock().wallNow() + seconds(lifetime);
  co_return grant.token;
}

}  // namespace quillmere::catalog
