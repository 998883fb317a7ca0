/*
 * Drives HttpClient over a scripted transport and a virtual clock, with no network and no real
 * waiting. A test sends requests, runs the loop so that they reach the transport, then plays the
 * server's part on the recorded exchanges by connecting, sending a head, data or a failure. It
 * runs the loop again before reading the futures. The tests cover how a request is built, how
 * replies and failures turn into values or error kinds, and what ends a request early.
 */
#include <gtest/gtest.h>

#include "core/async/virtual_event_loop.h"
#include "platform/fake_http_transport.h"
#include "platform/http_client.h"

namespace quillmere::platform {
namespace {

using async::VirtualEventLoop;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Returns a copy of the error, so status, text and response can be checked after the catch block
// has ended. The fallback has a text of its own to tell it from a real unknown error in a failed
// test.
template <class T>
HttpError errorOf(const async::Future<T>& f) {
  EXPECT_TRUE(f.hasError());
  try {
    f.get();
  } catch (const HttpError& e) {
    return e;
  } catch (...) {
  }
  return HttpError(HttpErrorKind::unknown, "<not an HttpError>");
}

struct HttpClientTest : ::testing::Test {
  VirtualEventLoop loop;
  std::shared_ptr<FakeHttpTransport> transport = std::make_shared<FakeHttpTransport>();

  std::shared_ptr<HttpClient> client(HttpClientOptions options = {}) {
    // Fills in the base URL only when the test left it empty, so a test can still choose its own.
    if (options.baseUrl.empty()) options.baseUrl = "https://api.test/api/v1";
    return HttpClient::create(transport, std::move(options));
  }
};

TEST_F(HttpClientTest, RequestCarriesBaseUrlQueryHeadersBodyAndInterceptorChanges) {
  HttpClientOptions options;
  options.headers = {{"Accept", "application/json"}, {"X-Default", "1"}};
  options.followRedirects = false;
  auto http = client(options);
  std::vector<std::string> order;
  // The three slots are the request, response and error hooks; an empty one is skipped. The
  // request hook runs before the headers go out, so X-Added must show up on the raw request.
  http->addInterceptor({[&](HttpRequestOptions& r) {
                          order.push_back("request");
                          r.headers.set("X-Added", "yes");
                        },
                        [&](HttpResponse&) { order.push_back("response"); },
                        {}});
  HttpRequestOptions request;
  request.method = "POST";
  request.path = "/app/version";
  // The value holds characters with a meaning of their own in a query: the space becomes %20, the
  // plus %2B and the ampersand %26, while the dot stays.
  request.query = {{"platform", "windows"}, {"v", "1.2 +&"}};
  // Differs from the default X-Default only in case. Names compare without regard to case, so the
  // request's 2 must replace the client's 1.
  request.headers.set("x-default", "2");
  // No Content-Type is set anywhere in this test; the client adds application/json because the
  // body is given as JSON.
  request.json = json::Json{{"a", 1}};
  auto reply = http->send(request);
  loop.runUntilIdle();
  auto exchange = transport->last();
  ASSERT_TRUE(exchange);
  const HttpRequest& raw = exchange->request();
  EXPECT_EQ(raw.method, "POST");
  EXPECT_EQ(raw.url, "https://api.test/api/v1/app/version?platform=windows&v=1.2%20%2B%26");
  EXPECT_EQ(raw.headers.get("X-DEFAULT"), "2");
  EXPECT_EQ(raw.headers.get("accept"), "application/json");
  EXPECT_EQ(raw.headers.get("X-Added"), "yes");
  EXPECT_EQ(raw.headers.get("Content-Type"), "application/json");
  EXPECT_EQ(raw.body, R"({"a":1})");
  EXPECT_FALSE(raw.followRedirects);

  exchange->reply(200, {{"Date", "x"}}, R"({"ok":true})");
  loop.runUntilIdle();
  ASSERT_TRUE(reply.isCompleted());
  EXPECT_EQ(reply.get().data["ok"], true);
  EXPECT_EQ(reply.get().headers.get("date"), "x");
  EXPECT_EQ(order, (std::vector<std::string>{"request", "response"}));
}

TEST_F(HttpClientTest, StatusRuleAndBodyDecoding) {
  auto http = client();
  int responses = 0;
  int errors = 0;
  http->addInterceptor({{}, [&](HttpResponse&) { ++responses; }, [&](HttpError&) { ++errors; }});
  auto unauthorised = http->send({.path = "/guest/list"});
  auto notJson = http->send({.path = "/guest/list"});
  auto empty = http->send({.path = "/guest/list"});
  loop.runUntilIdle();
  ASSERT_EQ(transport->exchanges().size(), 3u);
  transport->exchanges()[0]->reply(401, {}, "<html>no</html>");
  transport->exchanges()[1]->reply(200, {}, "not json");
  // A 204 has no body. It must give null data and not the badBody error that undecodable text
  // gets.
  transport->exchanges()[2]->reply(204);
  loop.runUntilIdle();
  HttpError e = errorOf(unauthorised);
  EXPECT_EQ(e.kind(), HttpErrorKind::badResponse);
  EXPECT_EQ(e.status(), 401);
  // The refused reply is kept on the error with its raw bytes, even though they aren't JSON: the
  // status is judged before the body is decoded.
  EXPECT_EQ(e.response()->bytes, "<html>no</html>");
  EXPECT_EQ(errorOf(notJson).kind(), HttpErrorKind::badBody);
  ASSERT_FALSE(empty.hasError());
  EXPECT_TRUE(empty.get().data.is_null());
  // Only the 204 counts as a response. The 401 and the undecodable 200 both go to the error hook,
  // although the latter has an accepted status.
  EXPECT_EQ(responses, 1);
  EXPECT_EQ(errors, 2);
}

// A buffered reply longer than the limit ends the request, whether its length is announced or
// only seen as it arrives; a reply of exactly the limit passes.
TEST_F(HttpClientTest, BodyLimitEndsALongerReply) {
  HttpClientOptions options;
  options.responseType = ResponseType::bytes;
  options.maxBodyBytes = 10;
  auto http = client(std::move(options));
  auto announced = http->send({.path = "/guest/list"});
  auto growing = http->send({.path = "/guest/list"});
  auto exact = http->send({.path = "/guest/list"});
  loop.runUntilIdle();
  ASSERT_EQ(transport->exchanges().size(), 3u);
  // The announced 11 bytes exceed the limit of 10, so this request ends at the head, before any
  // data comes.
  transport->exchanges()[0]->head(200, {{"Content-Length", "11"}});
  transport->exchanges()[1]->head(200);
  // Six bytes fit; the five that follow bring the total to 11 and end the request. No length was
  // announced, so only the running count can catch it.
  transport->exchanges()[1]->data("123456");
  transport->exchanges()[1]->data("78901");
  transport->exchanges()[2]->reply(200, {{"Content-Length", "10"}}, "1234567890");
  loop.runUntilIdle();
  for (const auto* f : {&announced, &growing}) {
    const HttpError e = errorOf(*f);
    EXPECT_EQ(e.kind(), HttpErrorKind::bodyTooLarge);
    EXPECT_STREQ(e.what(), "Reply body exceeds 10 bytes");
  }
  EXPECT_TRUE(transport->exchanges()[0]->aborted());
  EXPECT_TRUE(transport->exchanges()[1]->aborted());
  ASSERT_FALSE(exact.hasError());
  EXPECT_EQ(exact.get().bytes, "1234567890");
}

TEST_F(HttpClientTest, TimeOutsRunOnTheLoopsTimers) {
  HttpClientOptions options;
  options.connectTimeout = seconds(15);
  options.sendTimeout = seconds(15);
  options.receiveTimeout = seconds(30);
  auto http = client(options);

  // Connect: nothing happens for 15 s.
  auto connect = http->send({.path = "/a"});
  // One millisecond short of the limit the request must still be open; the next step reaches
  // exactly 15 s.
  loop.advance(seconds(15) - milliseconds(1));
  EXPECT_FALSE(connect.isCompleted());
  loop.advance(milliseconds(1));
  EXPECT_EQ(errorOf(connect).kind(), HttpErrorKind::connectionTimeout);
  EXPECT_TRUE(transport->latest().aborted());

  // Send: only a request with a body waits for its upload.
  auto send = http->send({.method = "POST", .path = "/b", .json = json::Json::object()});
  loop.runUntilIdle();
  // Connecting ends the connect wait and starts the send wait. The upload is never reported as
  // sent, so 15 s later the send time-out fires.
  transport->latest().connect();
  loop.advance(seconds(15));
  EXPECT_EQ(errorOf(send).kind(), HttpErrorKind::sendTimeout);

  auto noBody = http->send({.path = "/c"});
  loop.runUntilIdle();
  auto exchange = transport->last();
  exchange->connect();
  // 20 s is past the 15 s send limit, yet a request without a body goes on waiting.
  loop.advance(seconds(20));
  EXPECT_FALSE(noBody.isCompleted());
  // From here the receive limit of 30 s counts.
  exchange->sent();
  // Receive: every chunk restarts the wait.
  loop.advance(seconds(29));
  // Head and chunk each come 29 s after the event before. The request lives through 87 s in total
  // because the wait starts anew each time; one more second makes 30 s since the last chunk and
  // ends it.
  exchange->head(200);
  loop.advance(seconds(29));
  exchange->data("{");
  loop.advance(seconds(29));
  EXPECT_FALSE(noBody.isCompleted());
  loop.advance(seconds(1));
  EXPECT_EQ(errorOf(noBody).kind(), HttpErrorKind::receiveTimeout);
  EXPECT_TRUE(exchange->aborted());
  EXPECT_EQ(http->openRequestCount(), 0u);
}

TEST_F(HttpClientTest, CancellationCarriesItsReasonAndAbortsTheExchange) {
  auto http = client();
  CancelToken token;
  auto reply = http->send({.path = "/guest/list", .cancelToken = token});
  loop.runUntilIdle();
  // The text given here becomes the error's message, so a caller can tell why the request was
  // cancelled.
  token.cancel("Availability timeout");
  loop.runUntilIdle();
  HttpError e = errorOf(reply);
  EXPECT_EQ(e.kind(), HttpErrorKind::cancel);
  EXPECT_STREQ(e.what(), "Availability timeout");
  EXPECT_TRUE(transport->latest().aborted());

  // A token cancelled before the request never reaches the transport.
  auto again = http->send({.path = "/guest/list", .cancelToken = token});
  loop.runUntilIdle();
  EXPECT_EQ(errorOf(again).kind(), HttpErrorKind::cancel);
  // Still the one exchange from the first send: the second request failed before a new one was
  // made.
  EXPECT_EQ(transport->exchanges().size(), 1u);
}

TEST_F(HttpClientTest, TransportFailuresMapToKinds) {
  auto http = client();
  auto refused = http->send({.path = "/a"});
  auto untrusted = http->send({.path = "/b"});
  loop.runUntilIdle();
  transport->exchanges()[0]->fail(TransportFailure::connection, "Connection refused");
  transport->exchanges()[1]->fail(TransportFailure::certificate, "Untrusted certificate");
  loop.runUntilIdle();
  EXPECT_EQ(errorOf(refused).kind(), HttpErrorKind::connectionError);
  EXPECT_EQ(errorOf(untrusted).kind(), HttpErrorKind::badCertificate);
}

// Joins the chunks with a bar after each, so the result shows where one ended: "ab" and "cd" give
// "ab|cd|". The reader is taken by value so that the coroutine's frame keeps it alive while it
// waits. An empty optional ends the loop; an error from next() ends up in the returned future.
async::Future<std::string> readAll(std::shared_ptr<HttpBodyReader> body) {
  std::string all;
  while (auto chunk = co_await body->next())
    all += *chunk + "|";
  co_return all;
}

TEST_F(HttpClientTest, StreamedBodiesArriveChunkByChunkAndCloseAbortsEverything) {
  HttpClientOptions options;
  options.responseType = ResponseType::stream;
  options.receiveTimeout = seconds(8);
  auto http = client(options);
  auto head = http->sendStreamed({.path = "/app/version"});
  loop.runUntilIdle();
  auto exchange = transport->last();
  exchange->connect();
  exchange->sent();
  exchange->head(200, {{"Content-Type", "application/json"}});
  // Arrives before anyone reads the body, so the reader must keep it until the first next().
  exchange->data("ab");
  loop.runUntilIdle();
  // The future completes at the head while the body is still open; the rest comes through the
  // reader.
  ASSERT_TRUE(head.isCompleted());
  auto all = readAll(head.get().body);
  exchange->data("cd");
  exchange->finish();
  loop.runUntilIdle();
  EXPECT_EQ(all.get(), "ab|cd|");

  // A refused status fails at the head; a stall in the body fails the reader.
  auto refused = http->sendStreamed({.path = "/x"});
  auto stalled = http->sendStreamed({.path = "/y"});
  loop.runUntilIdle();
  // Index 0 was the exchange above, so these two are 1 and 2.
  transport->exchanges()[1]->reply(302, {{"Location", "https://elsewhere.test/"}});
  transport->exchanges()[2]->head(200);
  loop.runUntilIdle();
  EXPECT_EQ(errorOf(refused).status(), 302);
  auto stalledBody = readAll(stalled.get().body);
  // The head came but no data followed, so after 8 s the receive limit fails the waiting next().
  // The future for the head had already succeeded and isn't affected.
  loop.advance(seconds(8));
  EXPECT_EQ(errorOf(stalledBody).kind(), HttpErrorKind::receiveTimeout);

  auto open = http->send({.path = "/z"});
  loop.runUntilIdle();
  // Closing the client gives its open request the kind cancel, although no token was involved.
  http->close();
  loop.runUntilIdle();
  EXPECT_EQ(errorOf(open).kind(), HttpErrorKind::cancel);
  EXPECT_TRUE(transport->latest().aborted());
  // The loop isn't run after this send: a closed client must return a future that has already
  // failed.
  EXPECT_TRUE(http->send({.path = "/late"}).hasError());
}

}  // namespace
}  // namespace quillmere::platform
