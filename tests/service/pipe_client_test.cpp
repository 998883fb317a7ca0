/*
 * Runs a PipeClient against a fake pipe and a fake service registry, on a virtual clock that moves
 * when a test advances it. A link goes through open, identity proof, HELLO and a 50 ms read loop,
 * and the tests break it at each of these stages. They check what the caller gets back, what the
 * event stream publishes, what is logged and whether the handle is released. Tests that need
 * several faulty links build a new FakeLink per case, while the loop and the log sink stay shared
 * through the fixture.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/async/virtual_event_loop.h"
#include "core/log/debug_log.h"
#include "platform/win32_codes.h"
#include "service/pipe_client.h"
#include "service/readiness_failure.h"
#include "service_fakes.h"

namespace quillmere::service {
namespace {

using std::chrono::milliseconds;
using testing::failureOf;
using testing::FakeLink;
using testing::line;
namespace win32 = platform::win32;

// Members are destroyed in reverse order, so the recorder and the client go before the link and
// the loop they work with. The client is made from the link and must stay declared after it.
struct PipeClientTest : ::testing::Test {
  async::VirtualEventLoop loop;
  log::CapturingSink logs;
  FakeLink link;
  std::shared_ptr<PipeClient> client = link.makeClient();
  testing::Recorder<json::Json> events;

  // Listening starts before any connect, so an event published during the greeting would be
  // recorded as well.
  void SetUp() override { events.listen(client->events()); }

  // Runs the greeting without moving the clock, so later tests count polls from a known moment. A
  // failed ASSERT leaves this helper but not the test that called it.
  void connect() {
    auto connected = client->connect();
    loop.runUntilIdle();
    ASSERT_TRUE(connected.isCompleted());
    ASSERT_FALSE(connected.hasError()) << failureOf(connected);
  }
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& e : events.values)
      out.push_back(e.value("event", "?"));
    return out;
  }
  // Counts lines equal to the whole text, for tests where a message must appear an exact number of
  // times and not merely be present.
  int countLogs(const std::string& text) const {
    int n = 0;
    for (const auto& l : logs.lines())
      n += l == text ? 1 : 0;
    return n;
  }
};

TEST_F(PipeClientTest, ConnectOpensForIdentificationOnlyGreetsOnceAndStartsReading) {
  connect();
  const auto& c = link.pipes->connection();
  EXPECT_EQ(c.name, u"\\\\.\\pipe\\QuillmereVPN.v2");
  EXPECT_EQ(c.desiredAccess, win32::kGenericRead | win32::kGenericWrite);
  EXPECT_EQ(c.shareMode, 0u);
  EXPECT_EQ(c.creationDisposition, win32::kOpenExisting);
  // Windows honours the impersonation level only when the SQOS flag is set with it. At
  // identification level the pipe server can learn who the client is but cannot act as that user.
  EXPECT_EQ(c.flagsAndAttributes, win32::kFileAttributeNormal | win32::kSecuritySqosPresent |
                                      win32::kSecurityIdentification);
  EXPECT_EQ(c.writes, (std::vector<std::string>{"{\"cmd\":\"HELLO\",\"protocol_version\":2}\n"}));
  EXPECT_TRUE(client->isConnected());
  EXPECT_TRUE(client->isReading());
  EXPECT_TRUE(logs.contains("[Pipe] Connected to \\\\.\\pipe\\QuillmereVPN.v2"));

  // Connecting on a live link completes with true and reuses it: still one createFile call and one
  // write.
  auto again = client->connect();
  loop.runUntilIdle();
  EXPECT_TRUE(again.get());
  EXPECT_EQ(link.pipes->createCalls, 1);
  EXPECT_EQ(link.pipes->connection().writes.size(), 1u) << "no second HELLO";
  EXPECT_EQ(link.services->openHandles(), 0u) << "the proof closes what it opened";
}

// Each case breaks a different stage, and the failure text names that stage. Whatever the stage,
// the client must end with an invalid handle and no read loop.
TEST_F(PipeClientTest, RefusedLinksFailWithTheirReadinessFailureAndHoldNoHandle) {
  struct Case {
    const char* name;
    std::function<void(FakeLink&)> fault;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"missing pipe", [](FakeLink& l) { l.pipes->createErrors = {win32::kErrorFileNotFound}; },
       "pipeOpen, Win32 2"},
      {"busy pipe", [](FakeLink& l) { l.pipes->createErrors = {win32::kErrorPipeBusy}; },
       "pipeOpen, Win32 231"},
      {"impostor", [](FakeLink& l) { l.pipes->serverProcessId = 999; }, "serviceIdentity"},
      {"hello fails", [](FakeLink& l) { l.pipes->writeFails = true; }, "helloWrite"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    FakeLink fresh;
    test.fault(fresh);
    auto pipe = fresh.makeClient();
    auto connected = pipe->connect();
    loop.runUntilIdle();
    ASSERT_TRUE(connected.hasError());
    try {
      // Rethrowing gives access to the typed exception and its text. An exception of another type
      // is not caught here and fails the test.
      std::rethrow_exception(connected.error());
    } catch (const ReadinessException& e) {
      EXPECT_EQ(e.toString(), test.failure);
    }
    EXPECT_EQ(pipe->handle(), platform::kInvalidPipeHandle);
    EXPECT_FALSE(pipe->isConnected());
    EXPECT_FALSE(pipe->isReading());
    // The two open errors never produce a connection, so the closing check applies to the impostor
    // and the failed HELLO, where a handle did exist.
    if (fresh.pipes->hasConnection()) {
      EXPECT_TRUE(fresh.pipes->connection().clientClosed);
      // Identity is proved before the greeting, so a process that is not the service must not
      // receive a single byte.
      if (test.failure == "serviceIdentity") {
        EXPECT_EQ(fresh.pipes->connection().written, "");
      }
    }
  }
  EXPECT_TRUE(logs.contains("[Pipe] CreateFileW failed code=2"));
  EXPECT_TRUE(logs.contains("[Pipe] CreateFileW failed code=231"));
}

// Input is cut into lines at each line feed. Blank lines are dropped silently, lines that are not
// JSON objects are dropped with one log line each, and neither ends the link.
TEST_F(PipeClientTest, FramingDeliversEachCompleteObjectOnceAndDropsTheRest) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> kinds;
    int invalid;
  };
  // In the "not objects" case the first five lines are a bare word, an array, a number, a string
  // and a cut-off object, which gives 5 log lines. The sixth is valid and still gets through, so a
  // bad line does not spoil the one after it.
  const std::vector<Case> cases = {
      {"two events in one read",
       {"{\"event\":\"CONNECTING\"}\n{\"event\":\"CONNECTED\"}\n"},
       {"CONNECTING", "CONNECTED"},
       0},
      {"split across reads",
       {"{\"event\":\"CONN", "ECTED\",\"ip\":\"10.8.0.2\"}\n"},
       {"CONNECTED"},
       0},
      {"blank, spaces, CR alone and CRLF", {"\n   \n\r\n", "{\"event\":\"LOG\"}\r\n"}, {"LOG"}, 0},
      {"not objects",
       {"garbage\n[1,2]\n42\n\"STATUS\"\n{\"event\":\n{\"event\":\"LOG\"}\n"},
       {"LOG"},
       5},
      {"ill-formed UTF-8 is replaced", {"{\"event\":\"LOG\",\"line\":\"\xff\xfe\"}\n"}, {"LOG"}, 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The log sink is shared by the cases, so it is emptied here to make the count of invalid
    // responses belong to one case.
    logs.clear();
    events.values.clear();
    FakeLink fresh;
    auto pipe = fresh.makeClient();
    testing::Recorder<json::Json> seen;
    seen.listen(pipe->events());
    pipe->connect();
    loop.runUntilIdle();
    for (const auto& chunk : test.reads) {
      fresh.pipes->send(chunk);
      // One poll interval passes after each chunk, so the split event really arrives in two reads
      // and has to be joined by the client.
      loop.advance(milliseconds(50));
    }
    std::vector<std::string> got;
    for (const auto& e : seen.values)
      got.push_back(e.value("event", "?"));
    EXPECT_EQ(got, test.kinds);
    EXPECT_EQ(countLogs("[Pipe] Invalid service response"), test.invalid);
    EXPECT_TRUE(pipe->isConnected()) << "the link stays up";
    // The loop outlives the case, so the client is disposed before the next one starts polling on
    // it.
    pipe->dispose();
  }
}

TEST_F(PipeClientTest, APartialLineIsHeldUntilItsLineFeedArrives) {
  connect();
  link.pipes->send("{\"event\":\"STATUS\"");
  // Four poll intervals pass with the object unfinished. It must be neither published nor thrown
  // away, because the closing brace and line feed come later.
  loop.advance(milliseconds(200));
  EXPECT_TRUE(events.values.empty());
  link.pipes->send("}\n");
  loop.advance(milliseconds(50));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"STATUS"}));
  EXPECT_TRUE(logs.contains("[Pipe] event: STATUS"));
}

// The limit is measured in UTF-16 units, not bytes, and exactly 8192 is still accepted. Going over
// it ends the link as if the pipe had closed.
TEST_F(PipeClientTest, PendingTextBeyond8192Utf16UnitsEndsTheLinkOnce) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ends;
  };
  std::string emoji;  // 4 bytes, 2 UTF-16 units each
  for (int i = 0; i < 4096; ++i)
    emoji += "\xF0\x9F\x98\x80";
  // 4096 emoji make 4096 x 2 = 8192 units and pass although they take 16384 bytes; one more "x"
  // makes 8193 and fails. The last case is 8200 spaces and a line feed, 8201 units, so the size is
  // checked before complete lines are taken out.
  const std::vector<Case> cases = {
      {"8192 ASCII", std::string(8192, 'x'), false},
      {"8193 ASCII", std::string(8193, 'x'), true},
      {"8192 units as 16384 bytes", emoji, false},
      {"8193 units", emoji + "x", true},
      {"complete lines count too", std::string(8200, ' ') + "\n", true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    FakeLink fresh;
    auto pipe = fresh.makeClient();
    testing::Recorder<json::Json> seen;
    seen.listen(pipe->events());
    pipe->connect();
    loop.runUntilIdle();
    fresh.pipes->send(test.bytes);
    // Ten poll intervals leave room for a second DISCONNECTED, which the exact count below would
    // catch.
    loop.advance(milliseconds(500));
    EXPECT_EQ(seen.values.size(), test.ends ? 1u : 0u);
    if (test.ends) {
      EXPECT_EQ(seen.values[0], (json::Json{{"event", "DISCONNECTED"}, {"reason", "pipe_closed"}}));
      EXPECT_FALSE(pipe->isConnected());
      EXPECT_EQ(pipe->handle(), platform::kInvalidPipeHandle);
      EXPECT_TRUE(fresh.pipes->connection().clientClosed);
    } else {
      EXPECT_TRUE(pipe->isConnected());
    }
    pipe->dispose();
  }
}

// Bytes sent before the close are delivered first, then one DISCONNECTED follows. The second of
// waiting covers twenty polls, so a loop that kept running would log its failure more than once.
TEST_F(PipeClientTest, TheServiceClosingThePipeGivesExactlyOnePipeClosedEvent) {
  connect();
  link.pipes->send(line({{"event", "LOG"}}));
  link.pipes->closeServer();
  loop.advance(milliseconds(1000));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"LOG", "DISCONNECTED"}));
  EXPECT_EQ(events.values.back().value("reason", ""), "pipe_closed");
  EXPECT_FALSE(client->isConnected());
  EXPECT_FALSE(client->isReading());
  EXPECT_EQ(client->handle(), platform::kInvalidPipeHandle);
  EXPECT_EQ(countLogs("[Pipe] PeekNamedPipe failed code=109"), 1);
  EXPECT_EQ(countLogs("[Pipe] Read loop exited"), 1);
}

// A read of zero bytes is not in itself the end of the pipe; the error that comes with it decides.
TEST_F(PipeClientTest, AZeroByteReadEndsTheLinkOnlyOnABrokenPipe) {
  connect();
  link.pipes->readZeroError = win32::kErrorNoData;
  link.pipes->send(line({{"event", "LOG"}}));
  // 40 ms is still before the next 50 ms poll. By 100 ms the zero-byte read has happened and been
  // repeated, and the same LOG arrives, so nothing was lost.
  loop.advance(milliseconds(40));
  EXPECT_TRUE(events.values.empty());
  loop.advance(milliseconds(60));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"LOG"})) << "read again after a pause";

  // With a broken pipe the same zero-byte read is final: the second LOG is not delivered and
  // DISCONNECTED comes in its place.
  link.pipes->readZeroError = win32::kErrorBrokenPipe;
  link.pipes->send(line({{"event", "LOG"}}));
  loop.advance(milliseconds(100));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"LOG", "DISCONNECTED"}));
  EXPECT_EQ(countLogs("[Pipe] Read loop exited"), 1);
}

// A line written in part would leave the service with a broken frame, so a short write is treated
// like a failed one. The connected flag drops inside sendCommand, while the event and the closing
// of the handle follow when the loop runs.
TEST_F(PipeClientTest, AFailedOrShortWriteFailsTheCommandAndEndsTheLinkAtTheNextTurn) {
  for (bool shortWrite : {false, true}) {
    SCOPED_TRACE(shortWrite ? "short write" : "failed write");
    FakeLink fresh;
    auto pipe = fresh.makeClient();
    testing::Recorder<json::Json> seen;
    seen.listen(pipe->events());
    pipe->connect();
    loop.runUntilIdle();
    // The fault is set after the greeting; set earlier, it would hit HELLO and make connect fail
    // instead.
    if (shortWrite) {
      fresh.pipes->shortWrite = 3;
    } else {
      fresh.pipes->writeFails = true;
    }
    auto sent = pipe->sendCommand({{"cmd", "STATUS"}});
    EXPECT_FALSE(pipe->isConnected()) << "at once";
    loop.advance(milliseconds(50));
    EXPECT_EQ(failureOf(sent), "VPN command delivery failed");
    ASSERT_EQ(seen.values.size(), 1u);
    EXPECT_EQ(seen.values[0].value("reason", ""), "pipe_closed");
    EXPECT_EQ(pipe->handle(), platform::kInvalidPipeHandle);
  }
}

TEST_F(PipeClientTest, CommandsNeedAConnectedPipeAndGoOutAsOneCompactLine) {
  auto early = client->sendCommand({{"cmd", "STATUS"}});
  loop.runUntilIdle();
  EXPECT_EQ(failureOf(early), "VPN service pipe is disconnected");
  connect();
  auto sent = client->sendCommand({{"cmd", "CONNECT"},
                                   {"server_id", 42},
                                   {"country", "DE"},
                                   {"kill_switch", true},
                                   {"dns_protection", false}});
  loop.runUntilIdle();
  EXPECT_FALSE(sent.hasError());
  // The comparison is byte for byte, so it also fixes the key order: server_id stays before
  // country, as given and not sorted.
  EXPECT_EQ(link.pipes->connection().writes.back(),
            "{\"cmd\":\"CONNECT\",\"server_id\":42,\"country\":\"DE\",\"kill_switch\":true,"
            "\"dns_protection\":false}\n");
}

TEST_F(PipeClientTest, ThePipeIsPolledEvery50MsAndReadOnlyWhenBytesWait) {
  connect();
  // Taken after connect, so polls made during the greeting do not count. Then 500 ms / 50 ms gives
  // 10 peeks.
  const int before = link.pipes->connection().peeks;
  loop.advance(milliseconds(500));
  EXPECT_EQ(link.pipes->connection().peeks - before, 10);
  EXPECT_EQ(link.pipes->lastReadRequest, 0u) << "nothing read while idle";
  link.pipes->send(line({{"event", "LOG"}}));
  loop.advance(milliseconds(50));
  // The read asks for the full buffer size, not for the number of bytes waiting.
  EXPECT_EQ(link.pipes->lastReadRequest, 65535u);
}

// The old read loop is asleep in its 50 ms pause when the link is replaced. On waking it has to
// notice that its generation is over and leave without touching the closed handle, publishing an
// event or logging an exit.
TEST_F(PipeClientTest, DisconnectThenConnectWithinOnePollLeavesOneLoopAndNoPipeClosed) {
  connect();
  const platform::PipeHandle first = client->handle();
  loop.advance(milliseconds(10));
  auto gone = client->disconnect();
  auto again = client->connect();
  loop.runUntilIdle();
  ASSERT_FALSE(again.hasError()) << failureOf(again);
  EXPECT_TRUE(link.pipes->connection(first).clientClosed);
  const int oldPeeks = link.pipes->connection(first).peeks;
  const int newPeeks = link.pipes->connection().peeks;
  // One loop makes 1000 / 50 = 20 peeks; a surviving old loop would show up as extra peeks or as
  // calls on a closed handle.
  loop.advance(milliseconds(1000));
  EXPECT_EQ(link.pipes->connection(first).peeks, oldPeeks) << "the old loop never reads again";
  EXPECT_EQ(link.pipes->callsOnClosedHandles, 0);
  EXPECT_EQ(link.pipes->connection().peeks - newPeeks, 20) << "exactly one loop polls";
  EXPECT_TRUE(events.values.empty()) << "no pipe_closed from the old generation";
  // Two connects and one disconnect leave the generation at 1, so it is the disconnect that moves
  // it on.
  EXPECT_EQ(client->generation(), 1);
  EXPECT_TRUE(logs.contains("[Pipe] Disconnected"));
  EXPECT_FALSE(logs.contains("[Pipe] Read loop exited"));
}

// HELLO itself was written, yet connect must not report success for a link that has been dropped
// meanwhile. It fails as helloWrite, and without a read loop there is nothing to publish
// pipe_closed.
TEST_F(PipeClientTest, ADisconnectDuringTheGreetingIsAGreetingFailureAndStartsNoReadLoop) {
  auto connected = client->connect();  // runs up to the delivery of HELLO
  client->disconnect();
  loop.advance(milliseconds(200));
  EXPECT_EQ(failureOf(connected), "helloWrite");
  EXPECT_FALSE(client->isReading());
  EXPECT_TRUE(events.values.empty()) << "no pipe_closed for a link that never read";
  EXPECT_FALSE(logs.contains("[Pipe] Connected to"));
}

// Both listeners get the end of the stream once. No DISCONNECTED comes before it, so a listener
// has to treat the end itself as the loss of the link.
TEST_F(PipeClientTest, DisposeEndsEverySubscriptionAndPublishesNothingMore) {
  connect();
  testing::Recorder<json::Json> second;
  second.listen(client->events());
  client->dispose();
  link.pipes->send(line({{"event", "LOG"}}));
  loop.advance(milliseconds(200));
  EXPECT_EQ(events.done, 1);
  EXPECT_EQ(second.done, 1);
  EXPECT_TRUE(events.values.empty());
  EXPECT_EQ(client->handle(), platform::kInvalidPipeHandle);
}

// Other tests compare failures by these texts, so a change of format here breaks them too.
TEST(ReadinessExceptionText, IsTheNameWithTheWin32CodeWhenPresent) {
  EXPECT_STREQ(ReadinessException(ReadinessFailure::statusTimeout).what(), "statusTimeout");
  EXPECT_STREQ(ReadinessException(ReadinessFailure::pipeOpen, 231).what(), "pipeOpen, Win32 231");
  EXPECT_EQ(ReadinessException(ReadinessFailure::securityNotReady).toString(), "securityNotReady");
  EXPECT_EQ(readinessFailureName(ReadinessFailure::serviceIdentity), "serviceIdentity");
}

}  // namespace
}  // namespace quillmere::service
