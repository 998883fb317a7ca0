/*
 * Tests how a guest token is obtained, reused, replaced and kept private, and how the list call
 * and the catalog loader depend on it. A list call first asks the session for a token; the session
 * posts the stored installation id over a client of its own, and the list request then carries the
 * token as a Bearer header. Both clients share one fake transport, whose handler in SetUp answers
 * the two endpoints from fixture fields that a test sets beforehand. Virtual time drives delays,
 * expiry and deadlines, so a test has to move it with settle() or advance().
 */
#include <gtest/gtest.h>

#include "catalog/api_client.h"
#include "catalog/catalog_loader.h"
#include "catalog/catalog_providers.h"
#include "catalog/guest_vpn_session.h"
#include "core/async/virtual_event_loop.h"
#include "core/errors.h"
#include "core/log/debug_log.h"
#include "platform/fake_http_transport.h"
#include "platform/memory_preferences_store.h"

namespace quillmere::catalog {
namespace {

using platform::FakeHttpTransport;
using platform::HttpError;
using platform::HttpErrorKind;
using std::chrono::seconds;

constexpr const char* kBase = "https://api.test/api/v1";

// Gives the status of a refused reply, -1 for an HttpError of another kind, and 0 for success or
// any other exception, so a test that needs success checks hasError() instead.
template <class T>
int errorStatus(const async::Future<T>& f) {
  try {
    f.get();
  } catch (const HttpError& e) {
    return e.kind() == HttpErrorKind::badResponse ? e.status() : -1;
  } catch (...) {
  }
  return 0;
}

struct GuestApiTest : ::testing::Test {
  async::VirtualEventLoop loop;
  std::shared_ptr<FakeHttpTransport> transport = std::make_shared<FakeHttpTransport>();
  std::shared_ptr<platform::MemoryPreferencesStore> store =
      std::make_shared<platform::MemoryPreferencesStore>();
  // Counts session requests and numbers their tokens: the first generated reply carries tok-1, so
  // a token's text tells which request produced it.
  int issued = 0;
  std::int64_t expiresIn = 3600;
  std::vector<int> listStatuses;  // one per list request; 200 once they run out
  std::string sessionBody;        // overrides the session reply when set
  std::vector<std::string> tokensSeen;
  bool idStoredBeforeSession = false;

  // Built from `transport` and `store`, so it must stay below them. The byte source is fixed at i
  // * 7, which makes a generated id predictable: bytes 0, 7 and 14 begin it as 00070e.
  std::shared_ptr<GuestVpnSession> session = GuestVpnSession::create(
      platform::HttpClient::create(transport, GuestVpnSession::clientOptions(kBase)),
      platform::openerOf(store), [](std::span<std::uint8_t> out) {
        for (std::size_t i = 0; i < out.size(); ++i)
          out[i] = static_cast<std::uint8_t>(i * 7);
      });
  std::shared_ptr<ApiClient> api = ApiClient::create(transport, kBase, session);

  void SetUp() override {
    transport->setHandler([this](const std::shared_ptr<FakeHttpTransport::Exchange>& e) {
      const std::string& url = e->request().url;
      if (url.ends_with("/guest/session")) {
        // Read as the request arrives, since looking after the reply could not show whether the id
        // was saved before it was sent.
        idStoredBeforeSession = store->containsKey(kInstallationIdKey);
        ++issued;
        std::string body =
            sessionBody.empty()
                ? json::Json{{"token", "tok-" + std::to_string(issued)}, {"expires_in", expiresIn}}
                      .dump()
                : sessionBody;
        // The delay keeps the session request in flight long enough for a second caller to ask for
        // a token meanwhile.
        e->replyAfter(std::chrono::milliseconds(100), 200, {}, body);
      } else if (url.ends_with("/guest/list")) {
        tokensSeen.push_back(e->request().headers.get("Authorization").value_or(""));
        int status = 200;
        if (!listStatuses.empty()) {
          status = listStatuses.front();
          listStatuses.erase(listStatuses.begin());
        }
        e->reply(status, {{"Date", "Thu, 15 Jan 2026 12:00:00 GMT"}, {"Age", "3"}},
                 R"({"servers":[],"meta":{"health_authoritative":true}})");
      }
    });
  }

  template <class T>
  void settle(const async::Future<T>& f) {
    // Moves time in 50 ms steps, for at most 5 s, and stops at the first step that completes the
    // future, so tokens age by little more than the wait. ASSERT_TRUE returns from its function,
    // which must therefore be void.
    for (int i = 0; i < 100 && !f.isCompleted(); ++i)
      loop.advance(std::chrono::milliseconds(50));
    ASSERT_TRUE(f.isCompleted());
  }
};

TEST_F(GuestApiTest, ConcurrentLoadsShareOneSessionRequest) {
  int successes = 0;
  api->setOnSuccess([&] { ++successes; });
  auto a = api->getGuest({});
  auto b = api->getGuest({});
  settle(a);
  settle(b);
  EXPECT_FALSE(a.hasError());
  EXPECT_FALSE(b.hasError());
  EXPECT_EQ(issued, 1);
  EXPECT_EQ(transport->count("POST", "/guest/session"), 1u);
  EXPECT_EQ(tokensSeen, (std::vector<std::string>{"Bearer tok-1", "Bearer tok-1"}));
  // The session reply travels over the session's own client: only the two list replies count.
  EXPECT_EQ(successes, 2);

  const auto& post = transport->exchanges().front()->request();
  EXPECT_EQ(post.url, std::string(kBase) + "/guest/session");
  const json::Json body = json::Json::parse(post.body);
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(body["platform"], "windows");
  EXPECT_EQ(body["installation_id"], store->getString(kInstallationIdKey).value());
  EXPECT_TRUE(GuestVpnSession::isInstallationId(body["installation_id"]));
  EXPECT_TRUE(idStoredBeforeSession);
  const auto& list = transport->exchanges()[1]->request();
  EXPECT_EQ(list.headers.get("Accept"), "application/json");
  EXPECT_EQ(list.headers.get("Content-Type"), "application/json");
}

TEST_F(GuestApiTest, TokenIsReusedWithMoreThanSixtySecondsLeft) {
  expiresIn = 120;
  settle(session->token());
  loop.advance(seconds(59));  // 61 s left
  auto reused = session->token();
  settle(reused);
  EXPECT_EQ(reused.get(), "tok-1");
  // Exactly 60 s is already too little: the limit is strict, so the next call must fetch a new
  // token.
  loop.advance(seconds(1));  // 60 s left
  auto replaced = session->token();
  settle(replaced);
  EXPECT_EQ(replaced.get(), "tok-2");
  // The expiry is read from the wall clock: moving it forward ages the token.
  loop.setWallClock(loop.clock().wallNow() + seconds(3600));
  auto afterJump = session->token();
  settle(afterJump);
  EXPECT_EQ(afterJump.get(), "tok-3");
}

TEST_F(GuestApiTest, MalformedInstallationIdsAreReplaced) {
  const std::string valid(64, 'a');
  struct Case {
    json::Json stored;
    bool kept;
  };
  const Case cases[] = {{valid, true},
                        {std::string(64, 'A'), false},
                        {std::string(63, 'a'), false},
                        {json::Json(42), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.dump());
    store->preset(kInstallationIdKey, c.stored);
    // Without this the cached token would be returned, no request would be sent and latest() would
    // not show this case's id.
    session->invalidate();
    settle(session->token());
    const json::Json sent = json::Json::parse(transport->latest().request().body);
    if (c.kept) {
      EXPECT_EQ(sent["installation_id"], valid);
    } else {
      // The 32 source bytes in lower-case hex, the last being 31 * 7 = 217, or d9.
      EXPECT_EQ(sent["installation_id"],
                "00070e151c232a31383f464d545b626970777e858c939aa1a8afb6bdc4cbd2d9");
      EXPECT_EQ(store->getString(kInstallationIdKey), sent["installation_id"]);
    }
  }
}

TEST_F(GuestApiTest, UnauthorisedListIsRetriedOnceWithANewToken) {
  listStatuses = {401, 401};
  auto twice = api->getGuest({});
  settle(twice);
  EXPECT_EQ(errorStatus(twice), 401);
  EXPECT_EQ(issued, 2);
  EXPECT_EQ(tokensSeen, (std::vector<std::string>{"Bearer tok-1", "Bearer tok-2"}));

  listStatuses = {401};
  auto once = api->getGuest({});
  settle(once);
  EXPECT_FALSE(once.hasError());
  // tok-2 outlived the second 401: this load tries it first, gets 401 and fetches tok-3. Had it
  // been dropped earlier, four requests would have been made.
  EXPECT_EQ(issued, 3);

  // A server error is handed back at once and keeps the token.
  listStatuses = {500};
  auto broken = api->getGuest({});
  settle(broken);
  EXPECT_EQ(errorStatus(broken), 500);
  auto next = api->getGuest({});
  settle(next);
  EXPECT_EQ(issued, 3);
}

TEST_F(GuestApiTest, SessionReplyShapes) {
  struct Case {
    std::string body;
    const char* error;  // null for a type error
  };
  // An absent or null value, or an expiry of zero, makes the reply incomplete, while a value of
  // the wrong type is a type error. 3600.0 falls in the second group because it is not an integer,
  // and so does a reply that is not an object.
  const Case cases[] = {
      {R"({"token":"t","expires_in":0})", "Guest session response is incomplete"},
      {R"({"token":null,"expires_in":60})", "Guest session response is incomplete"},
      {R"({"token":"t"})", "Guest session response is incomplete"},
      {R"({"token":5,"expires_in":60})", nullptr},
      {R"({"token":"t","expires_in":3600.0})", nullptr},
      {R"(["t",60])", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    sessionBody = c.body;
    auto f = session->token();
    settle(f);
    ASSERT_TRUE(f.hasError());
    try {
      f.get();
    } catch (const FormatError& e) {
      ASSERT_NE(c.error, nullptr);
      EXPECT_STREQ(e.what(), c.error);
    } catch (const SessionTypeError&) {
      EXPECT_EQ(c.error, nullptr);
    }
  }
  // Each failure is followed by a fresh attempt, without back-off.
  EXPECT_EQ(issued, 6);
  sessionBody.clear();
  auto good = session->token();
  settle(good);
  // Failed replies were counted too, so the seventh request carries tok-7.
  EXPECT_EQ(good.get(), "tok-7");
}

TEST_F(GuestApiTest, TheTokenIsNeverLoggedNorStored) {
  log::CapturingSink logLines;
  // The 401 forces a change of token and the 500 ends in an error, so the captured lines cover
  // both paths.
  listStatuses = {401, 500};
  auto f = api->getGuest({});
  settle(f);
  for (const std::string& line : logLines.lines()) {
    EXPECT_EQ(line.find("tok-"), std::string::npos) << line;
  }
  EXPECT_EQ(store->values().dump().find("tok-"), std::string::npos);
}

TEST_F(GuestApiTest, LoaderBuildsTheReplyAndHasAFifteenSecondDeadline) {
  CatalogLoader loader = makeCatalogLoader(api);
  auto good = loader();
  settle(good);
  ASSERT_FALSE(good.hasError());
  EXPECT_EQ(good.get().age, seconds(3));
  EXPECT_EQ(good.get().serverDate, DateTime(seconds(1768478400)));
  EXPECT_TRUE(good.get().body.is_object());

  // A list request that never answers.
  transport->setHandler([](const std::shared_ptr<FakeHttpTransport::Exchange>& e) {
    if (e->request().url.ends_with("/guest/session")) {
      e->reply(200, {}, R"({"token":"late","expires_in":3600})");
    }
  });
  session->invalidate();
  auto stalled = loader();
  // The two steps pin the deadline: still pending at 14.999 s, failed at 15 s.
  loop.advance(seconds(15) - std::chrono::milliseconds(1));
  EXPECT_FALSE(stalled.isCompleted());
  loop.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(stalled.hasError());
  try {
    stalled.get();
  } catch (const TimeoutError& e) {
    EXPECT_STREQ(e.what(), "Availability timeout");
  }
  // Giving up must also end the request, or the unanswered exchange would stay open after its
  // caller has left.
  EXPECT_TRUE(transport->latest().aborted());
  EXPECT_EQ(api->http()->openRequestCount(), 0u);

  platform::HttpResponse badAge;
  badAge.headers = {{"Age", "abc"}};
  EXPECT_THROW(catalogReplyOf(badAge), FormatError);
}

TEST_F(GuestApiTest, ProvidedClientRecordsTheLastSuccessfulReply) {
  providers::ProviderContainer container({
      platform::httpTransportProvider.overrideWithValue(transport),
      platform::preferencesProvider.overrideWithValue(platform::openerOf(store)),
      apiBaseUrlProvider.overrideWithValue(kBase),
  });
  EXPECT_FALSE(container.read(lastSyncProvider));
  auto provided = container.read(apiClientProvider);
  EXPECT_EQ(provided, container.read(apiClientProvider));
  // Fetched on its own first, so a session reply that counted as a sync would show up before the
  // list is loaded.
  auto token = container.read(guestVpnSessionProvider)->token();
  settle(token);
  EXPECT_FALSE(container.read(lastSyncProvider)) << "a session reply is not an API sync";
  // Separates the two replies in time, so a sync time at or after `before` must come from the
  // list.
  loop.advance(seconds(7));
  const auto before = loop.clock().wallNow();
  auto list = container.read(catalogLoaderProvider)();
  settle(list);
  const auto synced = container.read(lastSyncProvider);
  ASSERT_TRUE(synced);
  EXPECT_GE(*synced, before);
  EXPECT_LE(*synced, loop.clock().wallNow());
  // The loader used the token fetched above, so the container hands out one shared session.
  EXPECT_EQ(issued, 1);
  container.dispose();
}

}  // namespace
}  // namespace quillmere::catalog
