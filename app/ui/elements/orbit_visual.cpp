#include "ui/elements/orbit_visual.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>

#include "ui/elements/v2_accessibility.h"
#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui::design {

namespace {

constexpr double kPi = std::numbers::pi;

QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

QImage blankImage(QSize size, qreal dpr) {
  QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  return image;
}

int sixteenths(double radians) {
  return static_cast<int>(std::lround(-radians * 180 / kPi * 16));
}

// Whether `w` paints every pixel of its rectangle, so that nothing behind it shows through.
bool paintsAllOfItself(const QWidget* w) {
  if (w->testAttribute(Qt::WA_OpaquePaintEvent)) return true;
  if (w->autoFillBackground() && w->palette().brush(w->backgroundRole()).isOpaque()) return true;
  return w->isWindow() && !w->testAttribute(Qt::WA_TranslucentBackground);
}

}  // namespace

OrbitVisual::OrbitVisual(QWidget* parent, const OrbitClock& clock, OrbitButton& button,
                         OrbitLabel& headline, OrbitLabel& caption)
    : QWidget(parent), clock_(clock), button_(button), headline_(headline), caption_(caption) {
  setObjectName("orbital-visual");
  hideFromAssistiveTechnologies(this);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void OrbitVisual::setScene(OrbitMode mode, bool reduceMotion) {
  if (mode == mode_ && reduceMotion == reduceMotion_) return;
  mode_ = mode;
  reduceMotion_ = reduceMotion;
  stillDirty_ = true;
}

QColor OrbitVisual::accent() const {
  return toQColor(style().mode(static_cast<int>(mode_)).accent);
}

OrbitFrame OrbitVisual::currentFrame() const {
  return orbitFrame(mode_, clock_.value(), reduceMotion_, width(), height());
}

void OrbitVisual::paintEvent(QPaintEvent* event) {
  ++paintCount_;
  QPainter p(this);
  if (!mixesFrames()) {
    paintDirect(p);
    return;
  }
  composeFrame();
  const QRect area = event->rect();
  const qreal dpr = devicePixelRatioF();
  const QRect pixels = QRectF(QPointF(area.topLeft()) * dpr, QSizeF(area.size()) * dpr)
                           .toAlignedRect()
                           .intersected(frame_.rect());
  p.drawImage(area.topLeft(), frame_, pixels);
}

bool OrbitVisual::refreshBackdrop(bool force) {
  if (!isVisible()) {
    backdropStale_ = backdropStale_ || force;
    return false;
  }
  QWidget* control = parentWidget();
  // The widgets under the control, up to the first one that paints all of its rectangle.
  underneath_.clear();
  QWidget* root = nullptr;
  for (QWidget* w = control->parentWidget(); w != nullptr; w = w->parentWidget()) {
    underneath_.push_back(w);
    if (paintsAllOfItself(w)) {
      root = w;
      break;
    }
  }
  const V2Theme& page = theme();
  const BackdropKey key{root,
                        root != nullptr ? mapTo(root, QPoint(0, 0)) : QPoint(),
                        root != nullptr ? root->size() : QSize(),
                        devicePixelRatioF(),
                        page.pageBackground.argb,
                        page.isDark,
                        globeKey()};
  if (!force && !backdropStale_ && key == backdropKey_) return true;
  backdropKey_ = key;
  backdropStale_ = false;
  grabBackdrop();
  setAttribute(Qt::WA_OpaquePaintEvent, !backdrop_.isNull());
  stillDirty_ = true;
  update();
  return true;
}

QImage OrbitVisual::grabUnderneath() const {
  QWidget* root = backdropKey_.root;
  if (root == nullptr) return {};
  // Each of them paints its part of the control's rectangle, without its children, from the
  // bottom up: what the window shows where the control is, without the control.
  const qreal dpr = backdropKey_.dpr;
  QImage image(size() * dpr, QImage::Format_RGB32);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::black);
  QPainter p(&image);
  for (auto it = underneath_.rbegin(); it != underneath_.rend(); ++it) {
    QWidget* w = *it;
    w->render(&p, QPoint(0, 0), QRegion(QRect(mapTo(w, QPoint(0, 0)), size())),
              w == root ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
  }
  return image;
}

void OrbitVisual::grabBackdrop() {
  // The picture before is let go before the new one is drawn, not after.
  backdrop_ = QImage();
  QImage image = grabUnderneath();
  if (!image.isNull()) {
    // The globe's layer over it, as every frame would draw it there.
    const QImage globe = globeLayer(currentFrame());
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(0, 0, globe);
    globe_ = QImage();
  }
  backdrop_ = std::move(image);
  backdropKey_.globe = globeKey();
}

void OrbitVisual::ensureBackdropGlobe() {
  // The line's colour or width, the size or the pixel ratio changed while nothing asked for the
  // backdrop again. Not shown, it is grabbed again once the control is.
  if (backdrop_.isNull() || backdropKey_.globe == globeKey()) return;
  if (!refreshBackdrop(true)) {
    backdrop_ = QImage();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
  }
}

OrbitVisual::LayerKey OrbitVisual::globeKey() const {
  const V2OrbitStyle& s = style();
  return {size(), devicePixelRatioF(), withAlpha(toQColor(s.line), s.lineAlpha).rgba(),
          s.lineWidth};
}

QImage OrbitVisual::globeLayer(const OrbitFrame& f) const {
  const V2OrbitStyle& s = style();
  QImage layer = blankImage(size(), devicePixelRatioF());
  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(withAlpha(toQColor(s.line), s.lineAlpha), s.lineWidth));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(f.centre.x, f.centre.y), f.radius, f.radius);
  for (const OrbitEllipse& e : f.parallels)
    p.drawEllipse(QPointF(e.centre.x, e.centre.y), e.width / 2, e.height / 2);
  return layer;
}

void OrbitVisual::updateGlobe(const OrbitFrame& f) {
  const LayerKey key = globeKey();
  if (!globe_.isNull() && key == globeKey_) return;
  globeKey_ = key;
  globe_ = QImage();
  globe_ = globeLayer(f);
}

void OrbitVisual::updateOrbitLine(const OrbitFrame& f, const QColor& accent) {
  const V2OrbitStyle& s = style();
  const QColor orbit = withAlpha(accent, s.orbitAlpha);
  const LayerKey key{size(), devicePixelRatioF(), orbit.rgba(), s.orbitWidth};
  if (!orbitLine_.isNull() && key == orbitLineKey_) return;
  orbitLineKey_ = key;
  orbitLine_ = QImage();
  orbitLine_ = blankImage(size(), key.dpr);
  QPainter p(&orbitLine_);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(f.centre.x, f.centre.y);
  p.rotate(f.tilt * 180 / kPi);
  p.setPen(QPen(orbit, s.orbitWidth));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(-f.orbit.width / 2, -f.orbit.height / 2, f.orbit.width, f.orbit.height));
}

void OrbitVisual::paintMoving(QPainter& p, const OrbitFrame& f, const QColor& accent) const {
  const V2OrbitStyle& s = style();
  const QPointF c(f.centre.x, f.centre.y);
  QPen pen(accent, s.arcWidth);
  p.save();
  p.translate(c);
  p.rotate(f.tilt * 180 / kPi);
  const QRectF orbitRect(-f.orbit.width / 2, -f.orbit.height / 2, f.orbit.width, f.orbit.height);
  if (f.arcSweep) {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Qt counts angles counter-clockwise in sixteenths of a degree.
    p.drawArc(orbitRect, sixteenths(f.satelliteAngle), sixteenths(*f.arcSweep));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(accent, s.haloAlpha));
  const QPointF satellite(f.satellite.x, f.satellite.y);
  p.drawEllipse(satellite, f.satelliteHalo, f.satelliteHalo);
  p.setBrush(accent);
  p.drawEllipse(satellite, f.satelliteDot, f.satelliteDot);
  p.restore();
  if (f.ringRadius) {
    pen.setWidthF(s.ringWidth);
    pen.setColor(withAlpha(accent, f.ringAlpha));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, *f.ringRadius, *f.ringRadius);
  }
}

void OrbitVisual::paintFront(QPainter& p) {
  // The disc with its glow and the button's content in front of the globe, then the texts.
  button_.paintCover(p);
  headline_.paintText(p);
  caption_.paintText(p);
}

void OrbitVisual::paintDirect(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  const OrbitFrame f = currentFrame();
  const QColor colour = accent();
  // The outline and parallels (on the backdrop, when there is one), the meridians in the same
  // pen, then the orbit over them.
  ensureBackdropGlobe();
  if (!backdrop_.isNull()) {
    p.drawImage(0, 0, backdrop_);
  } else {
    updateGlobe(f);
    p.drawImage(0, 0, globe_);
  }
  updateOrbitLine(f, colour);
  const V2OrbitStyle& s = style();
  p.setPen(QPen(withAlpha(toQColor(s.line), s.lineAlpha), s.lineWidth));
  p.setBrush(Qt::NoBrush);
  for (const OrbitEllipse& e : f.meridians)
    p.drawEllipse(QPointF(e.centre.x, e.centre.y), e.width / 2, e.height / 2);
  p.drawImage(0, 0, orbitLine_);
  paintMoving(p, f, colour);
  paintFront(p);
}

QImage OrbitVisual::referenceFrame() {
  QImage image = blankImage(size(), devicePixelRatioF());
  QPainter p(&image);
  paintDirect(p);
  return image;
}

bool OrbitVisual::mixesFrames() const {
  // Cross-fades change every layer on every frame: they are drawn step by step, as is everything
  // while nothing is known of what lies under the control.
  return !backdrop_.isNull() && !button_.fading() &&
         backdrop_.size() == size() * devicePixelRatioF();
}

void OrbitVisual::showFrame() {
  if (!mixesFrames()) {
    update();
    return;
  }
  const QRect moved = composeFrame();
  const qreal dpr = devicePixelRatioF();
  if (!moved.isEmpty())
    update(QRectF(QPointF(moved.topLeft()) / dpr, QSizeF(moved.size()) / dpr).toAlignedRect());
}

void OrbitVisual::rebuildStill(const OrbitFrame& f, const QColor& accent) {
  const qreal dpr = devicePixelRatioF();
  // Every pixel of the frame is drawn again: the one before is let go before the new pictures
  // are drawn, not after.
  frame_ = QImage();
  ensureBackdropGlobe();
  updateOrbitLine(f, accent);
  QImage cover = blankImage(size(), dpr);
  {
    QPainter p(&cover);
    p.setRenderHint(QPainter::Antialiasing);
    button_.paintCover(p);
  }
  composedMarks_ = button_.marks();
  // Under the disc and the texts: `under` as it is, and what lies behind the orbit line, drawn
  // over a copy of `behind` in `image` (RGB32, of its size).
  const auto paintPicture = [&](QImage& image, const QImage& behind,
                                const std::function<void(QPainter&)>& under) {
    for (int y = 0; y < image.height(); ++y)
      std::memcpy(image.scanLine(y), behind.constScanLine(y),
                  static_cast<std::size_t>(image.bytesPerLine()));
    QPainter p(&image);
    under(p);
    p.drawImage(0, 0, cover);
    // The texts on an opaque picture, drawn as they are drawn on the window.
    headline_.paintText(p);
    caption_.paintText(p);
  };
  const auto picture = [&](const QImage& behind, const std::function<void(QPainter&)>& under) {
    QImage image(behind.size(), QImage::Format_RGB32);
    image.setDevicePixelRatio(behind.devicePixelRatio());
    paintPicture(image, behind, under);
    return image;
  };
  const V2OrbitStyle& s = style();
  const QColor line = withAlpha(toQColor(s.line), s.lineAlpha);
  const QRectF all(QPointF(0, 0), QSizeF(size()));
  // The plane keeps the three pictures, pixel by pixel, each taken as soon as it is drawn. The
  // one with a whole meridian and then the still one are drawn in the plane's own copy of the
  // still picture (which the still one leaves there), so that no picture is held beside them;
  // the frame starts as a copy of it. The backdrop has the globe on it already.
  plane_.resize(backdrop_.width(), backdrop_.height());
  QImage inPlane(reinterpret_cast<uchar*>(plane_.base.data()), plane_.width, plane_.height,
                 static_cast<qsizetype>(plane_.width) * 4, QImage::Format_RGB32);
  inPlane.setDevicePixelRatio(backdrop_.devicePixelRatio());
  paintPicture(inPlane, backdrop_, [&](QPainter& p) {
    p.fillRect(all, line);
    p.drawImage(0, 0, orbitLine_);
  });
  plane_.take(orbit_raster::Plane::Picture::lined, inPlane);
  paintPicture(inPlane, backdrop_, [&](QPainter& p) { p.drawImage(0, 0, orbitLine_); });
  plane_.take(orbit_raster::Plane::Picture::still, inPlane);
  // The mixed frames need the orbit line no more (it is in the still picture): drawn again when
  // the next change or a cross-fade asks for it.
  orbitLine_ = QImage();
  // An opaque accent covers everything under it, the globe too; a translucent one is laid over
  // what lies under the control alone.
  const QImage bare = accent.alpha() == 255 ? QImage() : grabUnderneath();
  plane_.take(
      orbit_raster::Plane::Picture::lit,
      picture(bare.isNull() ? backdrop_ : bare, [&](QPainter& p) { p.fillRect(all, accent); }));
  cover = QImage();
  frame_ = inPlane.copy();
  meridianBounds_ = frontBounds_ = QRect();
  meridiansShown_.reset();
  satelliteShown_.reset();
  stillDirty_ = false;
  composedValue_ = -1;
}

QRect OrbitVisual::composeFrame() {
  namespace raster = orbit_raster;
  const V2OrbitStyle& s = style();
  const OrbitFrame f = currentFrame();
  const QColor colour = accent();
  if (button_.marks() != composedMarks_) stillDirty_ = true;
  QRect changed;
  if (stillDirty_) {
    rebuildStill(f, colour);
    changed = frame_.rect();
  }
  if (composedValue_ == clock_.value()) return changed;
  composedValue_ = clock_.value();
  QRectF moved;
  const auto around = [&](double x, double y, double halfWidth, double halfHeight) {
    moved |= QRectF(x - halfWidth - 2, y - halfHeight - 2, 2 * halfWidth + 4, 2 * halfHeight + 4);
  };

  const double dpr = devicePixelRatioF();
  const double cx = f.centre.x * dpr;
  const double cy = f.centre.y * dpr;
  const double sx =
      cx + (f.satellite.x * std::cos(f.tilt) - f.satellite.y * std::sin(f.tilt)) * dpr;
  const double sy =
      cy + (f.satellite.x * std::sin(f.tilt) + f.satellite.y * std::cos(f.tilt)) * dpr;
  // The meridians, behind the orbit, are drawn at the rate their own motion needs: again once an
  // edge has moved as far as the satellite, the fastest shape, moved since the frame before (at
  // least a pixel, and at most the satellite's step in the fastest cycle, so that a jump of the
  // clock draws them anew). In between they stay as they are and only the shapes in front are
  // mixed.
  constexpr double kLargestLag = 6;  // pixels
  const double step =
      satelliteShown_ ? std::hypot(sx - satelliteShown_->first, sy - satelliteShown_->second) : 0;
  satelliteShown_ = {sx, sy};
  double shift = std::numeric_limits<double>::infinity();
  if (meridiansShown_) {
    shift = 0;
    for (std::size_t i = 0; i < f.meridians.size(); ++i)
      shift =
          std::max(shift, std::abs(f.meridians[i].width - (*meridiansShown_)[i].width) / 2 * dpr);
  }
  if (shift >= std::clamp(step, 1.0, kLargestLag)) {
    changed |= meridianBounds_;
    for (const OrbitEllipse& e : f.meridians)
      raster::strokeEllipse(
          plane_, raster::Layer::behind, s.lineAlpha,
          {e.centre.x * dpr, e.centre.y * dpr, e.width / 2 * dpr, e.height / 2 * dpr, 0},
          s.lineWidth * dpr, std::nullopt);
    for (const OrbitEllipse& e : f.meridians)
      around(e.centre.x * dpr, e.centre.y * dpr, e.width / 2 * dpr, e.height / 2 * dpr);
    raster::composeBehind(frame_, plane_);
    meridiansShown_ = f.meridians;
    meridianBounds_ = moved.toAlignedRect().intersected(frame_.rect());
    changed |= meridianBounds_;
    moved = QRectF();
  }
  // What the shapes in front change: those of the frame before, and those of this one.
  changed |= frontBounds_;
  // The arc, the satellite and the failed ring, in front of the orbit.
  if (f.arcSweep) {
    // The angles Qt's arc would be drawn with, in whole sixteenths of a degree.
    const double from = -sixteenths(f.satelliteAngle) / 16.0 * kPi / 180;
    const double sweep = -sixteenths(*f.arcSweep) / 16.0 * kPi / 180;
    // Its pixels are those of the whole orbit's band, found once, cut by the arc's caps.
    const raster::Ellipse orbit{cx, cy, f.orbit.width / 2 * dpr, f.orbit.height / 2 * dpr, f.tilt};
    if (!arcBand_.matches(plane_.width, plane_.height, orbit, s.arcWidth * dpr))
      arcBand_.build(plane_.width, plane_.height, orbit, s.arcWidth * dpr);
    arcBand_.stroke(plane_, raster::Layer::front, 1.0, raster::Arc{from, sweep});
    // The box of the arc, from points along it close enough that the curve between two of them
    // stays within a tenth of a pixel of their chord, with room for the line and its caps.
    const double a = f.orbit.width / 2 * dpr;
    const double b = f.orbit.height / 2 * dpr;
    const double c = std::cos(f.tilt);
    const double si = std::sin(f.tilt);
    constexpr int kArcPoints = 32;
    const double reach = s.arcWidth * dpr / 2 + 2;
    for (int i = 0; i <= kArcPoints; ++i) {
      const double phi = from + sweep * i / kArcPoints;
      const double x = a * std::cos(phi);
      const double y = b * std::sin(phi);
      around(cx + x * c - y * si, cy + x * si + y * c, reach, reach);
    }
  }
  raster::fillCircle(plane_, raster::Layer::front, s.haloAlpha, sx, sy, f.satelliteHalo * dpr);
  raster::fillCircle(plane_, raster::Layer::front, 1.0, sx, sy, f.satelliteDot * dpr);
  around(sx, sy, f.satelliteHalo * dpr, f.satelliteHalo * dpr);
  if (f.ringRadius) {
    const double r = *f.ringRadius * dpr;
    raster::strokeEllipse(plane_, raster::Layer::front, f.ringAlpha, {cx, cy, r, r, 0},
                          s.ringWidth * dpr, std::nullopt);
    around(cx, cy, r + 1, r + 1);
  }
  // Put back the pixels only the previous frame's shapes covered, and mix the new ones.
  raster::composeFront(frame_, plane_);
  frontBounds_ = moved.toAlignedRect().intersected(frame_.rect());
  return changed | frontBounds_;
}

}  // namespace quillmere::ui::design
