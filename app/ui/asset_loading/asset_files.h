// Which file an asset is drawn from. Builds whose Qt renders SVG draw the SVG itself, except where
// a rendering of exactly the asked size exists; the others (the Windows build: its Qt has no SVG
// module) draw a PNG rendering of it, made on the build machine for each box the screens draw it
// in, at 1, 2 and 3 times the box's size.
//
// Plain C++: the choice is the same on every platform and is tested without a display.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quillmere::ui {

// A box in logical pixels.
struct AssetBox {
  int width = 0;
  int height = 0;
  bool operator==(const AssetBox&) const = default;
};

inline constexpr int kMaxPngAssetScale = 3;

// The PNG rendering of an SVG asset for a box and a scale, relative to the asset folder:
// "icons/flags/de.svg", {40, 30}, 2 gives "icons/flags/de-40x30@2x.png".
std::string pngAssetPath(std::string_view svgPath, AssetBox box, int scale);

// The rendering scale for a device pixel ratio: the smallest of 1, 2 and 3 that is at least the
// ratio (3 above that), so that a rendering is scaled down rather than up.
int pngAssetScale(double devicePixelRatio);

struct AssetFile {
  std::string path;  // relative to the asset folder
  bool isSvg = false;
  AssetBox box;   // the box the file was rendered for; the asked box for an SVG
  int scale = 1;  // device pixels per logical pixel of the file; 1 for an SVG
};

// The file to draw `svgPath` from, into `box`, at `devicePixelRatio`. With an SVG renderer that is
// the SVG, or the PNG rendered for exactly that box at exactly that whole ratio (the same
// picture, read instead of rendered). Without one it is the PNG rendered for `box`, else for the
// smallest rendered box that covers `box`, else for the largest; with no rendering at all it is the
// SVG, which then does not load (and the caller draws its placeholder).
AssetFile chooseAssetFile(std::string_view svgPath, AssetBox box, double devicePixelRatio,
                          bool svgRenderer, std::span<const AssetBox> renderedBoxes);

// The boxes the build rendered `svgPath` for (empty for an asset it did not render).
std::span<const AssetBox> renderedAssetBoxes(std::string_view svgPath);

// Where a picture of the given size lands when fitted into a box: scaled to fit inside it with
// its aspect ratio kept, and centred. The renderings and the SVG drawing use the same rule.
struct FittedRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};
FittedRect fitCentred(double pictureWidth, double pictureHeight, double boxWidth, double boxHeight);

}  // namespace quillmere::ui
