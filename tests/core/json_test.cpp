/*
 * Fixes how typed members are read from a JSON document and how documents are written and parsed.
 * A table gives, for each member, the state that all four readers must report, while output is
 * compared with exact text. Unsuitable input comes back as a state or an empty result, not as an
 * exception.
 */
#include <gtest/gtest.h>

#include "core/json/json.h"

namespace quillmere::json {
namespace {

TEST(JsonHelpers, MembersFollowTheTypeRules) {
  const Json doc = Json::parse(
      R"({"expires_in":3600,"float_int":3600.0,"big":18446744073709551615,"neg":-5,
          "token":"abc","nothing":null,"flag":true,"one":1,"ratio":0.5})");
  struct Case {
    const char* key;
    MemberState integer;
    MemberState number;
    MemberState text;
    MemberState boolean;
  };
  using S = MemberState;
  // Null counts as absent, like a missing key. 3600.0 is a number but not an integer, although its
  // value is whole. 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer, so
  // just the number reader accepts it. Nor does 1 pass as a boolean.
  const Case cases[] = {
      {"expires_in", S::present, S::present, S::wrongType, S::wrongType},
      {"float_int", S::wrongType, S::present, S::wrongType, S::wrongType},
      {"big", S::wrongType, S::present, S::wrongType, S::wrongType},
      {"neg", S::present, S::present, S::wrongType, S::wrongType},
      {"token", S::wrongType, S::wrongType, S::present, S::wrongType},
      {"nothing", S::absent, S::absent, S::absent, S::absent},
      {"missing", S::absent, S::absent, S::absent, S::absent},
      {"flag", S::wrongType, S::wrongType, S::wrongType, S::present},
      {"one", S::present, S::present, S::wrongType, S::wrongType},
      {"ratio", S::wrongType, S::present, S::wrongType, S::wrongType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(readInteger(doc, c.key).state, c.integer);
    EXPECT_EQ(readNumber(doc, c.key).state, c.number);
    EXPECT_EQ(readText(doc, c.key).state, c.text);
    EXPECT_EQ(readBoolean(doc, c.key).state, c.boolean);
  }
  EXPECT_EQ(readInteger(doc, "neg").valueOr(0), -5);
  EXPECT_EQ(readText(doc, "token").valueOr(""), "abc");
  EXPECT_EQ(readText(doc, "token").valueOr(""), "abc");
  EXPECT_EQ(readInteger(Json::array(), "x").state, S::absent) << "not an object";
}

TEST(JsonHelpers, CompactOutputKeepsInsertionOrderAndRepairsUtf8) {
  Json command = Json::object();
  command["cmd"] = "CONNECT";
  command["server_id"] = 12;
  command["country"] = "DE";
  command["kill_switch"] = false;
  EXPECT_EQ(writeCompact(command),
            R"({"cmd":"CONNECT","server_id":12,"country":"DE","kill_switch":false})");
  // A lone 0xFF byte is not valid UTF-8; it is written as U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(writeCompact(Json("a\xff")), "\"a\xEF\xBF\xBD\"");
}

TEST(JsonHelpers, ParseReportsInvalidDocumentsWithoutThrowing) {
  // Truncated and empty text both give an empty result.
  EXPECT_FALSE(parse("{\"a\":").has_value());
  EXPECT_FALSE(parse("").has_value());
  ASSERT_TRUE(parse(R"({"event":"CONNECTED"})").has_value());
}

}  // namespace
}  // namespace quillmere::json
