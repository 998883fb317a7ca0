// A small rasteriser for the moving lines and dots of the orbit control. The moving shapes come
// in two layers of one colour each: the meridians (behind the orbit) and the arc, satellite and
// ring (in front of it, in the accent colour). Each pixel of a frame therefore lies on the straight
// line between three pictures drawn once: the still picture, the picture with a whole meridian at
// that pixel and the picture with the accent at that pixel, everything in front (disc, texts)
// included. The shapes only add up how far along each line their pixels are, in a coverage plane,
// and the frame is made by mixing the three pictures at the pixels they touched. The plane lists
// the pixels as they are first touched, layer by layer, so that each is mixed once and the next
// frame puts back only those it no longer touches; a layer that did not move is left as it is.
//
// Coverage is the share of each pixel that the shape covers, as the raster paint engine measures
// it: lines of width 1 or less along their major axis (one pixel of ink per row or column), wider
// lines across.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quillmere::ui::design::orbit_raster {

// Per pixel, side by side so that one read brings them all: the three pictures, and the coverage
// of the moving shapes: the meridians' (low 16 bits, 256 for one whole meridian; meridians over
// each other add up) and the accent's alpha (high 16 bits, 256 for opaque). Zero where nothing
// moving is.
struct Texel {
  QRgb still = 0;
  QRgb lined = 0;
  QRgb lit = 0;
  std::uint32_t cover = 0;
};

struct Plane {
  std::vector<Texel> values;
  // The still picture with the meridians last drawn mixed in: what lies behind the shapes in
  // front.
  std::vector<QRgb> base;
  int width = 0;
  int height = 0;
  // Per layer, the pixels (indices into `values`) its shapes being drawn have touched, and those
  // its shapes shown cover.
  struct Pixels {
    std::vector<std::uint32_t> touched;
    std::vector<std::uint32_t> shown;
  };
  Pixels behind;
  Pixels front;
  // Takes the three pictures (RGB32, of one size) and clears the coverage and the lists.
  void reset(const QImage& still, const QImage& lined, const QImage& lit);
  // The same one picture at a time, so that only one of them needs to be held at once: `resize`
  // first, then each picture (RGB32, of that size) once. A picture may be drawn in `base` (as an
  // image over its pixels) as long as the still one is the last drawn there.
  enum class Picture { still, lined, lit };
  void resize(int newWidth, int newHeight);
  void take(Picture which, const QImage& image);
  Texel* row(int y) {
    return values.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
  }
  const Texel* row(int y) const {
    return values.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
  }
};

enum class Layer {
  behind,  // the meridians: `alpha` is the alpha of the meridians' colour
  front,   // the accent shapes: `alpha` scales their coverage
};

// An ellipse in pixel coordinates: centre, half-axes along its own x and y, and turned by
// `rotation` radians (clockwise on screen) around its centre.
struct Ellipse {
  double cx = 0;
  double cy = 0;
  double a = 0;
  double b = 0;
  double rotation = 0;
};

// Part of an outline: from the parametric angle `from` over `sweep` radians (clockwise on screen
// for positive values), with square caps.
struct Arc {
  double from = 0;
  double sweep = 0;
};

// Strokes the outline of `e` (or the arc of it) with a line of `width` into `plane`.
void strokeEllipse(Plane& plane, Layer layer, double alpha, const Ellipse& e, double width,
                   const std::optional<Arc>& arc);

// The pixels that arcs of one outline may cover, worked out once with their coverage by the
// whole outline and sorted by their angle along it: an arc is then only the pixels of its angles,
// cut by its caps, and covers the same as `strokeEllipse` with that arc.
class ArcBand {
 public:
  void build(int width, int height, const Ellipse& e, double lineWidth);
  bool matches(int width, int height, const Ellipse& e, double lineWidth) const;
  void stroke(Plane& plane, Layer layer, double alpha, const Arc& arc) const;

 private:
  struct Pixel {
    double angle = 0;  // parametric, -pi to pi
    double coverage = 0;
    double qx = 0;  // in the ellipse's own frame
    double qy = 0;
    std::uint32_t index = 0;
  };
  std::vector<Pixel> pixels_;
  Ellipse ellipse_;
  double lineWidth_ = -1;
  std::pair<int, int> size_{-1, -1};
};

// Fills a circle of `radius` around (cx, cy).
void fillCircle(Plane& plane, Layer layer, double alpha, double cx, double cy, double radius);

// Brings `frame` (RGB32, of the plane's size, showing the frame before) to the meridians added
// since: puts the still picture back where only the meridians before were, mixes the touched
// pixels from the still picture and the one with a whole meridian by their coverage, keeps the
// result as what lies behind the front, and clears the meridians' coverage. Drawn again only when
// the meridians moved; in between, they stay as they are.
void composeBehind(QImage& frame, Plane& plane);

// The same for the shapes in front, every frame, after the meridians: puts back what lies behind
// them where only the shapes before were, and mixes what lies behind with the accent picture.
void composeFront(QImage& frame, Plane& plane);

}  // namespace quillmere::ui::design::orbit_raster
