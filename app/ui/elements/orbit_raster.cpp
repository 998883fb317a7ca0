#include "ui/elements/orbit_raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillmere::ui::design::orbit_raster {

namespace {

// The largest whole number not above `v`, for pixel coordinates (well inside ±2^20): a conversion
// instead of the library call that x86-64 without SSE 4.1 makes of std::floor.
inline int floorOf(double v) {
  constexpr int kBias = 1 << 20;
  return static_cast<int>(v + kBias) - kBias;
}
inline int ceilOf(double v) {
  return -floorOf(-v);
}

// Adds the coverage of one shape to the plane's pixels, in its layer, and lists each pixel the
// first time anything covers it.
class Accumulator {
 public:
  Accumulator(Plane& plane, Layer layer, double alpha)
      : plane_(plane),
        values_(plane.values.data()),
        front_(layer == Layer::front),
        overlap_(static_cast<std::uint32_t>(std::lround(alpha * 256))),
        scale_(layer == Layer::front ? alpha * 256 : 256) {}
  // The index of the first pixel of row `y`.
  std::uint32_t row(int y) const { return static_cast<std::uint32_t>(y * plane_.width); }
  // A meridian's coverage of 0 to 256, added: two lines of this faint colour over each other
  // are all but the sum of the two.
  void addMeridian(std::uint32_t index, int level) const {
    if (level <= 0) return;
    std::uint32_t& value = values_[index].cover;
    if ((value & 0xFFFFu) == 0) plane_.behind.touched.push_back(index);
    value += static_cast<std::uint32_t>(level);
  }
  int width() const { return plane_.width; }
  int height() const { return plane_.height; }
  void add(std::uint32_t index, double coverage) const {
    addLevel(index, static_cast<int>(coverage * scale_ + 0.5));
  }
  // Adds the coverage of a whole pixel to `count` pixels from `index` on.
  void addWhole(std::uint32_t index, int count) const {
    const int level = static_cast<int>(scale_ + 0.5);
    for (int i = 0; i < count; ++i)
      addLevel(index + static_cast<std::uint32_t>(i), level);
  }

 private:
  void addLevel(std::uint32_t index, int level) const {
    if (level <= 0) return;
    std::uint32_t& value = values_[index].cover;
    if (front_) {
      if ((value >> 16) == 0) plane_.front.touched.push_back(index);
    } else if ((value & 0xFFFFu) == 0) {
      plane_.behind.touched.push_back(index);
    }
    const auto c = static_cast<std::uint32_t>(std::min(level, 256));
    if (front_) {
      // Alphas of one colour laid over each other: a + b (1 - a).
      const std::uint32_t old = value >> 16;
      value = (value & 0xFFFFu) | ((old + c - ((c * old) >> 8)) << 16);
    } else {
      // In whole meridians: c + d - alpha c d.
      const std::uint32_t old = value & 0xFFFFu;
      value = (value & 0xFFFF0000u) |
              std::min<std::uint32_t>(0xFFFF, old + c - ((overlap_ * c * old) >> 16));
    }
  }

  Plane& plane_;
  Texel* values_;
  bool front_;
  std::uint32_t overlap_;
  double scale_;
};

// (a × (256 - t) + b × t) / 256 for the channels of two pixels, t from 0 to 256.
inline QRgb mix(QRgb a, QRgb b, std::uint32_t t) {
  const std::uint32_t keep = 256 - t;
  const std::uint32_t redBlue = (((a & 0xFF00FFu) * keep + (b & 0xFF00FFu) * t) >> 8) & 0xFF00FFu;
  const std::uint32_t alphaGreen =
      (((a >> 8) & 0xFF00FFu) * keep + ((b >> 8) & 0xFF00FFu) * t) & 0xFF00FF00u;
  return alphaGreen | redBlue;
}

// a + (b - a) × t / 256 for t above 256 (meridians over each other), each channel held to 0..255.
QRgb extrapolate(QRgb a, QRgb b, int t) {
  const auto channel = [t](int from, int to) {
    return std::clamp(from + (((to - from) * t) >> 8), 0, 255);
  };
  return qRgb(channel(qRed(a), qRed(b)), channel(qGreen(a), qGreen(b)),
              channel(qBlue(a), qBlue(b)));
}

// The share of the pixel [-0.5, 0.5] that the band [d - half, d + half] covers.
inline double bandCoverage(double d, double half) {
  return std::clamp(std::min(d + half, 0.5) - std::max(d - half, -0.5), 0.0, 1.0);
}

// Row bounds collected while tracing a curve: per row up to two runs of pixel columns, since a
// curve that turns (the top or the bottom of an ellipse) crosses a row twice, with the inside of
// the ellipse between the two crossings.
class RowBounds {
 public:
  RowBounds(int width, int height) : width_(width), height_(height) {}
  void add(double x, double y, double margin) {
    const int top = std::max(0, floorOf(y - margin));
    const int bottom = std::min(height_ - 1, floorOf(y + margin));
    const int left = std::max(0, floorOf(x - margin));
    const int right = std::min(width_ - 1, floorOf(x + margin)) + 1;
    if (left >= right) return;
    for (int row = top; row <= bottom; ++row) {
      if (row < first_ || row > last_) grow(row);
      Runs& runs = rows_[static_cast<std::size_t>(row - first_)];
      // Into the run it meets, else into an empty one, else into the nearer one.
      const auto meets = [&](const Run& r) { return left <= r.second && right >= r.first; };
      Run* into = &runs[0];
      if (!empty(runs[0]) && !meets(runs[0])) {
        if (empty(runs[1]) || meets(runs[1]) ||
            gap(runs[1], left, right) < gap(runs[0], left, right))
          into = &runs[1];
      }
      into->first = std::min(into->first, left);
      into->second = std::max(into->second, right);
    }
  }
  // Calls `f(row, run)` for each run; runs of one row that came to meet are joined, so that no
  // pixel is painted twice.
  template <typename F>
  void forEach(F&& f) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const int row = first_ + static_cast<int>(i);
      Run a = rows_[i][0];
      Run b = rows_[i][1];
      if (empty(b)) {
        if (!empty(a)) f(row, a);
        continue;
      }
      if (a.first > b.first) std::swap(a, b);
      if (a.second >= b.first) {
        f(row, Run{a.first, std::max(a.second, b.second)});
        continue;
      }
      f(row, a);
      f(row, b);
    }
  }

 private:
  using Run = std::pair<int, int>;  // [first, second)
  using Runs = std::array<Run, 2>;
  static bool empty(const Run& r) { return r.first >= r.second; }
  static int gap(const Run& r, int left, int right) {
    return std::max(left - r.second, r.first - right);
  }
  void grow(int row) {
    constexpr Runs kEmpty{Run{1 << 30, -(1 << 30)}, Run{1 << 30, -(1 << 30)}};
    if (rows_.empty()) {
      first_ = last_ = row;
      rows_.push_back(kEmpty);
      return;
    }
    if (row < first_) {
      rows_.insert(rows_.begin(), static_cast<std::size_t>(first_ - row), kEmpty);
      first_ = row;
    } else {
      rows_.resize(rows_.size() + static_cast<std::size_t>(row - last_), kEmpty);
      last_ = row;
    }
  }
  int width_;
  int height_;
  int first_ = 0;
  int last_ = -1;
  std::vector<Runs> rows_;
};

// The coverage of one pixel centre by the stroked outline.
class StrokeCoverage {
 public:
  StrokeCoverage(const Ellipse& e, double width, const std::optional<Arc>& arc)
      : e_(e),
        a_(std::max(e.a, 1e-3)),
        b_(std::max(e.b, 1e-3)),
        inverseA_(1 / a_),
        inverseB_(1 / b_),
        half_(width / 2),
        cosmetic_(width <= 1.0),
        cos_(std::cos(e.rotation)),
        sin_(std::sin(e.rotation)),
        arc_(arc) {
    // The distance below is |r - 1| r / g, and g is at most r / min(a, b): a pixel whose r lies
    // further from 1 than `reach` is further from the outline than the line and its edge pixel
    // reach, and is covered nowhere. A hair wider, so that rounding never drops a covered one.
    const double reach = (half_ + 0.5) / std::min(a_, b_) * (1 + 1e-6) + 1e-9;
    innerSquared_ = reach < 1 ? (1 - reach) * (1 - reach) : -1;
    outerSquared_ = (1 + reach) * (1 + reach);
    if (arc_) {
      const auto end = [&](double phi, double& px, double& py, double& tx, double& ty) {
        px = a_ * std::cos(phi);
        py = b_ * std::sin(phi);
        tx = -a_ * std::sin(phi);
        ty = b_ * std::cos(phi);
        const double n = std::hypot(tx, ty);
        tx /= n;
        ty /= n;
      };
      end(arc_->from, p0x_, p0y_, t0x_, t0y_);
      end(arc_->from + arc_->sweep, p1x_, p1y_, t1x_, t1y_);
      // Backwards, the same points as forwards from the other end: the tangents point the way
      // the angle grows either way.
      if (arc_->sweep < 0) {
        std::swap(p0x_, p1x_);
        std::swap(p0y_, p1y_);
        std::swap(t0x_, t1x_);
        std::swap(t0y_, t1y_);
      }
    }
  }

  double at(double x, double y) const {
    double qx = 0;
    double qy = 0;
    double coverage = band(x, y, qx, qy);
    if (coverage > 0 && arc_) coverage *= caps(qx, qy);
    return coverage;
  }

  // The coverage by the whole closed outline, and the point in the ellipse's own frame.
  double band(double x, double y, double& qx, double& qy) const {
    const double dx = x - e_.cx;
    const double dy = y - e_.cy;
    // Into the ellipse's own frame.
    qx = dx * cos_ + dy * sin_;
    qy = -dx * sin_ + dy * cos_;
    // Products with the inverses: a division each would cost a dozen multiplications' time.
    const double u = qx * inverseA_;
    const double v = qy * inverseB_;
    const double rr = u * u + v * v;
    if (rr <= innerSquared_ || rr >= outerSquared_) return 0;
    const double r = std::sqrt(rr);
    const double gx = u * inverseA_;
    const double gy = v * inverseB_;
    const double g = std::sqrt(gx * gx + gy * gy);
    if (g == 0) return 0;
    // The distance to the outline, to first order in r.
    double d = (r - 1) * r / g;
    if (cosmetic_) {
      // Measured along the major axis of the line, as a one-pixel line is drawn.
      const double nx = (gx * cos_ - gy * sin_) / g;
      const double ny = (gx * sin_ + gy * cos_) / g;
      d /= std::max(std::abs(nx), std::abs(ny));
    }
    return bandCoverage(d, half_);
  }

  // The share of a point of the band (in the ellipse's own frame) that lies between the arc's
  // square caps.
  double caps(double qx, double qy) const {
    const double s0 = (qx - p0x_) * t0x_ + (qy - p0y_) * t0y_;
    const double s1 = (qx - p1x_) * t1x_ + (qy - p1y_) * t1y_;
    return std::clamp(s0 + half_ + 0.5, 0.0, 1.0) * std::clamp(half_ + 0.5 - s1, 0.0, 1.0);
  }

 private:
  Ellipse e_;
  double a_;
  double b_;
  double inverseA_;
  double inverseB_;
  double half_;
  double innerSquared_ = -1;
  double outerSquared_ = 0;
  bool cosmetic_;
  double cos_;
  double sin_;
  std::optional<Arc> arc_;
  double p0x_ = 0, p0y_ = 0, t0x_ = 0, t0y_ = 0;
  double p1x_ = 0, p1y_ = 0, t1x_ = 0, t1y_ = 0;
};

template <typename Coverage>
void paintSpan(const Accumulator& plane, int y, int x0, int x1, const Coverage& coverage) {
  x0 = std::max(0, x0);
  x1 = std::min(plane.width(), x1);
  if (y < 0 || y >= plane.height() || x0 >= x1) return;
  const std::uint32_t line = plane.row(y);
  const double yc = y + 0.5;
  for (int x = x0; x < x1; ++x)
    plane.add(line + static_cast<std::uint32_t>(x), coverage.at(x + 0.5, yc));
}

}  // namespace

// The rows near an outline (or an arc of it), from tracing it about every pixel: each step's box
// reaches further than a step, turning the unit vector of the angle step by step.
static RowBounds traceRows(int width, int height, const Ellipse& e, double margin,
                           const std::optional<Arc>& arc) {
  RowBounds rows(width, height);
  const double from = arc ? std::min(arc->from, arc->from + arc->sweep) : 0.0;
  const double sweep = arc ? std::abs(arc->sweep) : 2 * 3.14159265358979323846;
  const double step = 1.0 / std::max({e.a, e.b, 1.0});
  const int samples = static_cast<int>(std::ceil(sweep / step));
  const double c = std::cos(e.rotation);
  const double s = std::sin(e.rotation);
  const double turnCos = std::cos(sweep / samples);
  const double turnSin = std::sin(sweep / samples);
  double unitCos = std::cos(from);
  double unitSin = std::sin(from);
  for (int i = 0; i <= samples; ++i) {
    const double x = e.a * unitCos;
    const double y = e.b * unitSin;
    rows.add(e.cx + x * c - y * s, e.cy + x * s + y * c, margin);
    const double nextCos = unitCos * turnCos - unitSin * turnSin;
    unitSin = unitSin * turnCos + unitCos * turnSin;
    unitCos = nextCos;
  }
  return rows;
}

// An upright closed outline of width 1, drawn like a one-pixel line: where the outline is steep,
// each row gets the two pixels beside its crossing, shared by the horizontal distance; where it is
// flat, each column gets them, shared by the vertical distance. Each half (left, right) is a line
// of its own, so the two overlap where the ellipse is thinner than a pixel.
static void strokeThinUprightEllipse(const Accumulator& image, const Ellipse& e) {
  const double a = std::max(e.a, 1e-6);
  const double b = std::max(e.b, 1e-6);
  const double diagonal = std::sqrt(a * a + b * b);
  const double steepRows = b * b / diagonal;  // |dy| up to here: steeper than 45 degrees
  const int top = std::max(0, static_cast<int>(std::floor(e.cy - b - 1)));
  const int bottom = std::min(image.height() - 1, static_cast<int>(std::ceil(e.cy + b + 1)));
  const int width = image.width();
  // Centred on a pixel edge (or centre), the lower half mirrors the upper one and the left half
  // the right one: each coverage is worked out once for the two or four pixels that share it.
  const auto integral = [](double v) { return v == std::floor(v); };
  const bool mirrorRows = integral(2 * e.cy);
  const bool mirrorColumns = integral(2 * e.cx);
  const int rowSum = static_cast<int>(std::lround(2 * e.cy)) - 1;     // y + its mirror
  const int columnSum = static_cast<int>(std::lround(2 * e.cx)) - 1;  // x + its mirror
  const int middle = static_cast<int>(std::ceil(e.cx - 0.5));  // first column of the right half

  for (int y = top; y <= bottom; ++y) {
    int rows[2] = {y, -1};
    int count = 1;
    if (mirrorRows) {
      const int mirror = rowSum - y;
      if (mirror < y) break;  // drawn with its mirror already
      if (mirror != y && mirror >= 0 && mirror < image.height()) rows[count++] = mirror;
    }
    const double dy = std::abs(y + 0.5 - e.cy);
    if (dy <= steepRows) {
      const double v = dy / b;
      const double crossing = a * std::sqrt(std::max(0.0, 1 - v * v));
      // The two pixels whose centres lie within one pixel of each crossing, shared by distance.
      const auto pair = [&](int row, double x) {
        const std::uint32_t line = image.row(row);
        const double left = x - 0.5;
        const int first = floorOf(left);
        const int share = static_cast<int>((left - first) * 256 + 0.5);
        const auto at = [line](int column) { return line + static_cast<std::uint32_t>(column); };
        if (first < 0 || first + 1 >= width) {
          if (first >= 0 && first < width) image.addMeridian(at(first), 256 - share);
          if (first + 1 >= 0 && first + 1 < width) image.addMeridian(at(first + 1), share);
          return;
        }
        image.addMeridian(at(first), 256 - share);
        image.addMeridian(at(first + 1), share);
      };
      for (int i = 0; i < count; ++i) {
        pair(rows[i], e.cx - crossing);
        pair(rows[i], e.cx + crossing);
      }
      continue;
    }
    // Flat: the columns whose crossing lies within one pixel of this row's centre.
    const auto reach = [&](double rowOffset) {
      const double u = rowOffset / b;
      return u >= 1 ? 0.0 : u <= 0 ? a : a * std::sqrt(1 - u * u);
    };
    const double outer = reach(dy - 1);
    const double inner = reach(dy + 1);
    const auto coverageAt = [&](int x) {
      const double dx = (x + 0.5 - e.cx) / a;
      return 1 - std::abs(b * std::sqrt(std::max(0.0, 1 - dx * dx)) - dy);
    };
    const int rightFrom = std::max(floorOf(e.cx + inner - 0.5), middle);
    const int rightTo = ceilOf(e.cx + outer + 0.5);
    if (mirrorColumns) {
      const int from = std::max(rightFrom, 0);
      const int to = std::min(rightTo, width);
      for (int x = from; x < to; ++x) {
        const double c = coverageAt(x);
        const int mirror = columnSum - x;
        for (int i = 0; i < count; ++i) {
          const std::uint32_t line = image.row(rows[i]);
          image.add(line + static_cast<std::uint32_t>(x), c);
          if (mirror >= 0 && mirror < width)
            image.add(line + static_cast<std::uint32_t>(mirror), c);
        }
      }
      continue;
    }
    // Pixel centres left of the centre belong to the left half, the others to the right half.
    const auto side = [&](int from, int to) {
      from = std::max(from, 0);
      to = std::min(to, width);
      if (from >= to) return;
      for (int x = from; x < to; ++x) {
        const double c = coverageAt(x);
        for (int i = 0; i < count; ++i)
          image.add(image.row(rows[i]) + static_cast<std::uint32_t>(x), c);
      }
    };
    side(std::max(floorOf(e.cx - outer - 0.5), 0), std::min(ceilOf(e.cx - inner + 0.5), middle));
    side(rightFrom, rightTo);
  }
}

void strokeEllipse(Plane& plane, Layer layer, double alpha, const Ellipse& e, double width,
                   const std::optional<Arc>& arc) {
  const Accumulator rowsOf(plane, layer, alpha);
  if (width <= 1.0 && e.rotation == 0 && !arc) {
    strokeThinUprightEllipse(rowsOf, e);
    return;
  }
  const StrokeCoverage coverage(e, width, arc);
  const double margin = width / 2 + 1;
  if (e.rotation == 0 && !arc) {
    // Upright and closed: the rows follow from the half-axes. A point near the outline lies
    // within `margin` of an outline point whose row is within `margin` of its own.
    const double a = std::max(e.a, 0.0);
    const double b = std::max(e.b, 1e-3);
    const int top = static_cast<int>(std::floor(e.cy - b - margin));
    const int bottom = static_cast<int>(std::ceil(e.cy + b + margin));
    for (int y = top; y <= bottom; ++y) {
      const double dy = std::abs(y + 0.5 - e.cy);
      if (dy > b + margin) continue;
      const double nearRow = std::max(0.0, dy - margin) / b;
      const double outer = a * std::sqrt(std::max(0.0, 1 - nearRow * nearRow)) + margin;
      const double farRow = (dy + margin) / b;
      const double inner = farRow < 1 ? a * std::sqrt(1 - farRow * farRow) - margin : -1;
      const int rightFrom = floorOf(e.cx + inner);
      const int rightTo = ceilOf(e.cx + outer);
      const int leftFrom = floorOf(e.cx - outer);
      const int leftTo = ceilOf(e.cx - inner);
      if (inner <= 0 || leftTo >= rightFrom) {
        paintSpan(rowsOf, y, leftFrom, rightTo, coverage);
      } else {
        paintSpan(rowsOf, y, leftFrom, leftTo, coverage);
        paintSpan(rowsOf, y, rightFrom, rightTo, coverage);
      }
    }
    return;
  }
  // Otherwise the rows come from tracing the outline.
  traceRows(plane.width, plane.height, e, margin, arc)
      .forEach([&](int y, std::pair<int, int> span) {
        paintSpan(rowsOf, y, span.first, span.second, coverage);
      });
}

void ArcBand::build(int width, int height, const Ellipse& e, double lineWidth) {
  ellipse_ = e;
  lineWidth_ = lineWidth;
  size_ = {width, height};
  pixels_.clear();
  const StrokeCoverage coverage(e, lineWidth, std::nullopt);
  // A pixel further out than the arcs' own tracing reaches, so that none of theirs is missing.
  traceRows(width, height, e, lineWidth / 2 + 2, std::nullopt)
      .forEach([&](int y, std::pair<int, int> span) {
        for (int x = span.first; x < span.second; ++x) {
          Pixel p;
          p.coverage = coverage.band(x + 0.5, y + 0.5, p.qx, p.qy);
          if (p.coverage <= 0) continue;
          p.angle = std::atan2(p.qy / std::max(e.b, 1e-3), p.qx / std::max(e.a, 1e-3));
          p.index = static_cast<std::uint32_t>(y * width + x);
          pixels_.push_back(p);
        }
      });
  std::sort(pixels_.begin(), pixels_.end(),
            [](const Pixel& l, const Pixel& r) { return l.angle < r.angle; });
}

bool ArcBand::matches(int width, int height, const Ellipse& e, double lineWidth) const {
  return size_ == std::pair{width, height} && lineWidth == lineWidth_ && e.cx == ellipse_.cx &&
         e.cy == ellipse_.cy && e.a == ellipse_.a && e.b == ellipse_.b &&
         e.rotation == ellipse_.rotation;
}

void ArcBand::stroke(Plane& plane, Layer layer, double alpha, const Arc& arc) const {
  const StrokeCoverage coverage(ellipse_, lineWidth_, arc);
  const Accumulator rowsOf(plane, layer, alpha);
  // A pixel the caps leave anything of lies within the line's reach of the arc along it; its
  // angle differs from that of its nearest point of the outline by at most its distance over the
  // shorter half-axis (a fifth more for the ellipse's flattening, and room for rounding).
  const double reach = lineWidth_ / 2 + 0.5;
  constexpr double kTwoPi = 2 * 3.14159265358979323846;
  const double spread = (2 * reach + 2) * 1.2 / std::max(std::min(ellipse_.a, ellipse_.b), 1e-3);
  const double low = std::min(arc.from, arc.from + arc.sweep) - spread;
  const double length = std::abs(arc.sweep) + 2 * spread;
  const auto run = [&](double from, double to) {
    const auto first = std::lower_bound(pixels_.begin(), pixels_.end(), from,
                                        [](const Pixel& p, double v) { return p.angle < v; });
    for (auto it = first; it != pixels_.end() && it->angle <= to; ++it)
      rowsOf.add(it->index, it->coverage * coverage.caps(it->qx, it->qy));
  };
  if (length >= kTwoPi) {
    run(-kTwoPi, kTwoPi);
    return;
  }
  // Into [-pi, pi), and the part past pi from -pi on.
  const double from = low - kTwoPi * std::floor((low + kTwoPi / 2) / kTwoPi);
  const double to = from + length;
  run(from, std::min(to, kTwoPi / 2));
  if (to > kTwoPi / 2) run(-kTwoPi / 2, to - kTwoPi);
}

void fillCircle(Plane& plane, Layer layer, double alpha, double cx, double cy, double radius) {
  struct Disc {
    double cx, cy, radius;
    double at(double x, double y) const {
      const double dx = x - cx;
      const double dy = y - cy;
      return std::clamp(radius + 0.5 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
    }
  } disc{cx, cy, radius};
  const Accumulator rowsOf(plane, layer, alpha);
  const double reach = radius + 1;
  const int top = static_cast<int>(std::floor(cy - reach));
  const int bottom = static_cast<int>(std::ceil(cy + reach));
  // Pixel centres within radius - 0.5 of the centre are covered whole.
  const double whole = radius - 0.5;
  for (int y = std::max(top, 0); y <= std::min(bottom, rowsOf.height() - 1); ++y) {
    const double dy = y + 0.5 - cy;
    const double half = std::sqrt(std::max(0.0, reach * reach - dy * dy));
    const int from = std::max(0, floorOf(cx - half - 0.5));
    const int to = std::min(rowsOf.width(), ceilOf(cx + half + 0.5));
    if (from >= to) continue;
    int innerFrom = to;
    int innerTo = to;
    if (whole > 0 && std::abs(dy) < whole) {
      const double inner = std::sqrt(whole * whole - dy * dy);
      innerFrom = std::clamp(ceilOf(cx - inner - 0.5), from, to);
      innerTo = std::clamp(floorOf(cx + inner - 0.5) + 1, innerFrom, to);
    }
    const std::uint32_t line = rowsOf.row(y);
    const double yc = y + 0.5;
    for (int x = from; x < innerFrom; ++x)
      rowsOf.add(line + static_cast<std::uint32_t>(x), disc.at(x + 0.5, yc));
    rowsOf.addWhole(line + static_cast<std::uint32_t>(innerFrom), innerTo - innerFrom);
    for (int x = innerTo; x < to; ++x)
      rowsOf.add(line + static_cast<std::uint32_t>(x), disc.at(x + 0.5, yc));
  }
}

void Plane::reset(const QImage& still, const QImage& lined, const QImage& lit) {
  resize(still.width(), still.height());
  take(Picture::still, still);
  take(Picture::lined, lined);
  take(Picture::lit, lit);
}

void Plane::resize(int newWidth, int newHeight) {
  width = newWidth;
  height = newHeight;
  values.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  base.resize(values.size());
  for (Texel& t : values)
    t.cover = 0;
  behind = {};
  front = {};
}

void Plane::take(Picture which, const QImage& image) {
  QRgb Texel::*const field = which == Picture::still   ? &Texel::still
                             : which == Picture::lined ? &Texel::lined
                                                       : &Texel::lit;
  for (int y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    Texel* out = row(y);
    for (int x = 0; x < width; ++x)
      out[x].*field = in[x];
    QRgb* kept = base.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    // The still picture may have been drawn in `base` itself.
    if (which == Picture::still && kept != in)
      std::memcpy(kept, in, static_cast<std::size_t>(width) * sizeof(QRgb));
  }
}

namespace {

#if defined(__SSE2__)
// mix() of the still and the meridian picture, the four channels at once in 16-bit lanes.
inline QRgb mixMeridian(const Texel& t, std::uint32_t meridians) {
  const __m128i pictures =
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&t)), _mm_setzero_si128());
  const __m128i m = _mm_set1_epi16(static_cast<short>(meridians));
  const __m128i sum =
      _mm_mullo_epi16(pictures, _mm_unpacklo_epi64(_mm_sub_epi16(_mm_set1_epi16(256), m), m));
  const __m128i mixed = _mm_srli_epi16(_mm_add_epi16(sum, _mm_srli_si128(sum, 8)), 8);
  return static_cast<QRgb>(_mm_cvtsi128_si32(_mm_packus_epi16(mixed, mixed)));
}
#else
inline QRgb mixMeridian(const Texel& t, std::uint32_t meridians) {
  return mix(t.still, t.lined, meridians);
}
#endif

}  // namespace

void composeBehind(QImage& frame, Plane& plane) {
  // 32-bit rows: the plane's index is the frame's too.
  auto* out = reinterpret_cast<QRgb*>(frame.bits());
  Texel* texels = plane.values.data();
  QRgb* base = plane.base.data();
  // Pixels the meridians drawn before covered and these do not: the still picture again.
  for (const std::uint32_t i : plane.behind.shown)
    if ((texels[i].cover & 0xFFFFu) == 0) out[i] = base[i] = texels[i].still;
  for (const std::uint32_t i : plane.behind.touched) {
    Texel& t = texels[i];
    const std::uint32_t meridians = t.cover & 0xFFFFu;
    // Not over each other (most of them), or over each other.
    const QRgb pixel = meridians <= 256
                           ? mixMeridian(t, meridians)
                           : extrapolate(t.still, t.lined, static_cast<int>(meridians));
    out[i] = base[i] = pixel | 0xFF000000u;
    t.cover &= 0xFFFF0000u;
  }
  std::swap(plane.behind.shown, plane.behind.touched);
  plane.behind.touched.clear();
}

void composeFront(QImage& frame, Plane& plane) {
  auto* out = reinterpret_cast<QRgb*>(frame.bits());
  Texel* texels = plane.values.data();
  const QRgb* base = plane.base.data();
  // Pixels the shapes in front covered in the frame before and not in this one: what lies behind.
  for (const std::uint32_t i : plane.front.shown)
    if ((texels[i].cover >> 16) == 0) out[i] = base[i];
  for (const std::uint32_t i : plane.front.touched) {
    Texel& t = texels[i];
    const std::uint32_t accent = std::min<std::uint32_t>(t.cover >> 16, 256);
    out[i] = mix(base[i], t.lit, accent) | 0xFF000000u;
    t.cover &= 0xFFFFu;
  }
  std::swap(plane.front.shown, plane.front.touched);
  plane.front.touched.clear();
}

}  // namespace quillmere::ui::design::orbit_raster
