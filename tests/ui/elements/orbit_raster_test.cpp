// The orbit's rasteriser: an arc cut from the band found once covers exactly what the arc stroked
// on its own covers, whatever its angles (across the turn of the angle, backwards, whole turns),
// and an arc drawn backwards covers what the same arc drawn forwards does.
#include "ui/elements/orbit_raster.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <optional>
#include <vector>

namespace quillmere::ui::design::orbit_raster {
namespace {

QImage filled(QRgb colour) {
  QImage picture(360, 320, QImage::Format_RGB32);
  picture.fill(colour);
  return picture;
}

Plane blankPlane(double scale) {
  QImage picture(static_cast<int>(360 * scale), static_cast<int>(320 * scale),
                 QImage::Format_RGB32);
  picture.fill(Qt::black);
  Plane plane;
  plane.reset(picture, picture, picture);
  return plane;
}

std::vector<std::uint32_t> coverage(const Plane& plane) {
  std::vector<std::uint32_t> out;
  out.reserve(plane.values.size());
  for (const Texel& t : plane.values)
    out.push_back(t.cover);
  return out;
}

TEST(OrbitRaster, ArcCutFromTheBandCoversWhatTheArcStrokedAloneCovers) {
  constexpr double kPi = std::numbers::pi;
  struct Row {
    double scale;  // device pixels per pixel
    double from;
    double sweep;
  };
  for (const Row& row : {Row{1, 0, 1.1}, Row{1, -0.7, 1.1}, Row{1, 2.9, 1.1},  // across pi
                         Row{1, -kPi - 0.2, 0.4}, Row{1, 1.3, -0.4},           // backwards
                         Row{2, 0.4, 1.1}, Row{1.5, 3.0, 0.4}, Row{1, 0.5, 2 * kPi}}) {
    SCOPED_TRACE(testing::Message() << row.scale << " " << row.from << " " << row.sweep);
    const double s = row.scale;
    const Ellipse orbit{180 * s, 160 * s, 164.16 * s, 118.08 * s, -0.38};
    const Arc arc{row.from, row.sweep};
    Plane alone = blankPlane(s);
    strokeEllipse(alone, Layer::front, 1.0, orbit, 2.5 * s, arc);
    ArcBand band;
    Plane cut = blankPlane(s);
    band.build(cut.width, cut.height, orbit, 2.5 * s);
    ASSERT_TRUE(band.matches(cut.width, cut.height, orbit, 2.5 * s));
    band.stroke(cut, Layer::front, 1.0, arc);
    EXPECT_EQ(coverage(cut), coverage(alone));
    EXPECT_FALSE(alone.front.touched.empty());
    EXPECT_EQ(cut.front.touched.size(), alone.front.touched.size());
    Plane forwards = blankPlane(s);
    strokeEllipse(forwards, Layer::front, 1.0, orbit, 2.5 * s,
                  Arc{std::min(row.from, row.from + row.sweep), std::abs(row.sweep)});
    EXPECT_EQ(coverage(forwards), coverage(alone));
  }
}

// The meridians stay as they were drawn while only the shapes in front move: where the satellite
// was, the frame shows the meridians again, not the still picture.
TEST(OrbitRaster, ShapesInFrontMoveOverMeridiansLeftAsTheyAre) {
  const QImage still = filled(qRgb(10, 14, 22));
  const QImage lined = filled(qRgb(238, 242, 250));
  const QImage lit = filled(qRgb(45, 212, 191));
  const Ellipse meridian{180, 160, 60, 144, 0};
  const auto drawn = [&](std::initializer_list<double> satellites) {
    Plane plane;
    plane.reset(still, lined, lit);
    QImage frame = still.copy();
    strokeEllipse(plane, Layer::behind, 0.12, meridian, 1, std::nullopt);
    composeBehind(frame, plane);
    for (const double y : satellites) {
      fillCircle(plane, Layer::front, 0.18, 120, y, 10);
      fillCircle(plane, Layer::front, 1.0, 120, y, 4);
      composeFront(frame, plane);
    }
    return frame;
  };
  // Over the meridian's left edge and off it again, against the satellite drawn there at once.
  EXPECT_EQ(drawn({160, 150, 100}), drawn({100}));
  EXPECT_NE(drawn({160}), drawn({100}));
}

}  // namespace
}  // namespace quillmere::ui::design::orbit_raster
