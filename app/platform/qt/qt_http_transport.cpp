/*
 * Carries HTTP exchanges over a QNetworkAccessManager and reports their progress to a listener.
 * start() builds the Qt request, wraps the reply in a ReplyState and returns a handle that aborts
 * the exchange when destroyed. The reply's signals drive the state through connected, head, data
 * and one closing callback, either finished or failed. Since the listener may end the exchange
 * inside a callback, the state checks its listener and reply again after each step that could have
 * called out.
 */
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

// Whether Qt reports `error` only because of the reply's HTTP status (404, 500, ...). Any other
// error after the head arrived is a transfer that broke off: the body is incomplete.
bool comesFromStatus(QNetworkReply::NetworkError error) {
  // The range tests rely on the order of Qt's enumerators; the single value between them is what
  // Qt reports for status 400.
  return (error >= QNetworkReply::ContentAccessDenied &&
          error <= QNetworkReply::UnknownContentError) ||
         error == QNetworkReply::ProtocolInvalidOperationError ||
         (error >= QNetworkReply::InternalServerError &&
          error <= QNetworkReply::UnknownServerError);
}

// The reply's state, kept alive by its signal connections while a handler runs: a listener may end
// the exchange (and destroy its handle) from inside any callback.
class ReplyState final : public std::enable_shared_from_this<ReplyState> {
 public:
  ReplyState(QNetworkReply* reply, std::shared_ptr<HttpExchangeListener> listener,
             bool followRedirects)
      : reply_(reply), listener_(std::move(listener)), followRedirects_(followRedirects) {}

  void connectSignals() {
    QNetworkReply* reply = reply_.data();
    // Needs a shared_ptr that already owns this object, which is why the constructor does not
    // connect. The lambdas hold the state until release() disconnects them.
    auto self = shared_from_this();
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [self] { self->connected(); });
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [self] {
      self->connected();
      // The local copy keeps the listener alive should its own callback abort the exchange and
      // reset listener_. The other callbacks do the same.
      if (auto l = self->listener_) l->onRequestSent();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [self] { self->head(); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [self] { self->read(); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [self] { self->finished(); });
  }

  void abort() {
    listener_.reset();
    // The reply is disconnected before it is aborted, because QNetworkReply::abort() emits
    // finished and would lead back in here. A second abort finds no reply and does nothing.
    if (QNetworkReply* reply = release()) reply->abort();
  }

 private:
  // Detaches from the reply and schedules its deletion.
  QNetworkReply* release() {
    QNetworkReply* reply = reply_.data();
    reply_.clear();
    if (reply != nullptr) {
      QObject::disconnect(reply, nullptr, nullptr, nullptr);
      // Deletion is deferred since this may run inside one of the reply's own signals.
      reply->deleteLater();
    }
    return reply;
  }

  void connected() {
    // Several signals lead here and the first one wins; plain HTTP emits no encrypted signal, so
    // requestSent or the head stands in for it.
    if (connected_) return;
    connected_ = true;
    if (auto l = listener_) l->onConnected();
  }

  // The head of the final reply: a redirect that Qt follows is not one.
  void head() {
    if (headSent_ || !listener_ || !reply_) return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    const int code = status.toInt();
    // A 302 with a Location is passed over while Qt follows redirects; a 304 without one, or any
    // redirect when not following, is reported as the head.
    if (followRedirects_ && code >= 300 && code < 400 &&
        reply_->hasRawHeader(QByteArrayLiteral("Location"))) {
      return;
    }
    HttpResponseHead h;
    h.status = code;
    for (const auto& pair : reply_->rawHeaderPairs()) {
      h.headers.add(pair.first.toStdString(), pair.second.toStdString());
    }
    connected();
    // Set before the callback, so that a nested call cannot deliver the head twice.
    headSent_ = true;
    if (auto l = listener_) l->onHead(std::move(h));
  }

  void read() {
    // Gives the head the chance to go out before the first bytes; the listener may have ended the
    // exchange there, hence the check that follows.
    head();
    if (!listener_ || !reply_) return;
    const QByteArray bytes = reply_->readAll();
    if (bytes.isEmpty()) return;
    if (auto l = listener_) l->onData(bytes.toStdString());
  }

  void finished() {
    if (!listener_ || !reply_) return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply_->error();
    // A 404 with its full body counts as a finished exchange, and the listener judges the status
    // itself.
    if (status.isValid() && (error == QNetworkReply::NoError || comesFromStatus(error))) {
      read();
      // Emptying listener_ first ensures a single closing callback; it is already null if the
      // listener aborted during read().
      auto l = std::exchange(listener_, nullptr);
      release();
      if (l) l->onFinished();
      return;
    }
    // What arrived before the transfer broke off still reaches the listener, then the failure.
    if (status.isValid()) read();
    if (!listener_ || !reply_) return;
    const TransportFailure failure = failureOf(error);
    // The text is copied out while reply_ is still set, as release() clears it.
    std::string message = reply_->errorString().toStdString();
    if (error == QNetworkReply::HostNotFoundError) message = "name resolution failed: " + message;
    auto l = std::exchange(listener_, nullptr);
    release();
    if (l) l->onFailed(failure, message);
  }

  QPointer<QNetworkReply> reply_;
  std::shared_ptr<HttpExchangeListener> listener_;
  bool followRedirects_;
  bool connected_ = false;
  bool headSent_ = false;
};

class QtExchange final : public HttpExchange {
 public:
  explicit QtExchange(std::shared_ptr<ReplyState> state) : state_(std::move(state)) {}
  ~QtExchange() override { state_->abort(); }
  void abort() override { state_->abort(); }

 private:
  std::shared_ptr<ReplyState> state_;
};

}  // namespace

QtHttpTransport::QtHttpTransport(const QList<QSslCertificate>& extraTrusted, Trust trust)
    : tls_(QSslConfiguration::defaultConfiguration()) {
  if (trust == Trust::givenOnly) {
    tls_.setCaCertificates(extraTrusted);
  } else if (!extraTrusted.isEmpty()) {
    // Setting the list replaces the defaults, so the system's certificates have to be put back in
    // explicitly.
    tls_.setCaCertificates(QSslConfiguration::systemCaCertificates() + extraTrusted);
  }
  tls_.setPeerVerifyMode(QSslSocket::VerifyPeer);
  manager_.setTransferTimeout(0);
  // Replies are deleted by ReplyState::release() instead.
  manager_.setAutoDeleteReplies(false);
}

QtHttpTransport::~QtHttpTransport() = default;

std::unique_ptr<HttpExchange> QtHttpTransport::start(
    const HttpRequest& request, std::shared_ptr<HttpExchangeListener> listener) {
  QNetworkRequest q(QUrl(QString::fromStdString(request.url), QUrl::StrictMode));
  q.setSslConfiguration(tls_);
  // When following, Qt refuses a redirect from https to http.
  q.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                 request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                         : QNetworkRequest::ManualRedirectPolicy);
  q.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  // Cookies are neither stored nor sent by Qt; a Cookie header set by the caller goes out as
  // given.
  q.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  q.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  for (const auto& [name, value] : request.headers.fields()) {
    q.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  }
  const QByteArray body = QByteArray::fromStdString(request.body);
  QNetworkReply* reply =
      manager_.sendCustomRequest(q, QByteArray::fromStdString(request.method), body);
  auto state = std::make_shared<ReplyState>(reply, std::move(listener), request.followRedirects);
  state->connectSignals();
  return std::make_unique<QtExchange>(std::move(state));
}

}  // namespace quillmere::platform
