// The shared elements' decisions, as tables.
#include <gtest/gtest.h>

#include "ui/style/design_rules.h"

namespace quillmere::ui {
namespace {

using connection::ProtectionStatus;
using design::V2Icon;

// Checks the shared design rules as plain functions, without widgets: latency to filled bars,
// protection status to tone, icon and word, and country code to flag file and accessible name.
// Latency is tested on both sides of each limit: 349 ms fills three bars and 350 two, 899 two and
// 900 one, while zero and negative values fill none.
TEST(LatencyBars, FilledBarsAtTheBoundaries) {
  const std::pair<int, int> cases[] = {{-40, 0}, {0, 0},   {1, 3},   {349, 3},
                                       {350, 2}, {899, 2}, {900, 1}, {60000, 1}};
  for (auto [latency, bars] : cases)
    EXPECT_EQ(design::latencyFilledBars(latency), bars) << latency << " ms";
}

TEST(ProtectionLine, ToneIconAndWordOfEveryStatus) {
  struct Case {
    ProtectionStatus status;
    design::ProtectionTone tone;
    V2Icon icon;
    const char* word;
  };
  // Only active and error have a tone of their own, and only active changes the icon. The word
  // tells the three muted statuses apart.
  const Case cases[] = {
      {ProtectionStatus::active, design::ProtectionTone::teal, V2Icon::verifiedUser, "Active"},
      {ProtectionStatus::error, design::ProtectionTone::error, V2Icon::shield, "Error"},
      {ProtectionStatus::configured, design::ProtectionTone::muted, V2Icon::shield, "Configured"},
      {ProtectionStatus::available, design::ProtectionTone::muted, V2Icon::shield, "Available"},
      {ProtectionStatus::connecting, design::ProtectionTone::muted, V2Icon::shield, "Connecting"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(design::protectionTone(c.status), c.tone) << c.word;
    EXPECT_EQ(design::protectionIcon(c.status), c.icon) << c.word;
    EXPECT_EQ(connection::protectionStatusLabel(c.status), c.word);
  }
}

TEST(CountryFlag, OnlyTheSupportedCodesNameAFile) {
  // Letter case is ignored and the result is lower case, so "Us" names the file "us".
  const std::pair<const char*, const char*> supported[] = {
      {"gb", "gb"}, {"GB", "gb"}, {"Us", "us"}, {"ae", "ae"}, {"tr", "tr"}};
  for (auto [code, file] : supported) {
    // Must hold before the optional is dereferenced on the next line.
    ASSERT_TRUE(design::supportedFlagCode(code).has_value()) << code;
    EXPECT_EQ(*design::supportedFlagCode(code), file);
  }
  // The whole code has to match: wrong lengths, spaces, path characters and unlisted pairs such as
  // "uk" give no file.
  for (const char* code : {"", "g", "gbr", "xx", "../x", "..", "g/", "gb ", " gb", "uk", "ZZ"})
    EXPECT_FALSE(design::supportedFlagCode(code).has_value()) << '"' << code << '"';
  // The explicit length keeps the null character in the view. Built from the literal alone, it
  // would be just "g".
  EXPECT_FALSE(design::supportedFlagCode(std::string_view("g\0", 2)).has_value());
  // Adding or removing a flag means changing this count too.
  EXPECT_EQ(design::kSupportedFlagCodes.size(), 34u);
}

TEST(CountryFlag, AnnouncedWithTheUpperCaseCodeOrAsNotSupplied) {
  EXPECT_EQ(design::flagAccessibleName("GB"), "Country flag GB");
  EXPECT_EQ(design::flagAccessibleName("gb"), "Country flag GB");
  EXPECT_EQ(design::flagAccessibleName(""), "Country flag not supplied");
  EXPECT_EQ(design::flagAccessibleName("xx"), "Country flag not supplied");
}

}  // namespace
}  // namespace quillmere::ui
