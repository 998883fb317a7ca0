/*
 * Works out the window's placement by plain arithmetic, with no call to the windowing system.
 */
#include "shell/window_geometry.h"

#include <algorithm>

namespace quillmere::shell {

WindowGeometry guestWindowGeometry(const RectF& area) {
  const double w = std::min(area.width, kPreferredWindowWidth);
  const double h = std::min(area.height, kPreferredWindowHeight);
  // An area of 1920 by 1040 at the origin gives position (410, 120). One of 900 by 600 gives that
  // size, also as the minimum.
  return {{w, h},
          {std::min(w, kMinimumWindowWidth), std::min(h, kMinimumWindowHeight)},
          {area.left + (area.width - w) / 2, area.top + (area.height - h) / 2}};
}

RectF usableArea(const ScreenReport& screen) {
  const PointF origin = screen.hasVisiblePosition ? screen.visiblePosition : PointF{};
  const SizeF size = screen.hasVisibleSize ? screen.visibleSize : screen.fullSize;
  return {origin.x, origin.y, size.width, size.height};
}

}  // namespace quillmere::shell
