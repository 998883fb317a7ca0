#include "ui/asset_loading/asset_files.h"

#include <algorithm>
#include <cmath>

namespace quillmere::ui {

std::string pngAssetPath(std::string_view svgPath, AssetBox box, int scale) {
  std::string_view stem = svgPath;
  if (stem.ends_with(".svg")) stem.remove_suffix(4);
  return std::string(stem) + "-" + std::to_string(box.width) + "x" + std::to_string(box.height) +
         "@" + std::to_string(scale) + "x.png";
}

int pngAssetScale(double devicePixelRatio) {
  // A ratio a hair above a whole number (1.0000001 from a rounded screen scale) stays at it.
  constexpr double kSlack = 1e-6;
  if (!(devicePixelRatio > 1 + kSlack)) return 1;  // also NaN and ratios below 1
  if (devicePixelRatio > kMaxPngAssetScale) return kMaxPngAssetScale;
  return static_cast<int>(std::ceil(devicePixelRatio - kSlack));
}

AssetFile chooseAssetFile(std::string_view svgPath, AssetBox box, double devicePixelRatio,
                          bool svgRenderer, std::span<const AssetBox> renderedBoxes) {
  if (svgRenderer) {
    // The rendering made for exactly this box at exactly this whole scale is the picture the SVG
    // gives (the same renderer made it), read instead of rendered: a flag with a coat of arms
    // takes milliseconds to render.
    const int scale = pngAssetScale(devicePixelRatio);
    const bool exact =
        std::find(renderedBoxes.begin(), renderedBoxes.end(), box) != renderedBoxes.end();
    if (exact && devicePixelRatio == scale) {
      return AssetFile{pngAssetPath(svgPath, box, scale), false, box, scale};
    }
    return AssetFile{std::string(svgPath), true, box, 1};
  }
  if (renderedBoxes.empty()) return AssetFile{std::string(svgPath), true, box, 1};
  const auto covers = [&](const AssetBox& b) {
    return b.width >= box.width && b.height >= box.height;
  };
  const auto area = [](const AssetBox& b) { return static_cast<long long>(b.width) * b.height; };
  const AssetBox* chosen = nullptr;
  for (const AssetBox& candidate : renderedBoxes) {
    if (candidate == box) {
      chosen = &candidate;
      break;
    }
    if (covers(candidate) && (chosen == nullptr || area(candidate) < area(*chosen))) {
      chosen = &candidate;
    }
  }
  if (chosen == nullptr) {
    chosen =
        &*std::max_element(renderedBoxes.begin(), renderedBoxes.end(),
                           [&](const AssetBox& a, const AssetBox& b) { return area(a) < area(b); });
  }
  const int scale = pngAssetScale(devicePixelRatio);
  return AssetFile{pngAssetPath(svgPath, *chosen, scale), false, *chosen, scale};
}

FittedRect fitCentred(double pictureWidth, double pictureHeight, double boxWidth,
                      double boxHeight) {
  if (!(pictureWidth > 0) || !(pictureHeight > 0)) return FittedRect{0, 0, boxWidth, boxHeight};
  const double factor = std::min(boxWidth / pictureWidth, boxHeight / pictureHeight);
  const double width = pictureWidth * factor;
  const double height = pictureHeight * factor;
  return FittedRect{(boxWidth - width) / 2, (boxHeight - height) / 2, width, height};
}

}  // namespace quillmere::ui
