// The main window's size, minimum size and position on the primary display's usable area.
#pragma once

namespace quillmere::shell {

// Logical pixels, real numbers: nothing is rounded.
struct RectF {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  bool operator==(const RectF&) const = default;
};

struct SizeF {
  double width = 0;
  double height = 0;
  bool operator==(const SizeF&) const = default;
};

struct PointF {
  double x = 0;
  double y = 0;
  bool operator==(const PointF&) const = default;
};

struct WindowGeometry {
  SizeF size;
  SizeF minimumSize;
  PointF position;
  bool operator==(const WindowGeometry&) const = default;
};

inline constexpr double kPreferredWindowWidth = 1100;
inline constexpr double kPreferredWindowHeight = 800;
inline constexpr double kMinimumWindowWidth = 1000;
inline constexpr double kMinimumWindowHeight = 640;

// At most 1100 by 800 and at least 1000 by 640 (never more than the area), centred in `area`.
WindowGeometry guestWindowGeometry(const RectF& area);

// The usable area from what the screen reports: the work area's position, or the origin when it
// reports none, with the work area's size, or the full size when it reports none.
struct ScreenReport {
  bool hasVisiblePosition = false;
  PointF visiblePosition;
  bool hasVisibleSize = false;
  SizeF visibleSize;
  SizeF fullSize;
};
RectF usableArea(const ScreenReport& screen);

}  // namespace quillmere::shell
