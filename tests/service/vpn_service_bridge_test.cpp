/*
 * Drives the service bridge through a fake pipe and a fake service registry, on a loop whose time
 * moves when a test advances it, so waits of seconds or minutes are checked to the millisecond. A
 * test sets the scripted reply or a fault in the fakes, starts an operation that returns a future,
 * advances the loop, and then reads the future, the recorded commands or the log. Nearly all
 * failures are compared as text through failureOf, where an empty string means success. The last
 * group drops bridge, client or loop while work is pending and watches through weak pointers that
 * nothing stays alive.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/async/virtual_event_loop.h"
#include "core/log/debug_log.h"
#include "platform/win32_codes.h"
#include "service/readiness_failure.h"
#include "service/vpn_commands.h"
#include "service/vpn_service_bridge.h"
#include "service_fakes.h"

namespace quillmere::service {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::failureOf;
using testing::goodStatus;
using testing::line;
namespace win32 = platform::win32;

// Member order matters here: bridge is built from link, so link must be declared first, and loop
// comes before both so that it is destroyed after them. Work still queued by the bridge therefore
// has a loop until the end.
struct BridgeTest : ::testing::Test {
  async::VirtualEventLoop loop;
  log::CapturingSink logs;
  testing::FakeLink link;
  std::shared_ptr<VpnServiceBridge> bridge = link.makeBridge();

  // A service that greets quietly, answers STATUS and confirms DISCONNECT.
  void SetUp() override {
    // HELLO falls through to the empty answer, which FakeLink does not put on the pipe, so the
    // greeting gets no reply. Tests replace this script once they need other answers or silence.
    link.reply = [](const json::Json& c) -> std::string {
      const std::string cmd = c.value("cmd", "");
      if (cmd == "STATUS") return line(goodStatus());
      if (cmd == "DISCONNECT") return line({{"event", "DISCONNECTED"}, {"reason", "user_request"}});
      return {};
    };
  }
  void TearDown() override { bridge->dispose(); }

  // Brings the bridge to an open, checked pipe and then forgets the HELLO and STATUS of the
  // handshake, so a test's command list starts empty. The connection's raw writes are not cleared
  // and still begin with the handshake.
  void ready() {
    auto ok = bridge->ensureConnected();
    loop.advance(milliseconds(100));
    ASSERT_TRUE(ok.isCompleted());
    ASSERT_FALSE(ok.hasError()) << failureOf(ok);
    link.commands.clear();
  }
};

TEST_F(BridgeTest, EnsureConnectedGreetsChecksStatusAndLeavesThePipeBeingRead) {
  auto ok = bridge->ensureConnected();
  loop.advance(milliseconds(100));
  ASSERT_TRUE(ok.isCompleted());
  EXPECT_TRUE(ok.get());
  EXPECT_EQ(link.commandNames(), (std::vector<std::string>{"HELLO", "STATUS"}));
  EXPECT_TRUE(bridge->pipe()->isReading());
  EXPECT_EQ(link.services->lastServiceName, u"QuillmereVPN");

  // The second call finds the pipe open. The list grows by one STATUS and no HELLO, which shows
  // that an existing link is checked again rather than trusted.
  auto again = bridge->ensureConnected();
  loop.advance(milliseconds(100));
  EXPECT_TRUE(again.get());
  EXPECT_EQ(link.commandNames(), (std::vector<std::string>{"HELLO", "STATUS", "STATUS"}))
      << "an open pipe is asked for status again, not greeted again";
}

TEST_F(BridgeTest, AStoppedOrUnknownServiceFailsWithServiceQueryWithoutTouchingThePipe) {
  struct Case {
    const char* name;
    std::function<void(platform::FakeServiceControl&)> change;
    bool notRunningLog;
  };
  // Both rows fail with the same text, so the log line is what tells them apart: it appears for a
  // service known to be stopped, not for a query that failed and left its state unknown.
  const std::vector<Case> cases = {
      {"stopped", [](auto& s) { s.running = false; }, true},
      {"query fails", [](auto& s) { s.queryFails = true; }, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    logs.clear();
    // A new link for each row keeps createCalls at zero from the start and stops one row's
    // registry change from reaching the next.
    testing::FakeLink fresh;
    test.change(*fresh.services);
    auto b = fresh.makeBridge();
    auto ok = b->ensureConnected();
    loop.runUntilIdle();
    EXPECT_EQ(failureOf(ok), "serviceQuery");
    EXPECT_EQ(fresh.pipes->createCalls, 0);
    EXPECT_EQ(logs.contains("[Bridge] Service not running — skipping pipe connect"),
              test.notRunningLog);
  }
}

TEST_F(BridgeTest, AServiceQueryThatDoesNotAnswerFailsAfterThreeSeconds) {
  link.services->queryNever = true;
  auto running = bridge->isServiceRunning();
  // 2999 ms leaves the query pending and 1 ms more makes 3000, which pins the limit from both
  // sides.
  loop.advance(milliseconds(2999));
  EXPECT_FALSE(running.isCompleted());
  loop.advance(milliseconds(1));
  EXPECT_EQ(failureOf(running), "serviceQuery");
}

TEST_F(BridgeTest, AnInjectedRunningCheckReplacesTheServiceQuery) {
  // The third constructor argument supplies the running check. Its false answer ends in the same
  // failure as a stopped service, and the count of zero registry queries proves that the fake
  // registry was not asked as well.
  auto b = std::make_shared<VpnServiceBridge>(link.makeClient(), link.services,
                                              [] { return async::Future<bool>::value(false); });
  auto ok = b->ensureConnected();
  loop.runUntilIdle();
  EXPECT_EQ(failureOf(ok), "serviceQuery");
  EXPECT_EQ(link.services->queryRunningCalls, 0);
}

TEST_F(BridgeTest, AMissingPipeIsTriedThreeTimesWithPausesOf400And800Ms) {
  // One queued error is used up by each create call. The attempts fall at 0 ms, 400 ms and 400 +
  // 800 = 1200 ms, and the checks 1 ms before each pause ends would catch a shorter pause.
  link.pipes->createErrors = {win32::kErrorFileNotFound, win32::kErrorFileNotFound,
                              win32::kErrorFileNotFound};
  auto ok = bridge->ensureConnected();
  loop.runUntilIdle();
  EXPECT_EQ(link.pipes->createCalls, 1);
  loop.advance(milliseconds(399));
  EXPECT_EQ(link.pipes->createCalls, 1);
  loop.advance(milliseconds(1));
  EXPECT_EQ(link.pipes->createCalls, 2);
  loop.advance(milliseconds(799));
  EXPECT_EQ(link.pipes->createCalls, 2);
  EXPECT_FALSE(ok.isCompleted());
  loop.advance(milliseconds(1));
  EXPECT_EQ(link.pipes->createCalls, 3);
  // The last attempt's error goes to the caller together with its Win32 code, 2 for file not
  // found. That is why attempts 1 and 2 leave a log line below and attempt 3 does not.
  EXPECT_EQ(failureOf(ok), "pipeOpen, Win32 2");
  EXPECT_TRUE(logs.contains("[Bridge] Pipe connect attempt 1/3 failed"));
  EXPECT_TRUE(logs.contains("[Bridge] Pipe connect attempt 2/3 failed"));
  EXPECT_FALSE(logs.contains("[Bridge] Pipe connect attempt 3/3 failed"));
}

TEST_F(BridgeTest, APipeThatOpensOnTheThirdAttemptIsReady) {
  // Two errors for three attempts: the third create succeeds at 1200 ms, and 1300 ms leaves
  // another 100 ms for the handshake. A busy pipe is retried just as a missing one is.
  link.pipes->createErrors = {win32::kErrorPipeBusy, win32::kErrorFileNotFound};
  auto ok = bridge->ensureConnected();
  loop.advance(milliseconds(1300));
  EXPECT_TRUE(ok.get());
  EXPECT_EQ(link.pipes->createCalls, 3);
}

TEST_F(BridgeTest, IdentityFailuresAreNotRetried) {
  link.pipes->serverProcessId = 1;
  auto ok = bridge->ensureConnected();
  // Five seconds is well past the 1200 ms that the retry pauses take together, so a create count
  // of 1 means that no retry was made, not that one was still to come.
  loop.advance(seconds(5));
  EXPECT_EQ(failureOf(ok), "serviceIdentity");
  EXPECT_EQ(link.pipes->createCalls, 1);
}

TEST_F(BridgeTest, AFirstStatusWithoutVersion2AndSecurityReadyRefusesTheLink) {
  struct Case {
    const char* name;
    json::Json status;
    std::string failure;
  };
  // Builds a good status with one field changed. A discarded JSON value stands for "no such field"
  // and erases the key, since null would be a present value and a different case.
  auto with = [](const char* key, json::Json value) {
    json::Json s = goodStatus();
    if (value.is_discarded()) {
      s.erase(key);
    } else {
      s[key] = value;
    }
    return s;
  };
  // Type counts as well as value: the text "2" is refused like the number 3, and the text "true"
  // like false. Every row leaves the other field good, so the failure text names the check that
  // refused the link.
  const std::vector<Case> cases = {
      {"protocol 3", with("protocol_version", 3), "protocolVersion"},
      {"protocol as text", with("protocol_version", "2"), "protocolVersion"},
      {"no protocol", with("protocol_version", json::Json(json::Json::value_t::discarded)),
       "protocolVersion"},
      {"security false", with("security_ready", false), "securityNotReady"},
      {"security as text", with("security_ready", "true"), "securityNotReady"},
      {"no security", with("security_ready", json::Json(json::Json::value_t::discarded)),
       "securityNotReady"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    testing::FakeLink fresh;
    fresh.answerStatusWith(test.status);
    auto b = fresh.makeBridge();
    auto ok = b->ensureConnected();
    loop.advance(milliseconds(100));
    EXPECT_EQ(failureOf(ok), test.failure);
    // A refused link must not stay half open: the pipe is disconnected and its handle is back to
    // the invalid value, so later commands cannot go out over it.
    EXPECT_FALSE(b->pipe()->isConnected());
    EXPECT_EQ(b->pipe()->handle(), platform::kInvalidPipeHandle);
    b->dispose();
  }
}

TEST_F(BridgeTest, RequestStatusTakesTheFirstStatusAndFailsOnAnythingThatEndsTheWait) {
  ready();
  // An ERROR before the STATUS is passed over.
  link.reply = [](const json::Json&) {
    // Both events come in a single read, so this also shows that the wait goes on to the next line
    // of the same read after passing over the ERROR.
    return line({{"event", "ERROR"}, {"message", "x"}}) + line(goodStatus());
  };
  auto status = bridge->requestStatus();
  loop.advance(milliseconds(60));
  ASSERT_FALSE(status.hasError()) << failureOf(status);
  EXPECT_EQ(status.get().value("event", ""), "STATUS");
  EXPECT_EQ(link.commands.back(), (json::Json{{"cmd", "STATUS"}}));

  // A DISCONNECTED first.
  link.reply = [](const json::Json&) {
    // The same single read with DISCONNECTED first: the wait has already failed by the time the
    // good STATUS is reached, and that STATUS does not rescue it.
    return line({{"event", "DISCONNECTED"}}) + line(goodStatus());
  };
  auto closed = bridge->requestStatus();
  loop.advance(milliseconds(60));
  EXPECT_EQ(failureOf(closed), "statusClosed");

  // No answer: 10 seconds after delivery.
  link.reply = nullptr;
  // With no reply function the fake still records the command but answers nothing, so the time
  // limit is the one thing left to end this wait.
  auto silent = bridge->requestStatus();
  loop.advance(milliseconds(9999));
  EXPECT_FALSE(silent.isCompleted());
  loop.advance(milliseconds(1));
  EXPECT_EQ(failureOf(silent), "statusTimeout");

  // The service closing the pipe: the client's own DISCONNECTED arrives first.
  auto dropped = bridge->requestStatus();
  link.pipes->closeServer();
  loop.advance(milliseconds(60));
  EXPECT_EQ(failureOf(dropped), "statusClosed");

  // Closed pipe: nothing is sent.
  const std::size_t sent = link.commands.size();
  auto notOpen = bridge->requestStatus();
  loop.runUntilIdle();
  EXPECT_EQ(failureOf(notOpen), "statusClosed");
  EXPECT_EQ(link.commands.size(), sent);
}

TEST_F(BridgeTest, RequestStatusFailsWithStatusClosedWhenDeliveryFailsOrTheStreamEnds) {
  ready();
  // A failed write ends the request at once as statusClosed, without waiting out the 10 second
  // answer limit; the loop is run here without advancing time.
  link.pipes->writeFails = true;
  auto undelivered = bridge->requestStatus();
  loop.runUntilIdle();
  EXPECT_EQ(failureOf(undelivered), "statusClosed");

  testing::FakeLink other;
  auto b = other.makeBridge();
  other.answerStatusWith(goodStatus());
  auto ok = b->ensureConnected();
  loop.advance(milliseconds(100));
  ASSERT_TRUE(ok.get());
  // The script must answer the handshake first and fall silent afterwards. Otherwise the request
  // would complete with a status before dispose() could end it.
  other.reply = nullptr;
  auto pending = b->requestStatus();
  loop.runUntilIdle();
  b->dispose();
  loop.runUntilIdle();
  EXPECT_EQ(failureOf(pending), "statusClosed");
}

TEST_F(BridgeTest, ConnectAndSwitchAreCheckedBeforeAnythingIsSent) {
  ready();
  // Each row breaks one rule. The id must be a whole number above zero, so "0", "-3" and "4.5"
  // fail, and the country must be two upper-case letters, so "de", "DEU" and "D1" fail.
  for (auto [id, country] : std::vector<std::pair<const char*, const char*>>{{"0", "DE"},
                                                                             {"-3", "DE"},
                                                                             {"abc", "DE"},
                                                                             {"", "DE"},
                                                                             {"4.5", "DE"},
                                                                             {"42", "de"},
                                                                             {"42", "DEU"},
                                                                             {"42", "D1"},
                                                                             {"42", ""}}) {
    SCOPED_TRACE(std::string(id) + "/" + country);
    auto sent = bridge->sendConnect({id, country, true, false, false});
    loop.runUntilIdle();
    EXPECT_EQ(failureOf(sent), "Invalid server selection");
  }
  EXPECT_TRUE(link.commands.empty());

  auto connect = bridge->sendConnect({"42", "DE", true, false, false});
  // The last flag selects SWITCH instead of CONNECT. The two flags before it go out as kill_switch
  // and dns_protection, and the id text "7" is written as the number 7.
  auto sw = bridge->sendConnect({"7", "NL", false, true, true});
  loop.runUntilIdle();
  EXPECT_FALSE(connect.hasError());
  EXPECT_FALSE(sw.hasError());
  // The raw bytes are compared, not parsed JSON, so key order and the closing line feed are part
  // of the check. Counting from the end skips the handshake's writes, which ready() leaves in this
  // list.
  const auto& writes = link.pipes->connection().writes;
  EXPECT_EQ(writes[writes.size() - 2],
            "{\"cmd\":\"CONNECT\",\"server_id\":42,\"country\":\"DE\",\"kill_switch\":true,"
            "\"dns_protection\":false}\n");
  EXPECT_EQ(writes.back(),
            "{\"cmd\":\"SWITCH\",\"server_id\":7,\"country\":\"NL\",\"kill_switch\":false,"
            "\"dns_protection\":true}\n");
}

TEST_F(BridgeTest, CommandDeliveryFailuresAreOneStateError) {
  ready();
  link.pipes->writeFails = true;
  auto sent = bridge->sendConnect({"42", "DE", true, true, false});
  loop.runUntilIdle();
  EXPECT_EQ(failureOf(sent), "VPN service command delivery failed");
}

TEST_F(BridgeTest, DisconnectCompletesOnlyOnTheServicesOwnDisconnected) {
  struct Case {
    const char* name;
    std::string answer;  // empty: no answer
    bool closePipe;
    std::string failure;
  };
  // A DISCONNECTED counts as confirmation with or without a reason, except for the reason
  // pipe_closed, which fails even when the service itself sends it. An ERROR ends the wait, while
  // an unrelated STATUS is passed over.
  const std::vector<Case> cases = {
      {"with a reason", line({{"event", "DISCONNECTED"}, {"reason", "user_request"}}), false, ""},
      {"without a reason", line({{"event", "DISCONNECTED"}}), false, ""},
      {"after other events", line({{"event", "STATUS"}}) + line({{"event", "DISCONNECTED"}}), false,
       ""},
      {"service sends pipe_closed", line({{"event", "DISCONNECTED"}, {"reason", "pipe_closed"}}),
       false, "statusClosed"},
      {"error", line({{"event", "ERROR"}, {"message", "busy"}}), false, "statusClosed"},
      {"pipe closes", "", true, "statusClosed"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    logs.clear();
    testing::FakeLink fresh;
    fresh.reply = [&test](const json::Json& c) -> std::string {
      if (c.value("cmd", "") == "STATUS") return line(goodStatus());
      if (c.value("cmd", "") == "DISCONNECT") return test.answer;
      return {};
    };
    auto b = fresh.makeBridge();
    b->ensureConnected();
    loop.advance(milliseconds(100));
    auto done = b->sendDisconnect();
    if (test.closePipe) fresh.pipes->closeServer();
    loop.advance(milliseconds(100));
    ASSERT_TRUE(done.isCompleted());
    EXPECT_EQ(failureOf(done), test.failure);
    // The line is logged on confirmed disconnects alone, despite its wording, so its presence must
    // match an empty failure text. The logs.clear() above keeps an earlier row's line from
    // counting here.
    EXPECT_EQ(logs.contains("[Bridge] DISCONNECT sent"), test.failure.empty());
    b->dispose();
  }
}

TEST_F(BridgeTest, AnUnconfirmedDisconnectFailsAfter70Seconds) {
  ready();
  link.reply = nullptr;
  auto done = bridge->sendDisconnect();
  // 69999 ms and then 1 ms pin the limit at 70 seconds. Running out reports statusClosed, not a
  // timeout text as requestStatus does, and the single recorded DISCONNECT shows that the command
  // is not sent again meanwhile.
  loop.advance(milliseconds(69999));
  EXPECT_FALSE(done.isCompleted());
  loop.advance(milliseconds(1));
  EXPECT_EQ(failureOf(done), "statusClosed");
  EXPECT_EQ(link.commandNames(), (std::vector<std::string>{"DISCONNECT"}));
}

TEST_F(BridgeTest, DisconnectOnAClosedPipeReconnectsFirst) {
  // No ready() beforehand: the pipe was never opened, so the disconnect must first run the whole
  // handshake, as the command order below shows.
  auto done = bridge->sendDisconnect();
  loop.advance(milliseconds(200));
  EXPECT_FALSE(done.hasError()) << failureOf(done);
  EXPECT_EQ(link.commandNames(), (std::vector<std::string>{"HELLO", "STATUS", "DISCONNECT"}));

  testing::FakeLink stopped;
  stopped.services->running = false;
  auto b = stopped.makeBridge();
  auto failed = b->sendDisconnect();
  loop.runUntilIdle();
  EXPECT_EQ(failureOf(failed), "serviceQuery") << "the reconnect's own failure";
}

TEST_F(BridgeTest, ADisconnectWhoseCommandCannotBeDeliveredFailsAsADeliveryFailure) {
  ready();
  link.pipes->writeFails = true;
  auto done = bridge->sendDisconnect();
  loop.advance(milliseconds(100));
  // Unlike an unanswered or refused disconnect, which ends as statusClosed, a command that never
  // went out keeps the delivery text, so a caller can tell the two apart.
  EXPECT_EQ(failureOf(done), "VPN service command delivery failed");
}

TEST_F(BridgeTest, OneEventCanAnswerAStatusRequestAndADisconnectAtOnce) {
  ready();
  link.reply = nullptr;
  auto status = bridge->requestStatus();
  auto done = bridge->sendDisconnect();
  // One event must reach both waits: the status request takes it as the end of the link and fails,
  // the disconnect takes it as its confirmation and succeeds. The silent script ensures that
  // nothing else settles either of them.
  link.pipes->send(line({{"event", "DISCONNECTED"}, {"reason", "user_request"}}));
  loop.advance(milliseconds(60));
  EXPECT_EQ(failureOf(status), "statusClosed");
  EXPECT_FALSE(done.hasError()) << failureOf(done);
}

TEST_F(BridgeTest, SessionTimeoutNeedsAnOpenPipeThenAWellFormedEpoch) {
  // The epoch is malformed too, so the failure text reveals which check comes first.
  auto closed = bridge->sendSessionTimeout("nope");
  loop.runUntilIdle();
  EXPECT_EQ(failureOf(closed), "statusClosed") << "checked before the epoch";
  ready();
  const std::string good = "0123456789abcdef0123456789abcdef";
  // A good epoch is 32 lower-case hexadecimal digits. The rows are 31 digits, 33 digits,
  // upper-case letters, a letter outside the range, and no text at all.
  for (const std::string& bad :
       {good.substr(1), good + "0", std::string("0123456789ABCDEF0123456789abcdef"),
        std::string(32, 'g'), std::string()}) {
    SCOPED_TRACE(bad);
    auto refused = bridge->sendSessionTimeout(bad);
    loop.runUntilIdle();
    EXPECT_EQ(failureOf(refused), "Invalid session epoch");
  }
  EXPECT_TRUE(link.commands.empty());
  auto sent = bridge->sendSessionTimeout(good);
  loop.runUntilIdle();
  EXPECT_FALSE(sent.hasError());
  EXPECT_EQ(link.pipes->connection().writes.back(),
            "{\"cmd\":\"SESSION_TIMEOUT\",\"session_epoch\":\"" + good + "\"}\n");
}

}  // namespace
}  // namespace quillmere::service

namespace quillmere::service {
namespace {

TEST(ServiceLinkLifetime, DisposalWithOperationsInFlightEndsThemAndReleasesEverything) {
  async::VirtualEventLoop loop;
  testing::FakeLink link;
  int statusAnswers = 1;  // only the handshake's STATUS is answered
  link.reply = [&statusAnswers](const json::Json& c) {
    // The count is lowered for STATUS commands alone, as && stops at any other. The first STATUS
    // sees 1 > 0 and is answered; the next sees 0 and is not, which leaves the later request
    // waiting.
    return c.value("cmd", "") == "STATUS" && statusAnswers-- > 0
               ? testing::line(testing::goodStatus())
               : std::string();
  };
  std::weak_ptr<VpnServiceBridge> watched;
  // Declared outside the block so that the results can still be read after the last local
  // reference to the bridge is gone.
  async::Future<json::Json> status;
  async::Future<void> disconnect;
  {
    auto bridge = link.makeBridge();
    watched = bridge;
    auto ready = bridge->ensureConnected();
    loop.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(ready.get());
    status = bridge->requestStatus();
    disconnect = bridge->sendDisconnect();
    loop.advance(std::chrono::milliseconds(100));
    bridge->dispose();
  }
  loop.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(testing::failureOf(status), "statusClosed");
  EXPECT_EQ(testing::failureOf(disconnect), "statusClosed");
  // 100 seconds outlasts both the 10 second status limit and the 70 second disconnect limit, so a
  // timer left over from either wait has run out before the bridge is checked.
  loop.advance(std::chrono::seconds(100));
  EXPECT_TRUE(watched.expired()) << "nothing keeps the bridge alive once its work has ended";
}

TEST(ServiceLinkLifetime, TheEndOfTheLoopReleasesTheWaitingOperationsWithOrWithoutDisposal) {
  for (const bool dispose : {true, false}) {
    SCOPED_TRACE(dispose ? "disposed, then the loop ends" : "the loop ends");
    testing::FakeLink link;
    int statusAnswers = 1;
    link.reply = [&statusAnswers](const json::Json& c) {
      return c.value("cmd", "") == "STATUS" && statusAnswers-- > 0
                 ? testing::line(testing::goodStatus())
                 : std::string();
    };
    std::weak_ptr<VpnServiceBridge> watched;
    {
      // The loop is declared before the bridge, so at the end of the block the local bridge
      // reference goes first and the loop last. Without disposal, the loop's end is then what must
      // free the pending waits.
      async::VirtualEventLoop loop;
      auto bridge = link.makeBridge();
      watched = bridge;
      auto ready = bridge->ensureConnected();
      loop.advance(std::chrono::milliseconds(100));
      ASSERT_TRUE(ready.get());
      (void)bridge->requestStatus();
      (void)bridge->sendDisconnect();
      loop.advance(std::chrono::milliseconds(100));
      if (dispose) bridge->dispose();
    }
    // The waits hold the bridge; they are gone with the loop, so nothing is left behind.
    EXPECT_TRUE(watched.expired());
  }
}

TEST(ServiceLinkLifetime, ALoopDestroyedWhileTheReadLoopWaitsReleasesTheClient) {
  testing::FakeLink link;
  std::weak_ptr<PipeClient> watched;
  {
    async::VirtualEventLoop loop;
    auto client = link.makeClient();
    watched = client;
    // The client is neither closed nor disposed. Once its local reference goes, the waiting read
    // loop is what could still hold it, and destroying the loop must let go of that too.
    client->connect();
    loop.advance(std::chrono::milliseconds(10));
    EXPECT_TRUE(client->isReading());
  }
  EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace quillmere::service
