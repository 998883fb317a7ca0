/*
 * Tests the update check from the inside out: the version grammar, then the reading of a report
 * and its trust rules, then the HTTP request, and last the provider that repeats the check.
 * approved() supplies a report that passes every rule, and the cases spoil one property of it at a
 * time. The request tests play the server by hand through a fake transport on a virtual event
 * loop, so deadlines and repeat intervals pass without real waiting. Whatever goes wrong with a
 * request, its future must complete with the fallback and the exchange must be closed.
 */
#include <gtest/gtest.h>

#include "catalog/catalog_providers.h"
#include "core/async/virtual_event_loop.h"
#include "core/build/build_settings.h"
#include "core/errors.h"
#include "core/text/text.h"
#include "platform/fake_http_transport.h"
#include "update/trusted_release.h"
#include "update/update_notifier.h"

namespace quillmere::update {
namespace {

using async::Duration;
using platform::FakeHttpTransport;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Gives the message of a FormatError, or empty text when nothing was thrown. Another kind of
// exception passes through and fails the test.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const FormatError& e) {
    return e.what();
  }
  return "";
}

// The address is built from the same version and build as the fields, so approved("1.2.48", 54) is
// consistent too. A test that changes one of them afterwards breaks that agreement.
json::Json approved(const std::string& version = "1.2.49", std::int64_t build = 55) {
  return json::Json{
      {"version", version},
      {"build_number", build},
      {"platform", "windows"},
      {"channel", "stable"},
      {"approval_status", "approved"},
      {"size_bytes", 1048576},
      {"sha256", std::string(64, 'A')},
      {"download_url", std::string(build::kReleaseDownloadLocation) + "/QuillmereVPN-" + version +
                           "-" + std::to_string(build) + ".exe"}};
}

TEST(WindowsReleaseVersion, Grammar) {
  struct Case {
    const char* text;
    // The build given beside the text, as a report's build_number is; nullopt when there is none.
    std::optional<std::int64_t> build;
    const char* error;  // empty when it parses
    std::array<std::int64_t, 4> parts;
  };
  // A build may stand in the text, beside it, or in both if they agree: "1.2.48+55" alone gives
  // 55, and with 54 beside it is refused. With no build the fourth part is 0. A number too long
  // for 64 bits is an invalid version, while 70000 can be read but is out of range.
  const Case cases[] = {
      {"1.2.48", 54, "", {1, 2, 48, 54}},
      {"1.2.48", std::nullopt, "", {1, 2, 48, 0}},
      {"1.2.48+55", std::nullopt, "", {1, 2, 48, 55}},
      {"1.2.48.55", 55, "", {1, 2, 48, 55}},
      {"0.0.0", std::nullopt, "", {0, 0, 0, 0}},
      {"1.2.48+55", 54, "Inconsistent release build", {}},
      {"01.2.3", std::nullopt, "Invalid release version", {}},
      {"1.2", std::nullopt, "Invalid release version", {}},
      {"1.2.3+4+5", std::nullopt, "Invalid release version", {}},
      {"1.2.3-beta", std::nullopt, "Invalid release version", {}},
      {" 1.2.3", std::nullopt, "Invalid release version", {}},
      {"1.2.3\n", std::nullopt, "Invalid release version", {}},
      {"99999999999999999999.0.0", std::nullopt, "Invalid release version", {}},
      {"1.2.70000", std::nullopt, "Version out of range", {}},
      {"1.2.3", 70000, "Version out of range", {}},
      {"1.2.3", -1, "Version out of range", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Tests the first character: empty text marks a case that must parse.
    if (*c.error) {
      EXPECT_EQ(errorOf([&] { WindowsReleaseVersion::parse(c.text, c.build); }), c.error);
    } else {
      EXPECT_EQ(WindowsReleaseVersion::parse(c.text, c.build).parts(), c.parts);
    }
  }
  // Parts are compared as numbers; as text, "1.10.0" would sort before "1.9.9".
  EXPECT_EQ(WindowsReleaseVersion::parse("1.10.0").compareTo(WindowsReleaseVersion::parse("1.9.9")),
            1);
  // Pins the version that the other tests are written against. When the build's version is raised,
  // the cases meant to be equal to it or newer have to move too.
  EXPECT_EQ(currentVersion().version(), "1.2.48");
  EXPECT_EQ(currentVersion().buildNumber(), 54);
}

TEST(UpdateInfo, ReportsAndTrustRules) {
  const std::string installPage(build::kWindowsInstallPage);
  struct Case {
    const char* name;
    json::Json report;
    bool available;
    bool trusted;
  };
  json::Json notStable = approved();
  notStable["channel"] = "beta";
  json::Json hostCase = approved();
  hostCase["download_url"] =
      text::toUpperAscii(hostCase["download_url"].get<std::string>().substr(0, 12)) +
      hostCase["download_url"].get<std::string>().substr(12);
  json::Json slash = approved();
  slash["download_url"] = slash["download_url"].get<std::string>() + "/";
  json::Json badHash = approved();
  badHash["sha256"] = std::string(63, 'a');
  json::Json tooBig = approved();
  tooBig["size_bytes"] = 536870913;
  json::Json sizeAsReal = approved();
  // Equal in value to the approved size, but stored as a floating-point number, and the size has
  // to be a JSON integer.
  sizeAsReal["size_bytes"] = 1048576.0;
  // The address agrees with build 0 here, so the refusal comes from the build number itself.
  json::Json buildZero = approved("1.2.49", 0);
  json::Json fallbackBuild = {{"version", "1.2.48"}, {"build", 55}};
  // With build_number 54 the report equals the running version; had the 99 been used, an update
  // would be announced.
  json::Json buildNumberWins = {{"version", "1.2.48"}, {"build_number", 54}, {"build", 99}};
  // Availability and trust are separate answers. The running version's own report is trusted but
  // offers no update, and a newer one with a bad field is announced without a trusted installer.
  const Case cases[] = {
      {"approved newer", approved(), true, true},
      {"same version", approved("1.2.48", 54), false, true},
      {"newer build", approved("1.2.48", 55), true, true},
      {"not stable", notStable, true, false},
      {"host case differs", hostCase, true, false},
      {"trailing slash", slash, true, false},
      {"short hash", badHash, true, false},
      {"too big", tooBig, true, false},
      {"size as real", sizeAsReal, true, false},
      {"build zero", buildZero, true, false},
      {"build member as fallback", fallbackBuild, true, false},
      {"build_number first", buildNumberWins, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UpdateInfo info = UpdateInfo::fromReport(c.report);
    EXPECT_EQ(info.updateAvailable, c.available);
    EXPECT_EQ(info.trustedRelease.has_value(), c.trusted);
    EXPECT_FALSE(info.checkUnavailable);
    EXPECT_EQ(info.version, c.report["version"]);
    // The installer's address is worked out only for trusted reports. That matters for "build
    // member as fallback", which has no build_number to read.
    EXPECT_EQ(info.downloadUrl, c.trusted
                                    ? TrustedRelease::installerAddress(WindowsReleaseVersion::parse(
                                          c.report["version"].get<std::string>(),
                                          c.report["build_number"].get<std::int64_t>()))
                                    : installPage);
  }
  // fromReport turns a broken trust rule into a missing trustedRelease, so the reason is visible
  // only by calling TrustedRelease::parse directly.
  EXPECT_EQ(errorOf([] {
              TrustedRelease::parse(json::Json{{"version", "1.2.49"}});
            }),
            "Approved release metadata unavailable");
  EXPECT_EQ(errorOf([&] { TrustedRelease::parse(slash); }), "Unapproved update origin or path");
  EXPECT_EQ(errorOf([&] { TrustedRelease::parse(badHash); }), "Invalid artifact metadata");
  // A version that cannot be read is different from a broken trust rule: fromReport itself throws,
  // as there is nothing to announce.
  EXPECT_EQ(errorOf([] {
              UpdateInfo::fromReport(json::Json{{"version", 1}});
            }),
            "Missing release version");
  EXPECT_EQ(errorOf([] {
              UpdateInfo::fromReport(json::Json{{"version", "1.2.48+55"}, {"build_number", 54}});
            }),
            "Inconsistent release build");

  json::Json forcedText = approved();
  // Text is not taken for a truth value; forcing an update needs the JSON value true.
  forcedText["is_forced"] = "true";
  EXPECT_FALSE(UpdateInfo::fromReport(forcedText).isForced);
  forcedText["is_forced"] = true;
  EXPECT_TRUE(UpdateInfo::fromReport(forcedText).isForced);

  json::Json notes = approved();
  std::string longNotes(2047, 'n');
  longNotes += "\xF0\x9F\x98\x80";  // a pair that would straddle the limit
  notes["release_notes"] = longNotes;
  // The emoji counts as two UTF-16 units, so the text has 2049 of them. A cut at 2048 would leave
  // half a pair, so the whole character is dropped and 2047 remain.
  EXPECT_EQ(UpdateInfo::fromReport(notes).releaseNotes, std::string(2047, 'n'));
  // Notes of the wrong type are left out without spoiling the rest of the report.
  notes["release_notes"] = 5;
  EXPECT_FALSE(UpdateInfo::fromReport(notes).releaseNotes);

  const UpdateInfo fallback = UpdateInfo::fallback();
  EXPECT_TRUE(fallback.checkUnavailable);
  EXPECT_FALSE(fallback.updateAvailable);
  EXPECT_EQ(fallback.version, "1.2.48");
  EXPECT_EQ(fallback.downloadUrl, installPage);
}

// The loop is declared first, so it exists before a check starts and outlives the transport.
struct UpdateCheckTest : ::testing::Test {
  async::VirtualEventLoop loop;
  std::shared_ptr<FakeHttpTransport> transport = std::make_shared<FakeHttpTransport>();

  async::Future<UpdateInfo> check() { return checkForUpdate(transport, "https://api.test/api/v1"); }
  // Pads a valid report with spaces, which JSON allows after a value, so that size is the one
  // thing under test. A size below the report's own length would cut it short.
  static std::string bodyOfSize(std::size_t size) {
    std::string body = approved().dump();
    body.resize(size, ' ');
    return body;
  }
};

TEST_F(UpdateCheckTest, AGoodReplyIsReadAndTheRequestIsBounded) {
  auto info = check();
  // Lets work posted to the loop run before the test looks for the exchange.
  loop.runUntilIdle();
  auto exchange = transport->last();
  ASSERT_TRUE(exchange);
  EXPECT_EQ(exchange->request().url,
            "https://api.test/api/v1/app/version?platform=windows&version=1.2.48&build=54");
  EXPECT_FALSE(exchange->request().followRedirects);
  // Exactly the cap is still accepted; the next test sends one byte more.
  const std::string body = bodyOfSize(kMaxReportBytes);
  exchange->connect();
  exchange->sent();
  exchange->head(200);
  // Sent in two pieces, so the reader has to join them and count their total.
  exchange->data(body.substr(0, 30000));
  exchange->data(body.substr(30000));
  exchange->finish();
  loop.runUntilIdle();
  ASSERT_TRUE(info.isCompleted());
  EXPECT_FALSE(info.get().checkUnavailable);
  EXPECT_TRUE(info.get().updateAvailable);
  EXPECT_TRUE(info.get().trustedRelease);
}

TEST_F(UpdateCheckTest, EveryBadOutcomeGivesTheFallback) {
  struct Case {
    const char* name;
    std::function<void(FakeHttpTransport::Exchange&)> serve;
    // Zero means that the check must settle without any virtual time passing.
    async::Duration settlesAfter;
    // True where the check itself has to cut the exchange; false where the server's reply has
    // already ended it.
    bool aborted;
  };
  const std::string tooLong = bodyOfSize(kMaxReportBytes + 1);
  // The server error carries a perfectly good report, so the status must be judged before the
  // body. The redirect must not be followed. The last two cases wait for the deadline, which
  // applies both before the head and after it.
  const Case cases[] = {
      {"one byte over the cap",
       [&](auto& e) {
         e.connect();
         e.sent();
         e.head(200);
         e.data(tooLong.substr(0, 65536));
         e.data(tooLong.substr(65536));
       },
       Duration{0}, true},
      {"redirect",
       [](auto& e) {
         e.reply(302, {{"Location", "https://elsewhere.test/v"}});
       },
       Duration{0}, false},
      {"server error", [](auto& e) { e.reply(500, {}, approved().dump()); }, Duration{0}, false},
      {"not UTF-8", [](auto& e) { e.reply(200, {}, "{\"version\":\"1.2.49\xff\"}"); }, Duration{0},
       false},
      {"not an object", [](auto& e) { e.reply(200, {}, "[1]"); }, Duration{0}, false},
      {"bad version", [](auto& e) { e.reply(200, {}, R"({"version":"1.2"})"); }, Duration{0},
       false},
      {"stall after the head",
       [](auto& e) {
         e.connect();
         e.sent();
         e.head(200);
       },
       seconds(8), true},
      {"no answer", [](auto&) {}, seconds(8), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = check();
    loop.runUntilIdle();
    // The transport is shared by all the cases, so the newest exchange is the one this check
    // opened.
    auto exchange = transport->last();
    c.serve(*exchange);
    if (c.settlesAfter > Duration{0}) {
      // One millisecond short of the deadline the check must still be waiting, which fixes the
      // limit at 8 seconds and not merely somewhere below.
      loop.advance(c.settlesAfter - milliseconds(1));
      EXPECT_FALSE(info.isCompleted());
      loop.advance(milliseconds(1));
    } else {
      loop.runUntilIdle();
    }
    ASSERT_TRUE(info.isCompleted());
    EXPECT_TRUE(info.get().checkUnavailable);
    EXPECT_EQ(info.get().version, "1.2.48");
    EXPECT_EQ(exchange->aborted(), c.aborted);
    EXPECT_FALSE(exchange->open());
  }
}

TEST_F(UpdateCheckTest, ADripFeedIsCutAtTheDeadline) {
  auto info = check();
  loop.runUntilIdle();
  auto exchange = transport->last();
  exchange->connect();
  exchange->sent();
  exchange->head(200);
  // Data arrives at 0, 3 and 6 seconds. A limit on silence alone would be restarted by each piece
  // and not run out, so this shows that the 8 seconds cover the whole exchange.
  for (int i = 0; i < 3 && !info.isCompleted(); ++i) {
    exchange->data("{");
    loop.advance(seconds(3));
  }
  ASSERT_TRUE(info.isCompleted());
  EXPECT_TRUE(info.get().checkUnavailable);
  EXPECT_TRUE(exchange->aborted());
  EXPECT_EQ(loop.clock().elapsed(), seconds(9));  // settled at 8 s, seen at the next step
}

TEST_F(UpdateCheckTest, TheProviderChecksAgainEverySixHours) {
  // Answers requests as they come, so the repeated check gets its reply without the test stepping
  // in.
  transport->setHandler([](const std::shared_ptr<FakeHttpTransport::Exchange>& e) {
    e->reply(200, {}, approved().dump());
  });
  providers::ProviderContainer container(
      {platform::httpTransportProvider.overrideWithValue(transport),
       catalog::apiBaseUrlProvider.overrideWithValue("https://api.test/api/v1")});
  auto sub = container.listen(updateProvider, [](const auto*, const auto&) {});
  // Nothing has run on the loop yet, so the first value is still on its way.
  EXPECT_TRUE(container.read(updateProvider).isLoading());
  loop.runUntilIdle();
  EXPECT_TRUE(container.read(updateProvider).value().updateAvailable);
  EXPECT_EQ(transport->exchanges().size(), 1u);
  // The first reply took no virtual time, so the interval counts from zero: no second request a
  // second early, and one when the interval is complete.
  loop.advance(kRecheckInterval - seconds(1));
  EXPECT_EQ(transport->exchanges().size(), 1u);
  loop.advance(seconds(1));
  EXPECT_EQ(transport->exchanges().size(), 2u);
  EXPECT_FALSE(container.read(dismissedUpdateProvider));
  // Holds the version that was dismissed rather than a flag, so a later release can be told apart
  // from it.
  container.read(dismissedUpdateProvider.notifier())->setState(std::string("1.2.49"));
  EXPECT_EQ(container.read(dismissedUpdateProvider), "1.2.49");
  sub.close();
  container.dispose();
}

TEST_F(UpdateCheckTest, ACheckNobodyWantsEndsItsRequestAtOnce) {
  providers::ProviderContainer container(
      {platform::httpTransportProvider.overrideWithValue(transport),
       catalog::apiBaseUrlProvider.overrideWithValue("https://api.test/api/v1")});
  auto sub = container.listen(updateProvider, [](const auto*, const auto&) {});
  loop.runUntilIdle();
  auto first = transport->last();
  ASSERT_TRUE(first);
  // Connected but unanswered, so the request is still under way when the provider is invalidated.
  first->connect();
  // A reader asks again while the first check waits for its answer.
  container.invalidate(updateProvider);
  // Runs both halves of the change: the old check's request is cut and the new check opens its
  // own.
  loop.runUntilIdle();
  EXPECT_TRUE(first->aborted());
  EXPECT_FALSE(first->open());
  ASSERT_EQ(transport->exchanges().size(), 2u);
  auto second = transport->last();
  second->connect();
  sub.close();
  // Disposing the container discards the second check while its request is still open.
  container.dispose();
  loop.runUntilIdle();
  EXPECT_TRUE(second->aborted());
  EXPECT_FALSE(second->open());
  // No virtual time has passed, so the requests were ended by being abandoned and not by the
  // 8-second deadline.
  EXPECT_EQ(loop.clock().elapsed(), Duration{0});
}

}  // namespace
}  // namespace quillmere::update
