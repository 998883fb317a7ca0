/*
 * Plays the server side of a small HTTPS API so that a client can be tested against normal and
 * faulty replies. Each accepted connection becomes a TLS socket on which serve() gathers one
 * request, passes it to handle() and writes the Reply back. handle() counts the request by path
 * and picks the endpoint. The session endpoint issues tokens that the catalog endpoint then
 * demands, while the version endpoint needs none. The fault chosen in options_ bends the catalog
 * and version replies, and the session endpoint ignores it.
 */
#include "api_simulator.h"

#include <QFile>
#include <QSslSocket>
#include <chrono>
#include <cstdio>
#include <iterator>

#include "core/build/build_settings.h"
#include "core/text/text.h"

namespace quillmere::tools {

namespace {

// 1048576 bytes, counted over the request line, headers and body together.
constexpr std::size_t kMaxRequestBytes = 1 << 20;

// The epoch itself comes out as "Thu, 01 Jan 1970 00:00:00 GMT". The two gmtime variants take
// their arguments in opposite order.
std::string httpDate(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &seconds);
#else
  gmtime_r(&seconds, &tm);
#endif
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buffer;
}

// Covers every status this file sends; another one still gets a well-formed status line, with the
// word "Status".
const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

ApiSimulator::Reply jsonReply(int status, const json::Json& body) {
  return {status, {{"Content-Type", "application/json"}}, body.dump(), false};
}

// One connection: reads one request, writes the reply, closes (unless the reply stalls).
void serve(ApiSimulator* server, QSslSocket* socket) {
  // A request may arrive in several pieces, so the lambda shares ownership of this buffer and
  // keeps adding to it from one readyRead to the next.
  auto buffer = std::make_shared<QByteArray>();
  QObject::connect(socket, &QSslSocket::readyRead, socket, [server, socket, buffer] {
    buffer->append(socket->readAll());
    if (static_cast<std::size_t>(buffer->size()) > kMaxRequestBytes) {
      socket->abort();
      return;
    }
    // Until the blank line that ends the headers has arrived there is nothing to parse; the next
    // readyRead searches again.
    const qsizetype end = buffer->indexOf("\r\n\r\n");
    if (end < 0) return;
    ApiSimulator::Request request;
    const QList<QByteArray> lines = buffer->left(end).split('\n');
    // "GET /a?b=1 HTTP/1.1" gives method "GET", path "/a" and query "b=1". value() returns an
    // empty array for a missing part, so a short request line ends up as a 404 instead of reading
    // out of range.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0).toStdString();
    const std::string target = first.value(1).toStdString();
    const auto q = target.find('?');
    request.path = target.substr(0, q);
    if (q != std::string::npos) request.query = target.substr(q + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      const qsizetype colon = line.indexOf(':');
      // Skips lines that have no colon or nothing before it.
      if (colon <= 0) continue;
      // Lower-case names let the lookups of "content-length" and "authorization" match however the
      // client spells them. If a header is repeated, the last one wins.
      request.headers[text::toLowerAscii(line.left(colon).trimmed().toStdString())] =
          line.mid(colon + 1).trimmed().toStdString();
    }
    const std::size_t length =
        request.headers.count("content-length") ? std::stoul(request.headers["content-length"]) : 0;
    // The 4 skips the blank-line marker. With end at 100 and a Content-Length of 20, the body
    // starts at 104 and the reply waits until 124 bytes are there. Each earlier readyRead parses
    // the headers afresh.
    const auto bodyStart = static_cast<std::size_t>(end) + 4;
    if (static_cast<std::size_t>(buffer->size()) < bodyStart + length) return;
    request.body = buffer->mid(static_cast<qsizetype>(bodyStart), static_cast<qsizetype>(length))
                       .toStdString();
    // One request per connection: without this, bytes arriving later would run the lambda again
    // and send a second reply.
    QObject::disconnect(socket, &QSslSocket::readyRead, nullptr, nullptr);

    const ApiSimulator::Reply reply = server->handle(request);
    // Content-Length gives the full body size even for a stalled reply, so that the client goes on
    // waiting for bytes that never come.
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
                       "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                       "\r\nConnection: close\r\n";
    for (const auto& [name, value] : reply.headers)
      head += name + ": " + value + "\r\n";
    head += "\r\n";
    socket->write(head.data(), static_cast<qint64>(head.size()));
    if (reply.stall) return;  // headers only; the connection stays open and silent
    socket->write(reply.body.data(), static_cast<qint64>(reply.body.size()));
    // Closes only once the queued bytes have been handed on; bytesWritten can fire several times
    // for a long body.
    QObject::connect(socket, &QSslSocket::bytesWritten, socket, [socket](qint64) {
      if (socket->bytesToWrite() == 0) socket->disconnectFromHost();
    });
  });
  // Frees the socket after abort() as well as after a normal close. Deletion is deferred because
  // the socket is still emitting its signal.
  QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
}

}  // namespace

// The match is exact and case-sensitive. An empty result lets the caller tell a mistyped name from
// "none".
std::optional<ApiFault> apiFaultNamed(const std::string& name) {
  static const std::map<std::string, ApiFault> names = {
      {"none", ApiFault::none},
      {"unauthorized-once", ApiFault::unauthorizedOnce},
      {"unauthorized-always", ApiFault::unauthorizedAlways},
      {"server-error", ApiFault::serverError},
      {"stall-after-headers", ApiFault::stallAfterHeaders},
      {"redirect", ApiFault::redirect},
      {"long-body", ApiFault::longBody},
      {"wrong-age", ApiFault::wrongAge}};
  auto found = names.find(name);
  if (found == names.end()) return std::nullopt;
  return found->second;
}

// The key is read as an EC key, so keyPem must hold one, as the P-256 key from
// makeSelfSignedCertificate() does.
ApiSimulator::ApiSimulator(ApiSimulatorOptions options, const std::string& certificatePem,
                           const std::string& keyPem)
    : options_(std::move(options)),
      certificate_(QByteArray::fromStdString(certificatePem), QSsl::Pem),
      key_(QByteArray::fromStdString(keyPem), QSsl::Ec, QSsl::Pem) {}

// The socket is a child of the server, which frees it if it is still open at shutdown. Certificate
// and key have to be set before the handshake starts, and serve() connects its handlers first so
// that no decrypted data goes unnoticed.
void ApiSimulator::incomingConnection(qintptr descriptor) {
  auto* socket = new QSslSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  socket->setLocalCertificate(certificate_);
  socket->setPrivateKey(key_);
  socket->setPeerVerifyMode(QSslSocket::VerifyNone);
  serve(this, socket);
  socket->startServerEncryption();
}

// Counts requests of any method, answered well or not; a path never asked for gives 0 and adds no
// entry.
int ApiSimulator::requestCount(const std::string& path) const {
  auto found = counts_.find(path);
  return found == counts_.end() ? 0 : found->second;
}

// The count goes up before the endpoint runs, so list() sees 1 during the first request. A known
// path with the wrong method falls through to the 404.
ApiSimulator::Reply ApiSimulator::handle(const Request& request) {
  ++counts_[request.path];
  if (options_.logRequests) {
    std::fprintf(stderr, "[API simulator] %s %s\n", request.method.c_str(), request.path.c_str());
  }
  if (request.path == "/api/v1/guest/session" && request.method == "POST") return session(request);
  if (request.path == "/api/v1/guest/list" && request.method == "GET") return list(request);
  if (request.path == "/api/v1/app/version" && request.method == "GET") return version(request);
  return jsonReply(404, {{"error", "not found"}});
}

ApiSimulator::Reply ApiSimulator::session(const Request& request) {
  const std::optional<json::Json> body = json::parse(request.body);
  if (!body || !body->is_object() || body->size() != 2 || (*body)["platform"] != "windows" ||
      !(*body)["installation_id"].is_string() ||
      (*body)["installation_id"].get<std::string>().size() != 64) {
    return jsonReply(400, {{"error", "bad session request"}});
  }
  // The first token is "sim-token-1". Nothing here times tokens out: expires_in is only reported,
  // and a token stays valid until list() erases it.
  const std::string token = "sim-token-" + std::to_string(++issued_);
  tokens_.insert(token);
  return jsonReply(200, {{"token", token}, {"expires_in", 3600}});
}

ApiSimulator::Reply ApiSimulator::list(const Request& request) {
  auto found = request.headers.find("authorization");
  // "Bearer " is 7 characters long, so substr(7) is the bare token.
  const bool authorised = found != request.headers.end() && found->second.starts_with("Bearer ") &&
                          tokens_.count(found->second.substr(7)) != 0;
  if (!authorised) return jsonReply(401, {{"error", "unauthorised"}});
  // Reached only with a valid token. The count also includes catalog requests already refused for
  // lack of one, so unauthorizedOnce fires only if the very first catalog request carries a good
  // token.
  if (options_.fault == ApiFault::unauthorizedAlways ||
      (options_.fault == ApiFault::unauthorizedOnce && requestCount(request.path) == 1)) {
    // Forgetting the token makes a retry with it fail too; the client has to open a new session.
    tokens_.erase(found->second.substr(7));
    return jsonReply(401, {{"error", "token expired"}});
  }
  if (options_.fault == ApiFault::serverError) return jsonReply(500, {{"error", "simulated"}});
  if (options_.fault == ApiFault::redirect) {
    // handle() has no route for the new location, so a client that follows the redirect gets a
    // 404.
    return {302, {{"Location", "/api/v1/guest/list-moved"}}, {}, false};
  }
  // Read once, so that the catalog and the Date header describe the same instant even when a
  // second is about to turn.
  const auto now = options_.clock();
  const auto serverDate = std::chrono::time_point_cast<std::chrono::seconds>(now);
  Reply reply = jsonReply(200, generateCatalog(options_.catalog, serverDate));
  reply.headers.emplace_back("Date", httpDate(now));
  reply.headers.emplace_back("Age", options_.fault == ApiFault::wrongAge
                                        ? std::string("abc")
                                        : std::to_string(options_.ageSeconds));
  reply.stall = options_.fault == ApiFault::stallAfterHeaders;
  return reply;
}

ApiSimulator::Reply ApiSimulator::version(const Request& request) {
  (void)request;
  if (options_.fault == ApiFault::serverError) return jsonReply(500, {{"error", "simulated"}});
  if (options_.fault == ApiFault::redirect) {
    return {302, {{"Location", "/api/v1/app/version-moved"}}, {}, false};
  }
  // A report file replaces the built-in report altogether, including releaseVersion and
  // releaseBuild. Its content is sent without being checked as JSON.
  if (!options_.versionReportFile.empty()) {
    // Read through Qt: MinGW-w64 GCC 12 at -O3 warns of a null dereference inside
    // std::istreambuf_iterator.
    QFile in(QString::fromStdString(options_.versionReportFile));
    if (!in.open(QIODevice::ReadOnly)) return jsonReply(500, {{"error", "no version report"}});
    std::string body = in.readAll().toStdString();
    Reply reply{200, {{"Content-Type", "application/json"}}, std::move(body), false};
    // Only ever lengthens the body. Trailing spaces are legal JSON whitespace, so a padded report
    // still parses.
    if (reply.body.size() < options_.versionBodySize)
      reply.body.resize(options_.versionBodySize, ' ');
    reply.stall = options_.fault == ApiFault::stallAfterHeaders;
    return reply;
  }
  // With the default options the download file name ends in "-1.2.49-55.exe". The size and hash
  // are fixed values that belong to no real file.
  const std::string v = options_.releaseVersion;
  const json::Json report = {
      {"version", v},
      {"build_number", options_.releaseBuild},
      {"platform", "windows"},
      {"channel", "stable"},
      {"approval_status", "approved"},
      {"is_forced", false},
      {"size_bytes", 73400320},
      {"sha256", std::string(64, 'c')},
      {"download_url", std::string(build::kReleaseDownloadLocation) + "/QuillmereVPN-" + v + "-" +
                           std::to_string(options_.releaseBuild) + ".exe"},
      {"release_notes", "Simulated release."}};
  Reply reply = jsonReply(200, report);
  std::size_t size = options_.versionBodySize;
  // A versionBodySize given explicitly takes precedence over the fault's own size.
  if (options_.fault == ApiFault::longBody && size == 0) size = 65537;
  if (reply.body.size() < size) reply.body.resize(size, ' ');
  reply.stall = options_.fault == ApiFault::stallAfterHeaders;
  return reply;
}

}  // namespace quillmere::tools
