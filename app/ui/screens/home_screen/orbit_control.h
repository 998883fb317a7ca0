// The large connect control of the home screen: a headline, a circular action button in a glowing
// disc and a caption, over an animated line drawing of a globe with a tilted orbit and a
// satellite. The home screen decides the four inputs; this widget composes the design's orbit
// elements (the globe drawing, the button, the two labels) and drives their motion. Its clock runs
// only while the control can be seen: it stops when the control is hidden (another section shown,
// the window hidden to the tray), when the window is minimised or not exposed, and repaints only
// the control's own rectangle.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <vector>

#include "ui/elements/orbit_button.h"
#include "ui/elements/orbit_label.h"
#include "ui/elements/orbit_visual.h"
#include "ui/presenters/orbit_presenter.h"
#include "ui/style/v2_motion.h"
#include "ui/style/v2_theme.h"

namespace quillmere::ui {

using design::OrbitButton;
using design::OrbitLabel;
using design::OrbitVisual;

struct OrbitInputs {
  OrbitMode mode = OrbitMode::idle;
  QString headline;
  QString actionLabel;
  std::function<void()> onPressed;  // none disables the button
};

class OrbitControl final : public QWidget {
 public:
  explicit OrbitControl(QWidget* parent = nullptr);
  ~OrbitControl() override;

  // New inputs from the home screen: a change of mode restarts the clock for the new mode; a
  // change of headline, label or handler alone leaves the clock as it is.
  void setInputs(OrbitInputs inputs);
  // The colours and places of the active theme (or of a test's own).
  void setStyle(const design::V2OrbitStyle& style);
  // The one animation duration of the screens, in milliseconds; zero turns all motion off.
  void setMotion(int milliseconds);

  const OrbitInputs& inputs() const { return inputs_; }
  const design::V2OrbitStyle& style() const { return button_->style(); }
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
  bool opaque() const { return visual_->opaque(); }
  // The present frame drawn shape by shape with the painter, over what lies under the control:
  // the picture that each frame, pieced together from cached layers, stands for.
  QImage referenceFrame() { return visual_->referenceFrame(); }

  QSize sizeHint() const override { return {kOrbitBoxWidth, kOrbitBoxHeight}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void configure();
  void updateTicker();
  // Grabs what lies under the control again when its place, the widgets under it or the theme
  // changed, and watches those widgets. Before the drawing's first paint, while the button fades
  // (a paint that draws every step over the widgets under the control and uses no grab), the
  // grab waits until right after that paint.
  void refreshBackdrop(bool force = false);
  void watchAncestors(const std::vector<QWidget*>& chain);
  bool canBeSeen() const;
  void watchWindow();
  void onFrame();
  void layoutChildren();
  void applyTexts();
  void setButtonEnabled(bool enabled);
  QRect discRect() const;  // in the control's coordinates
  OrbitPaintInputs paintInputs() const;

  OrbitInputs inputs_;
  int motionMs_ = static_cast<int>(design::kV2MotionDuration.count());
  OrbitClock clock_;
  QTimer ticker_;
  QElapsedTimer frameClock_;

  OrbitLabel* headline_ = nullptr;
  OrbitButton* button_ = nullptr;
  OrbitLabel* caption_ = nullptr;
  OrbitVisual* visual_ = nullptr;
  // The button had the keyboard focus (and its ring) when it was last disabled.
  bool refocus_ = false;
  bool refocusRing_ = false;
  // A grab put off until after the drawing's first paint, and whether it was forced.
  bool backdropAfterPaint_ = false;
  bool backdropForced_ = false;
  QPointer<QWidget> watchedWindow_;
  QPointer<QWindow> watchedHandle_;
  std::vector<QPointer<QWidget>> watchedAncestors_;
  OrbitPaintInputs painted_{};
  int themeListener_ = 0;
  int motionListener_ = 0;
};

}  // namespace quillmere::ui
