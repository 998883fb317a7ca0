// The large connect control of the home screen: a headline, a circular action button in a glowing
// disc and a caption, over an animated line drawing of a globe with a tilted orbit and a
// satellite. The home screen decides the four inputs; this widget only draws them. Its clock runs
// only while the control can be seen: it stops when the control is hidden (another section shown,
// the window hidden to the tray), when the window is minimised or not exposed, and repaints only
// the control's own rectangle.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QStaticText>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/design/painted_control.h"
#include "ui/design/v2_icons.h"
#include "ui/design/v2_motion.h"
#include "ui/design/v2_theme.h"
#include "ui/presenters/orbit_presenter.h"
#include "ui/screens/orbit_raster.h"

namespace quillmere::ui {

// The theme colours the control reads (from the active theme unless a test sets them).
struct OrbitTheme {
  bool dark = true;
  QColor accent{0xFF, 0xAA, 0x7A};
  QColor ink{0xEE, 0xF2, 0xFA};
  QColor muted{0xB4, 0xBD, 0xCE};
  QColor error{0xFF, 0xB4, 0xAB};
  std::optional<QColor> errorContainer;
  std::optional<QColor> onErrorContainer;
  QColor onError{0x69, 0x00, 0x05};
  QColor teal{0x2D, 0xD4, 0xBF};
  QColor amber{0xFF, 0xC5, 0x5C};
  bool operator==(const OrbitTheme&) const = default;
  static OrbitTheme from(const design::V2Theme& theme);
};

struct OrbitInputs {
  OrbitMode mode = OrbitMode::idle;
  QString headline;
  QString actionLabel;
  std::function<void()> onPressed;  // none disables the button
};

// The colours of one mode (the table of the control's design).
struct OrbitModeColours {
  QColor accent;
  QColor glow;
  std::vector<QColor> discStops;
  QColor content;  // icon and label
  design::V2Icon icon = design::V2Icon::power;
};
OrbitModeColours orbitModeColours(OrbitMode mode, const OrbitTheme& theme);

class OrbitControl;

// A centred line of plain text over the globe, for assistive technologies and layout. The globe
// drawing paints its text with every frame, from text laid out once.
class OrbitLabel final : public QLabel {
 public:
  explicit OrbitLabel(QWidget* parent);
  // Paints the text where the label is, on a painter of its parent's coordinates.
  void paintText(QPainter& p);

 protected:
  void paintEvent(QPaintEvent*) override {}

 private:
  void layOut();
  QStaticText laidOut_;
  QString laidOutText_;
  QFont laidOutFont_;
};

// The globe drawing behind everything (painter key "orbital-visual"): hidden from assistive
// technologies and transparent to the pointer. It also draws the disc with its glow, the button's
// content and marks and the two lines of text. Once it knows what lies under it, it paints every
// pixel of its rectangle, and the widgets behind it are no longer repainted with each frame.
class OrbitVisual final : public QWidget {
 public:
  explicit OrbitVisual(OrbitControl& control);
  int paintCount() const { return paintCount_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  OrbitControl& control_;
  int paintCount_ = 0;
};

// The action button inside the disc (key "v2-connect"). Its hover, press and focus state are the
// painted control's; the globe drawing in front of it paints its marks.
class OrbitButton final : public design::PaintedControl {
 public:
  explicit OrbitButton(OrbitControl& control);
  QSize sizeHint() const override;
  // The icon and label of the mode (cross-fading), on a painter of the control's coordinates.
  void paintContent(QPainter& p) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
  void interactionChanged() override;

 private:
  OrbitControl& control_;
};

class OrbitControl final : public QWidget {
 public:
  explicit OrbitControl(QWidget* parent = nullptr);
  ~OrbitControl() override;

  // New inputs from the home screen: a change of mode restarts the clock for the new mode; a
  // change of headline, label or handler alone leaves the clock as it is.
  void setInputs(OrbitInputs inputs);
  void setTheme(const OrbitTheme& theme);
  // The one animation duration of the screens, in milliseconds; zero turns all motion off.
  void setMotion(int milliseconds);

  const OrbitInputs& inputs() const { return inputs_; }
  const OrbitTheme& theme() const { return theme_; }
  const OrbitClock& clock() const { return clock_; }
  bool reduceMotion() const { return motionMs_ == 0; }
  // True while a timer of the control runs (clock, or a cross-fade).
  bool animating() const { return ticker_.isActive(); }
  // The ticker's interval in milliseconds, 0 while it is stopped.
  int frameInterval() const { return ticker_.isActive() ? ticker_.interval() : 0; }
  // Follows the active theme and the platform's motion (the default), or stops following them
  // once a test sets its own.
  void followDesign(bool follow);
  // Moves the clock and the cross-fades by `elapsed`, as a frame of the ticker does.
  void advance(std::chrono::microseconds elapsed);
  OrbitVisual* visual() const { return visual_; }
  OrbitButton* button() const { return button_; }
  // True while the control paints what lies under it itself (the widgets behind it paint all of
  // its rectangle); otherwise it is drawn over them as a translucent widget.
  bool opaque() const { return !backdrop_.isNull(); }
  // The present frame drawn shape by shape with the painter, over what lies under the control:
  // the picture that each frame, pieced together from cached layers, stands for.
  QImage referenceFrame();

  QSize sizeHint() const override { return {kOrbitBoxWidth, kOrbitBoxHeight}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class OrbitVisual;
  friend class OrbitButton;

  void configure();
  void updateTicker();
  // Grabs what lies under the control again when its place, the widgets under it or the theme
  // changed.
  void refreshBackdrop(bool force = false);
  void watchAncestors(const std::vector<QWidget*>& chain);
  void paintVisual(QPainter& p, const QRect& area);
  // True while frames are mixed from the cached pictures (an opaque control, no cross-fade).
  bool mixesFrames() const;
  // Every step of the drawing with the painter (cross-fades, and while nothing is known of what
  // lies under the control).
  void paintDirect(QPainter& p);
  // The disc with its glow, the button's content and its hover, press and focus marks.
  void paintCover(QPainter& p) const;
  void paintMoving(QPainter& p, const OrbitFrame& f, const QColor& accent) const;
  // Brings the frame up to the clock; returns the pixels that changed.
  QRect composeFrame();
  void rebuildStill(const OrbitFrame& f, const QColor& accent);
  OrbitFrame currentFrame() const;
  bool canBeSeen() const;
  void watchWindow();
  void onFrame();
  void layoutChildren();
  void applyTexts();
  void setButtonEnabled(bool enabled);
  void startFade();

  QPixmap discPixmap(OrbitMode mode, bool glowing) const;
  // The outline and the parallels, and the tilted orbit, kept between frames.
  void updateStaticLayers(const OrbitFrame& frame, const QColor& accent);

  QPixmap contentPixmap(OrbitMode mode, const QString& label) const;
  QRect discRect() const;  // in the control's coordinates
  OrbitPaintInputs paintInputs() const;

  OrbitInputs inputs_;
  OrbitTheme theme_;
  int motionMs_ = static_cast<int>(design::kV2MotionDuration.count());
  OrbitClock clock_;
  QTimer ticker_;
  QElapsedTimer frameClock_;

  OrbitVisual* visual_ = nullptr;
  OrbitLabel* headline_ = nullptr;
  OrbitButton* button_ = nullptr;
  // The button had the keyboard focus (and its ring) when it was last disabled.
  bool refocus_ = false;
  bool refocusRing_ = false;
  OrbitLabel* caption_ = nullptr;
  QPointer<QWidget> watchedWindow_;
  QPointer<QWindow> watchedHandle_;
  std::vector<QPointer<QWidget>> watchedAncestors_;

  // The disc and the button content, drawn once per change; the previous ones fade out.
  QPixmap disc_;
  QPixmap previousDisc_;
  QPixmap content_;
  QPixmap previousContent_;
  double fade_ = 1.0;  // 0 → 1 over the motion duration
  OrbitPaintInputs painted_{};
  struct StaticLayerKey {
    QSize size;
    qreal dpr = 0;
    QRgb line = 0;
    QRgb orbit = 0;
    bool operator==(const StaticLayerKey&) const = default;
  };
  QImage globe_;      // outline and parallels
  QImage orbitLine_;  // the tilted orbit
  StaticLayerKey staticLayerKey_;

  // What lies under the control (opaque), or null.
  struct BackdropKey {
    QWidget* root = nullptr;
    QPoint offset;
    QSize rootSize;
    qreal dpr = 0;
    quint32 page = 0;
    bool dark = false;
    bool operator==(const BackdropKey&) const = default;
  };
  QImage backdrop_;
  BackdropKey backdropKey_;
  bool backdropStale_ = true;

  // A frame is mixed from three pictures drawn once per change of the inputs and kept in the
  // plane: the still one (all that does not move, texts included), one as if a whole meridian
  // lay on every pixel and one as if the accent did (under the disc and the texts). `frame_` is
  // the still picture but for the pixels of the moving shapes, which are put back the next frame.
  QImage frame_;
  orbit_raster::Plane plane_;
  QRect movedBounds_;  // around the moving shapes of the frame shown, in pixels
  bool stillDirty_ = true;
  double composedValue_ = -1;
  struct Marks {
    bool tint = false;
    bool down = false;
    bool ring = false;
    bool operator==(const Marks&) const = default;
  };
  Marks marks() const;
  Marks composedMarks_;
  int themeListener_ = 0;
  int motionListener_ = 0;
};

}  // namespace quillmere::ui
