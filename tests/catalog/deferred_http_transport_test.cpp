/*
 * Checks a transport that holds HTTP requests back until a gate opens, then makes the real
 * transport and passes them on. The fixture puts an HttpClient above the deferred transport and a
 * scripted fake below it, so a test sees both ends: the futures the client returns and the
 * exchanges that reach the fake. Futures are read after the virtual loop has run. Closing the
 * transport is tried both before and after the gate opens, and the gate is also tested alone.
 */
#include "platform/deferred_http_transport.h"

#include <gtest/gtest.h>

#include "core/async/virtual_event_loop.h"
#include "platform/fake_http_transport.h"
#include "platform/http_client.h"

namespace quillmere::platform {
namespace {

using async::VirtualEventLoop;
using std::chrono::seconds;

// get() rethrows the stored error, which is how its kind is reached. A reply that holds something
// other than an HttpError falls through to unknown.
HttpErrorKind errorKindOf(const async::Future<HttpResponse>& reply) {
  EXPECT_TRUE(reply.hasError());
  try {
    reply.get();
  } catch (const HttpError& e) {
    return e.kind();
  } catch (...) {
  }
  return HttpErrorKind::unknown;
}

struct DeferredHttpTransportTest : ::testing::Test {
  VirtualEventLoop loop;
  std::shared_ptr<StartGate> gate = std::make_shared<StartGate>(false);
  std::shared_ptr<FakeHttpTransport> real = std::make_shared<FakeHttpTransport>();
  // Counts the factory's calls. The factory hands out the same fake each time, so a second call
  // would show only here.
  int made = 0;
  std::shared_ptr<DeferredHttpTransport> deferred = DeferredHttpTransport::create(gate, [this] {
    ++made;
    return real;
  });

  // The base URL is overwritten whatever the caller passes; the other options go through as given.
  std::shared_ptr<HttpClient> client(HttpClientOptions options = {}) {
    options.baseUrl = "https://api.test/api/v1";
    return HttpClient::create(deferred, std::move(options));
  }
  static HttpRequestOptions get(std::string path) {
    HttpRequestOptions request;
    request.path = std::move(path);
    return request;
  }
};

TEST_F(DeferredHttpTransportTest, HoldsRequestsUntilTheGateOpensThenSendsThemInOrder) {
  auto http = client();
  auto first = http->send(get("/app/version"));
  auto second = http->send(get("/guest/list"));
  loop.runUntilIdle();
  EXPECT_EQ(made, 0);
  EXPECT_TRUE(real->exchanges().empty());
  EXPECT_EQ(deferred->heldCount(), 2u);

  // The loop isn't run between this call and the checks below, so opening the gate must make the
  // transport and send the held requests before it returns.
  gate->open();
  EXPECT_EQ(made, 1);
  ASSERT_EQ(real->exchanges().size(), 2u);
  EXPECT_EQ(real->exchanges()[0]->request().url, "https://api.test/api/v1/app/version");
  EXPECT_EQ(real->exchanges()[1]->request().url, "https://api.test/api/v1/guest/list");
  // Answered in reverse order: the second request gets 2 first, then the first gets 1, so a mix-up
  // between held requests would swap the numbers read below.
  real->exchanges()[1]->reply(200, {{"Content-Type", "application/json"}}, "{\"n\":2}");
  real->exchanges()[0]->reply(200, {{"Content-Type", "application/json"}}, "{\"n\":1}");
  loop.runUntilIdle();
  ASSERT_TRUE(first.isCompleted() && !first.hasError());
  EXPECT_EQ(first.get().data["n"].get<int>(), 1);
  EXPECT_EQ(second.get().data["n"].get<int>(), 2);

  // Once open, requests go straight to the one real transport.
  auto third = http->send(get("/app/version"));
  EXPECT_EQ(real->exchanges().size(), 3u);
  EXPECT_EQ(made, 1);
}

TEST_F(DeferredHttpTransportTest, ARequestEndedWhileHeldIsNeverSent) {
  struct Case {
    const char* name;
    HttpErrorKind expected;
  };
  for (const Case c : {Case{"cancelled", HttpErrorKind::cancel},
                       Case{"connect time-out", HttpErrorKind::connectionTimeout}}) {
    SCOPED_TRACE(c.name);
    HttpClientOptions options;
    options.connectTimeout = seconds(15);
    auto http = client(options);
    CancelToken token;
    HttpRequestOptions request = get("/guest/list");
    // The request gets a copy of the token, and cancelling the local one below must still reach
    // it: copies share one state.
    request.cancelToken = token;
    auto reply = http->send(request);
    if (c.expected == HttpErrorKind::cancel) {
      token.cancel("closing");
    } else {
      // The gate is still closed here, so the connect time-out must count the time a request
      // spends held.
      loop.advance(seconds(15));
    }
    loop.runUntilIdle();
    EXPECT_EQ(errorKindOf(reply), c.expected);
    EXPECT_EQ(deferred->heldCount(), 0u);
  }
  // Both requests have ended by now. Opening the gate shows that they were dropped from the queue
  // and not merely marked as failed.
  gate->open();
  EXPECT_TRUE(real->exchanges().empty());
}

TEST_F(DeferredHttpTransportTest, CloseFailsHeldRequestsAndRefusesLaterOnes) {
  auto http = client();
  auto reply = http->send(get("/guest/list"));

  deferred->close();
  loop.runUntilIdle();
  // Closing the transport gives the kind unknown, unlike a cancelled token, which gives cancel.
  EXPECT_EQ(errorKindOf(reply), HttpErrorKind::unknown);
  EXPECT_EQ(deferred->heldCount(), 0u);
  EXPECT_EQ(http->openRequestCount(), 0u);

  // A closed transport never makes the real one and refuses new requests at once.
  gate->open();
  EXPECT_EQ(made, 0);
  auto late = client()->send(get("/app/version"));
  loop.runUntilIdle();
  EXPECT_TRUE(late.hasError());
  EXPECT_TRUE(real->exchanges().empty());
}

// The end of the run closes the transport while requests sent after the gate opened are still
// out: they end then, not when an answer comes after the run, and one that had finished stays
// as it was.
TEST_F(DeferredHttpTransportTest, CloseEndsTheRequestsStillOpenOnTheRealTransport) {
  auto http = client();
  auto sentWhileHeld = http->send(get("/guest/list"));
  gate->open();
  auto sentLater = http->send(get("/app/version"));
  auto answered = http->send(get("/guest/session"));
  // Index 0 is the request held before the gate opened; 1 and 2 were sent straight through. Only
  // index 2 gets an answer before the close.
  ASSERT_EQ(real->exchanges().size(), 3u);
  real->exchanges()[2]->reply(200, {{"Content-Type", "application/json"}}, "{}");
  loop.runUntilIdle();
  ASSERT_TRUE(answered.isCompleted() && !answered.hasError());

  deferred->close();
  loop.runUntilIdle();
  EXPECT_EQ(errorKindOf(sentWhileHeld), HttpErrorKind::unknown);
  EXPECT_EQ(errorKindOf(sentLater), HttpErrorKind::unknown);
  EXPECT_TRUE(real->exchanges()[0]->aborted());
  EXPECT_TRUE(real->exchanges()[1]->aborted());
  EXPECT_EQ(http->openRequestCount(), 0u);
  EXPECT_FALSE(answered.hasError());
}

TEST(StartGateTest, RunsWaitingWorkOnceInOrderAndLaterWorkAtOnce) {
  StartGate gate(false);
  std::vector<int> order;
  gate.whenOpen([&] { order.push_back(1); });
  gate.whenOpen([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  gate.open();
  // The second open must not run the first two entries again; that would give 1, 2, 1, 2, 3.
  gate.open();
  gate.whenOpen([&] { order.push_back(3); });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace quillmere::platform
