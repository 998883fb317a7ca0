// The choice between an asset's SVG and its PNG renderings, the same on every platform.
#include "ui/asset_loading/asset_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quillmere::ui {
namespace {

TEST(AssetFiles, PngScaleIsTheSmallestWholeScaleAtLeastTheRatio) {
  const struct {
    double ratio;
    int scale;
  } cases[] = {{1.0, 1},  {0.5, 1}, {1.0000001, 1}, {1.25, 2}, {1.5, 2},  {2.0, 2},
               {2.01, 3}, {3.0, 3}, {4.0, 3},       {0.0, 1},  {-1.0, 1}, {std::nan(""), 1}};
  for (const auto& c : cases)
    EXPECT_EQ(pngAssetScale(c.ratio), c.scale) << c.ratio;
}

// With an SVG renderer the SVG is drawn, unless the build rendered exactly the asked box at exactly
// the asked whole ratio: that file is the same picture, read instead of rendered.
TEST(AssetFiles, WithSvgChoosesTheSvgUnlessARenderingIsExactlyTheAskedPicture) {
  const std::vector<AssetBox> rendered = {{32, 24}, {40, 30}};
  const struct {
    AssetBox box;
    double ratio;
    const char* path;
  } cases[] = {
      {{40, 30}, 1.0, "icons/flags/de-40x30@1x.png"},
      {{32, 24}, 2.0, "icons/flags/de-32x24@2x.png"},
      {{32, 24}, 3.0, "icons/flags/de-32x24@3x.png"},
      {{40, 30}, 1.5, "icons/flags/de.svg"},  // a fractional ratio
      {{40, 30}, 4.0, "icons/flags/de.svg"},  // beyond the largest rendering
      {{36, 27}, 1.0, "icons/flags/de.svg"},  // a box nothing was rendered for
  };
  for (const auto& c : cases) {
    const AssetFile file = chooseAssetFile("icons/flags/de.svg", c.box, c.ratio, true, rendered);
    EXPECT_EQ(file.path, c.path) << c.box.width << "x" << c.box.height << " @" << c.ratio;
    EXPECT_EQ(file.isSvg, std::string(c.path).ends_with(".svg"));
    EXPECT_EQ(file.box, c.box);
  }
  EXPECT_TRUE(chooseAssetFile("icons/other.svg", {40, 30}, 1.0, true, {}).isSvg);
}

TEST(AssetFiles, WithoutSvgChoosesTheRenderingOfTheBoxOrTheSmallestThatCoversIt) {
  const std::vector<AssetBox> rendered = {{40, 30}, {32, 24}, {64, 48}};
  const struct {
    AssetBox box;
    double ratio;
    const char* path;
  } cases[] = {
      {{32, 24}, 1.0, "icons/flags/de-32x24@1x.png"},  // exact box
      {{40, 30}, 1.5, "icons/flags/de-40x30@2x.png"},  // fractional ratio: next scale up
      {{36, 27}, 3.0, "icons/flags/de-40x30@3x.png"},  // the smallest box that covers it
      {{20, 15}, 1.0, "icons/flags/de-32x24@1x.png"},  // smaller than every rendering
      {{80, 60}, 2.0, "icons/flags/de-64x48@2x.png"},  // larger than every rendering: the largest
  };
  for (const auto& c : cases) {
    const AssetFile file = chooseAssetFile("icons/flags/de.svg", c.box, c.ratio, false, rendered);
    EXPECT_FALSE(file.isSvg);
    EXPECT_EQ(file.path, c.path) << c.box.width << "x" << c.box.height << " @" << c.ratio;
  }
}

TEST(AssetFiles, WithoutSvgOrRenderingFallsBackToTheSvgPath) {
  const AssetFile file = chooseAssetFile("icons/unknown.svg", {16, 16}, 1.0, false, {});
  EXPECT_TRUE(file.isSvg);
  EXPECT_EQ(file.path, "icons/unknown.svg");
}

TEST(AssetFiles, TheBuildRenderedEveryFlagForTheScreensBoxes) {
  const std::vector<AssetBox> expected = {{32, 24}, {40, 30}};
  for (const char* code : {"ae", "de", "us"}) {
    const auto boxes = renderedAssetBoxes(std::string("icons/flags/") + code + ".svg");
    EXPECT_EQ(std::vector<AssetBox>(boxes.begin(), boxes.end()), expected) << code;
  }
  EXPECT_TRUE(renderedAssetBoxes("icons/flags/xx.svg").empty());
}

TEST(AssetFiles, FitKeepsTheAspectRatioAndCentres) {
  const FittedRect wide = fitCentred(64, 32, 44, 28);  // limited by the width
  EXPECT_DOUBLE_EQ(wide.width, 44);
  EXPECT_DOUBLE_EQ(wide.height, 22);
  EXPECT_DOUBLE_EQ(wide.x, 0);
  EXPECT_DOUBLE_EQ(wide.y, 3);
  const FittedRect tall = fitCentred(64, 64, 44, 28);  // limited by the height
  EXPECT_DOUBLE_EQ(tall.width, 28);
  EXPECT_DOUBLE_EQ(tall.x, 8);
  EXPECT_DOUBLE_EQ(tall.y, 0);
}

}  // namespace
}  // namespace quillmere::ui
