// HttpTransport over Qt Network. TLS peers are verified against the system's trust store; a caller
// may add certificates to trust by passing them here in code. No time-out of Qt's own applies: the
// HttpClient above enforces them on the event loop.
#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslConfiguration>

#include "platform/http_transport.h"

namespace quillmere::platform {

class QtHttpTransport final : public HttpTransport {
 public:
  // What TLS peers are verified against: the system's trust store with the given certificates
  // added (reading the whole store when there are any), or the given certificates alone, for a
  // program that talks only to a server of its own such as the API simulator.
  enum class Trust { systemAndGiven, givenOnly };

  // Needs a QCoreApplication; lives on the thread of the application's event loop.
  explicit QtHttpTransport(const QList<QSslCertificate>& extraTrusted = {},
                           Trust trust = Trust::systemAndGiven);
  ~QtHttpTransport() override;

  std::unique_ptr<HttpExchange> start(const HttpRequest& request,
                                      std::shared_ptr<HttpExchangeListener> listener) override;

 private:
  QNetworkAccessManager manager_;
  QSslConfiguration tls_;
};

}  // namespace quillmere::platform
