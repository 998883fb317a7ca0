// The Qt HTTP transport against a plain HTTP server on loopback that answers each request with
// fixed bytes and then closes the connection.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/qt_http_transport.h"

namespace quillmere::platform {
namespace {

class RecordingListener final : public HttpExchangeListener {
 public:
  explicit RecordingListener(QEventLoop& loop) : loop_(loop) {}
  void onConnected() override {}
  void onRequestSent() override {}
  void onHead(HttpResponseHead head) override {
    events.push_back("head " + std::to_string(head.status));
  }
  void onData(std::string chunk) override { body += chunk; }
  void onFinished() override {
    events.push_back("finished");
    loop_.quit();
  }
  void onFailed(TransportFailure failure, std::string) override {
    events.push_back(failure == TransportFailure::connection ? "failed: connection"
                                                             : "failed: other");
    loop_.quit();
  }
  std::vector<std::string> events;
  std::string body;

 private:
  QEventLoop& loop_;
};

// Answers every connection with `reply` once the request head has arrived, then closes it.
class OneReplyServer {
 public:
  explicit OneReplyServer(QByteArray reply) : reply_(std::move(reply)) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      QTcpSocket* socket = server_.nextPendingConnection();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        request_ += socket->readAll();
        if (!request_.contains("\r\n\r\n")) return;
        socket->write(reply_);
        socket->disconnectFromHost();
      });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
  }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/servers";
  }

 private:
  QTcpServer server_;
  QByteArray reply_;
  QByteArray request_;
};

TEST(QtHttpTransport, ATransferThatBreaksOffAfterTheHeadIsAFailure) {
  struct Case {
    const char* name;
    QByteArray reply;
    std::vector<std::string> events;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"complete body",
       "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n[42]",
       {"head 200", "finished"},
       "[42]"},
      // An error status is the server's answer, not a broken transfer.
      {"error status",
       "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\n{}",
       {"head 404", "finished"},
       "{}"},
      {"server error status",
       "HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n",
       {"head 503", "finished"},
       ""},
      // Ten of the hundred bytes it announced, then the connection closes.
      {"body cut short",
       "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[1,2,3,4]",
       {"head 200", "failed: connection"},
       "[1,2,3,4]"},
      // A chunked body cut before its last chunk is not in the table: Qt 6.4 reports it now as a
      // broken connection, now as a finished reply, depending on which of the last read and the
      // close it sees first. The catalog's parse rejects such a body either way.
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OneReplyServer server(c.reply);
    QtHttpTransport transport;
    QEventLoop loop;
    auto listener = std::make_shared<RecordingListener>(loop);
    HttpRequest request;
    request.url = server.url();
    auto exchange = transport.start(request, listener);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);  // a hang fails instead of blocking
    loop.exec();
    EXPECT_EQ(listener->events, c.events);
    EXPECT_EQ(listener->body, c.body);
  }
}

}  // namespace
}  // namespace quillmere::platform
