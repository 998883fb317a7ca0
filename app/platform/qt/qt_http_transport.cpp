#include "platform/qt/qt_http_transport.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

namespace quillmere::platform {

namespace {

TransportFailure failureOf(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
      return TransportFailure::certificate;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
      return TransportFailure::connection;
    default:
      return TransportFailure::other;
  }
}

class QtExchange final : public HttpExchange {
 public:
  QtExchange(QNetworkReply* reply, std::shared_ptr<HttpExchangeListener> listener,
             bool followRedirects)
      : reply_(reply), listener_(std::move(listener)), followRedirects_(followRedirects) {
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [this] { connected(); });
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [this] {
      connected();
      if (listener_) listener_->onRequestSent();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] { head(); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { read(); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this] { finished(); });
  }
  ~QtExchange() override { abort(); }

  void abort() override {
    listener_.reset();
    if (QNetworkReply* reply = reply_.data()) {
      reply_.clear();
      QObject::disconnect(reply, nullptr, nullptr, nullptr);
      reply->abort();
      reply->deleteLater();
    }
  }

 private:
  void connected() {
    if (connected_ || !listener_) return;
    connected_ = true;
    listener_->onConnected();
  }

  // The head of the final reply: a redirect that Qt follows is not one.
  void head() {
    if (headSent_ || !listener_ || !reply_) return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    const int code = status.toInt();
    if (followRedirects_ && code >= 300 && code < 400 &&
        reply_->hasRawHeader(QByteArrayLiteral("Location"))) {
      return;
    }
    connected();
    headSent_ = true;
    HttpResponseHead h;
    h.status = code;
    for (const auto& pair : reply_->rawHeaderPairs()) {
      h.headers.add(pair.first.toStdString(), pair.second.toStdString());
    }
    listener_->onHead(std::move(h));
  }

  void read() {
    if (!listener_ || !reply_) return;
    head();
    const QByteArray bytes = reply_->readAll();
    if (!bytes.isEmpty() && listener_) listener_->onData(bytes.toStdString());
  }

  void finished() {
    if (!listener_ || !reply_) return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
      read();
      if (auto listener = std::exchange(listener_, nullptr)) listener->onFinished();
    } else if (auto listener = std::exchange(listener_, nullptr)) {
      listener->onFailed(failureOf(reply_->error()), reply_->errorString().toStdString());
    }
    if (QNetworkReply* reply = reply_.data()) {
      reply_.clear();
      QObject::disconnect(reply, nullptr, nullptr, nullptr);
      reply->deleteLater();
    }
  }

  QPointer<QNetworkReply> reply_;
  std::shared_ptr<HttpExchangeListener> listener_;
  bool followRedirects_;
  bool connected_ = false;
  bool headSent_ = false;
};

}  // namespace

QtHttpTransport::QtHttpTransport(const QList<QSslCertificate>& extraTrusted)
    : tls_(QSslConfiguration::defaultConfiguration()) {
  if (!extraTrusted.isEmpty()) {
    tls_.setCaCertificates(QSslConfiguration::systemCaCertificates() + extraTrusted);
  }
  tls_.setPeerVerifyMode(QSslSocket::VerifyPeer);
  manager_.setTransferTimeout(0);
  manager_.setAutoDeleteReplies(false);
}

QtHttpTransport::~QtHttpTransport() = default;

std::unique_ptr<HttpExchange> QtHttpTransport::start(
    const HttpRequest& request, std::shared_ptr<HttpExchangeListener> listener) {
  QNetworkRequest q(QUrl(QString::fromStdString(request.url), QUrl::StrictMode));
  q.setSslConfiguration(tls_);
  q.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                 request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                         : QNetworkRequest::ManualRedirectPolicy);
  q.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  q.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  q.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  for (const auto& [name, value] : request.headers.fields()) {
    q.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  }
  const QByteArray body = QByteArray::fromStdString(request.body);
  QNetworkReply* reply =
      manager_.sendCustomRequest(q, QByteArray::fromStdString(request.method), body);
  return std::make_unique<QtExchange>(reply, std::move(listener), request.followRedirects);
}

}  // namespace quillmere::platform
