// The orbit control's globe drawing (key "orbital-visual"): the globe, its tilted orbit and the
// satellite, and in front of them the disc with its glow, the button's content and marks and the
// two lines of text. It lies in front of the button and the labels, hidden from assistive
// technologies and transparent to the pointer. Once it knows what lies under the control, it
// paints every pixel of its rectangle, so the widgets behind it are not repainted with each frame,
// and each frame is mixed from pictures drawn once per change.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ui/elements/orbit_button.h"
#include "ui/elements/orbit_label.h"
#include "ui/elements/orbit_raster.h"
#include "ui/presenters/orbit_presenter.h"

namespace quillmere::ui::design {

class OrbitVisual final : public QWidget {
 public:
  // Draws `button` and the two labels, siblings under the same parent; `clock` drives the motion.
  OrbitVisual(QWidget* parent, const OrbitClock& clock, OrbitButton& button, OrbitLabel& headline,
              OrbitLabel& caption);
  int paintCount() const { return paintCount_; }

  // What moves and how: the mode and whether motion is off.
  void setScene(OrbitMode mode, bool reduceMotion);
  // Something of the still picture changed (texts, colours, size, the button's look).
  void invalidate() { stillDirty_ = true; }

  // Grabs what lies under the control again when its place, the widgets under it or the theme
  // changed. False while the control is not shown (nothing is grabbed then).
  bool refreshBackdrop(bool force = false);
  // The widgets under the control, from its parent up to the first that paints all of itself.
  const std::vector<QWidget*>& underneath() const { return underneath_; }
  // True while the drawing paints what lies under it itself.
  bool opaque() const { return !backdrop_.isNull(); }

  // Shows the present frame: only the rectangle around what moved, now and in the frame before,
  // is drawn again.
  void showFrame();
  // The present frame drawn shape by shape with the painter, over what lies under the control:
  // the picture that each frame, pieced together from cached layers, stands for.
  QImage referenceFrame();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const V2OrbitStyle& style() const { return button_.style(); }
  QColor accent() const;
  OrbitFrame currentFrame() const;
  // True while frames are mixed from the cached pictures (an opaque drawing, no cross-fade).
  bool mixesFrames() const;
  // Every step of the drawing with the painter (cross-fades, and while nothing is known of what
  // lies under the control).
  void paintDirect(QPainter& p);
  void paintMoving(QPainter& p, const OrbitFrame& f, const QColor& accent) const;
  void paintFront(QPainter& p);
  // Brings the frame up to the clock; returns the pixels that changed.
  QRect composeFrame();
  void rebuildStill(const OrbitFrame& f, const QColor& accent);
  // The globe's outline and parallels, in a layer of their own, as they are drawn over what lies
  // under the control.
  QImage globeLayer(const OrbitFrame& frame) const;
  // The globe's layer, kept only while nothing is known of what lies under the control (once it
  // is, the globe is drawn on it).
  void updateGlobe(const OrbitFrame& frame);
  // The tilted orbit, kept while the frames are drawn shape by shape (a cross-fade) and until the
  // next still picture is made of it.
  void updateOrbitLine(const OrbitFrame& frame, const QColor& accent);
  // What lies under the control, without the globe: grabbed from the widgets underneath.
  QImage grabUnderneath() const;
  // The backdrop grabbed again, with the globe over it.
  void grabBackdrop();
  // Grabs it again when the globe it has is not the one of the present style and size.
  void ensureBackdropGlobe();

  const OrbitClock& clock_;
  OrbitButton& button_;
  OrbitLabel& headline_;
  OrbitLabel& caption_;
  OrbitMode mode_ = OrbitMode::idle;
  bool reduceMotion_ = true;
  int paintCount_ = 0;

  // A layer and what it was drawn for: the size, the pixel ratio and the line's colour and width.
  struct LayerKey {
    QSize size;
    qreal dpr = 0;
    QRgb colour = 0;
    double width = 0;
    bool operator==(const LayerKey&) const = default;
  };
  LayerKey globeKey() const;
  QImage globe_;  // outline and parallels, while there is no backdrop
  LayerKey globeKey_;
  QImage orbitLine_;  // the tilted orbit
  LayerKey orbitLineKey_;

  // What lies under the control with the globe's outline and parallels over it (opaque), or
  // null: the globe lies under everything that moves, so it is kept in the same picture.
  struct BackdropKey {
    QWidget* root = nullptr;
    QPoint offset;
    QSize rootSize;
    qreal dpr = 0;
    quint32 page = 0;
    bool dark = false;
    LayerKey globe;
    bool operator==(const BackdropKey&) const = default;
  };
  QImage backdrop_;
  BackdropKey backdropKey_;
  bool backdropStale_ = true;
  std::vector<QWidget*> underneath_;

  // A frame is mixed from three pictures drawn once per change of the inputs and kept in the
  // plane: the still one (all that does not move, texts included), one as if a whole meridian
  // lay on every pixel and one as if the accent did (under the disc and the texts). `frame_` is
  // the still picture but for the pixels of the moving shapes, which are put back the next frame.
  QImage frame_;
  orbit_raster::Plane plane_;
  orbit_raster::ArcBand arcBand_;  // the pixels the connecting and disconnecting arcs may cover
  // Around the moving shapes of the frame shown, in pixels: the meridians and those in front.
  QRect meridianBounds_;
  QRect frontBounds_;
  // The meridians move slower than the satellite: they are drawn again only once their edges
  // have moved as far as the satellite moves in a frame; the meridians shown, and where the
  // satellite was in the frame before (in pixels).
  std::optional<std::array<OrbitEllipse, 3>> meridiansShown_;
  std::optional<std::pair<double, double>> satelliteShown_;
  bool stillDirty_ = true;
  double composedValue_ = -1;
  OrbitButton::Marks composedMarks_;
};

}  // namespace quillmere::ui::design
