#include "ui/screens/home_screen/orbit_control.h"

#include <QEvent>
#include <QWindow>
#include <algorithm>
#include <numbers>
#include <utility>

#include "ui/elements/can_be_seen.h"
#include "ui/elements/v2_motion_host.h"
#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui {

OrbitControl::OrbitControl(QWidget* parent) : QWidget(parent) {
  setObjectName("orbit-control");
  setFixedSize(kOrbitBoxWidth, kOrbitBoxHeight);
  setAttribute(Qt::WA_NoSystemBackground);
  headline_ = new OrbitLabel(this);
  headline_->setObjectName("orbit-headline");
  button_ = new OrbitButton(this);
  caption_ = new OrbitLabel(this);
  caption_->setObjectName("orbit-caption");
  visual_ = new OrbitVisual(this, clock_, *button_, *headline_, *caption_);
  const design::V2OrbitStyle& style = design::theme().orbit;
  headline_->setFont(design::fontOf(style.headline));
  caption_->setFont(design::fontOf(style.caption));
  ticker_.setTimerType(Qt::PreciseTimer);
  connect(&ticker_, &QTimer::timeout, this, [this] { onFrame(); });
  connect(button_, &QAbstractButton::clicked, this, [this] {
    // A copy: the handler may give the control new inputs while it runs.
    if (std::function<void()> handler = inputs_.onPressed) handler();
  });
  // The drawing in front of the button shows its hover, press and focus marks.
  button_->setMarksChanged([this] { visual_->update(button_->geometry()); });
  visual_->installEventFilter(this);
  // The drawing lies in front of the labels and the button (it lets the pointer through to them):
  // it paints all of them, and Qt has no other widget to repaint with each frame.
  visual_->raise();
  layoutChildren();
  applyTexts();
  followDesign(true);
  configure();
}

void OrbitControl::followDesign(bool follow) {
  if (themeListener_) design::V2ThemeHost::instance().removeListener(themeListener_);
  if (motionListener_) design::V2MotionHost::instance().removeListener(motionListener_);
  themeListener_ = motionListener_ = 0;
  if (!follow) return;
  setStyle(design::theme().orbit);
  setMotion(static_cast<int>(design::v2Motion().count()));
  themeListener_ =
      design::V2ThemeHost::instance().addListener([this] { setStyle(design::theme().orbit); });
  motionListener_ = design::V2MotionHost::instance().addListener(
      [this] { setMotion(static_cast<int>(design::v2Motion().count())); });
}

OrbitControl::~OrbitControl() {
  followDesign(false);
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  if (watchedHandle_) watchedHandle_->removeEventFilter(this);
  for (const QPointer<QWidget>& w : watchedAncestors_)
    if (w) w->removeEventFilter(this);
}

QRect OrbitControl::discRect() const {
  const design::V2OrbitStyle& s = style();
  const int column =
      s.headlineHeight + s.headlineGap + kOrbitDiscSize + s.captionGap + s.captionHeight;
  const int top = (height() - column) / 2;
  return {(width() - kOrbitDiscSize) / 2, top + s.headlineHeight + s.headlineGap, kOrbitDiscSize,
          kOrbitDiscSize};
}

void OrbitControl::layoutChildren() {
  const design::V2OrbitStyle& s = style();
  visual_->setGeometry(rect());
  const QRect disc = discRect();
  headline_->setGeometry(0, disc.top() - s.headlineGap - s.headlineHeight, width(),
                         s.headlineHeight);
  button_->setGeometry(disc);
  caption_->setGeometry(0, disc.bottom() + 1 + s.captionGap, width(), s.captionHeight);
}

void OrbitControl::resizeEvent(QResizeEvent*) {
  layoutChildren();
  visual_->invalidate();
  refreshBackdrop();
}

OrbitPaintInputs OrbitControl::paintInputs() const {
  const design::Color accent = style().mode(static_cast<int>(inputs_.mode)).accent;
  return {inputs_.mode, design::toQColor(accent).rgba(), design::toQColor(style().line).rgba(),
          reduceMotion()};
}

void OrbitControl::setButtonEnabled(bool enabled) {
  if (!enabled && button_->hasFocus()) {
    // A disabled widget with the focus hands it to the next one, and the page scrolls to show it
    // (pressing Disconnect would move the page under the pointer). The focus is let go instead
    // and comes back when the button does, unless the user has put it elsewhere meanwhile.
    refocus_ = true;
    refocusRing_ = button_->showsFocusRing();
    button_->clearFocus();
  }
  button_->setEnabled(enabled);
  if (enabled && refocus_) {
    refocus_ = false;
    if (window()->focusWidget() == nullptr)
      button_->setFocus(refocusRing_ ? Qt::TabFocusReason : Qt::OtherFocusReason);
  }
}

void OrbitControl::setInputs(OrbitInputs inputs) {
  const bool modeChanged = inputs.mode != inputs_.mode;
  const bool handlerChanged =
      static_cast<bool>(inputs.onPressed) != static_cast<bool>(inputs_.onPressed);
  const bool labelChanged = inputs.actionLabel != inputs_.actionLabel;
  const bool headlineChanged = inputs.headline != inputs_.headline;
  inputs_ = std::move(inputs);
  setButtonEnabled(static_cast<bool>(inputs_.onPressed));
  if (headlineChanged || modeChanged || labelChanged) applyTexts();
  if (modeChanged || labelChanged || handlerChanged) {
    button_->setLook(inputs_.mode, inputs_.actionLabel, static_cast<bool>(inputs_.onPressed),
                     !reduceMotion());
    visual_->update();
  }
  visual_->setScene(inputs_.mode, reduceMotion());
  if (modeChanged || labelChanged || handlerChanged || headlineChanged) visual_->invalidate();
  if (modeChanged) configure();
  if (needsRepaint(paintInputs(), painted_)) visual_->update();
  painted_ = paintInputs();
  updateTicker();
}

void OrbitControl::setStyle(const design::V2OrbitStyle& style) {
  QPalette headline = headline_->palette();
  headline.setColor(QPalette::WindowText, design::toQColor(style.headline.color));
  headline_->setPalette(headline);
  QPalette caption = caption_->palette();
  caption.setColor(QPalette::WindowText, design::toQColor(style.caption.color));
  caption_->setPalette(caption);
  button_->setStyle(style);
  painted_ = paintInputs();
  visual_->invalidate();
  // The widgets under the control follow the theme too.
  refreshBackdrop();
  visual_->update();
}

void OrbitControl::setMotion(int milliseconds) {
  const bool wasReduced = reduceMotion();
  motionMs_ = std::max(0, milliseconds);
  if (wasReduced != reduceMotion()) {
    configure();
    visual_->setScene(inputs_.mode, reduceMotion());
    visual_->invalidate();
    visual_->update();
  }
  updateTicker();
}

void OrbitControl::applyTexts() {
  const QString caption = QString::fromStdString(orbitCaption(inputs_.mode));
  if (caption_->text() != caption) caption_->setText(caption);
  if (headline_->text() != inputs_.headline) {
    headline_->setText(inputs_.headline);
    // A live region: the new name raises one name-change event, from which assistive
    // technologies announce the new headline.
    headline_->setAccessibleName(inputs_.headline);
  }
  button_->setAccessibleName(inputs_.actionLabel);
  button_->setText(inputs_.actionLabel);
}

void OrbitControl::configure() {
  clock_.configure(inputs_.mode, reduceMotion());
  updateTicker();
}

void OrbitControl::advance(std::chrono::microseconds elapsed) {
  const double before = clock_.value();
  const bool wasRunning = clock_.running();
  clock_.advance(elapsed);
  bool changed = wasRunning && clock_.value() != before;
  if (button_->fading()) {
    if (button_->advanceFade(elapsed, motionMs_)) visual_->invalidate();
    changed = true;
  }
  // Nothing is drawn for a frame no one can see (minimised, scrolled out of view).
  if (changed && canBeSeen() && !visual_->visibleRegion().isEmpty()) {
    refreshBackdrop();
    visual_->showFrame();
  }
  updateTicker();
}

void OrbitControl::onFrame() {
  const qint64 nanos = frameClock_.nsecsElapsed();
  frameClock_.restart();
  advance(std::chrono::microseconds(nanos / 1000));
}

bool OrbitControl::canBeSeen() const {
  return design::canBeSeen(this);
}

void OrbitControl::refreshBackdrop(bool force) {
  if (visual_->paintCount() == 0 && button_->fading() && visual_->isVisible()) {
    backdropAfterPaint_ = true;
    backdropForced_ = backdropForced_ || force;
    return;
  }
  if (visual_->refreshBackdrop(force)) watchAncestors(visual_->underneath());
}

void OrbitControl::watchAncestors(const std::vector<QWidget*>& chain) {
  if (std::equal(chain.begin(), chain.end(), watchedAncestors_.begin(), watchedAncestors_.end(),
                 [](QWidget* a, const QPointer<QWidget>& b) { return a == b.data(); }))
    return;
  const auto watched = [&](const QWidget* w) {
    return std::find(chain.begin(), chain.end(), w) != chain.end();
  };
  for (const QPointer<QWidget>& w : watchedAncestors_)
    if (w && !watched(w) && w != watchedWindow_) w->removeEventFilter(this);
  watchedAncestors_.clear();
  for (QWidget* w : chain) {
    w->installEventFilter(this);
    watchedAncestors_.emplace_back(w);
  }
}

void OrbitControl::updateTicker() {
  const bool want = canBeSeen() && (clock_.running() || button_->fading());
  if (!want) {
    ticker_.stop();
    return;
  }
  // The fast cycles and the fades get 60 frames a second. In a slow cycle the satellite, the
  // fastest shape, moves at most 1.9 pixels a frame (30 frames a second connected, about 18 idle
  // and 12 paused); a fade that ends in a slow mode drops back to that rate.
  const bool fast = button_->fading() || clock_.plan().period < std::chrono::seconds(10);
  int interval = 16;
  if (!fast) {
    constexpr double kSatelliteStep = 1.9;  // pixels a frame
    const double radius = 0.45 * std::min(kOrbitBoxWidth, kOrbitBoxHeight);
    const double seconds = std::chrono::duration<double>(clock_.plan().period).count();
    const double pixelsPerSecond = 1.14 * radius * 2 * std::numbers::pi / seconds;
    interval = std::clamp(static_cast<int>(1000 * kSatelliteStep / pixelsPerSecond), 33, 100);
  }
  if (ticker_.isActive() && ticker_.interval() == interval) return;
  if (!ticker_.isActive()) frameClock_.restart();
  ticker_.start(interval);
}

void OrbitControl::watchWindow() {
  QWidget* top = window();
  if (top != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = top;
    if (top != this) top->installEventFilter(this);
  }
  QWindow* handle = top->windowHandle();
  if (handle != watchedHandle_) {
    if (watchedHandle_) watchedHandle_->removeEventFilter(this);
    watchedHandle_ = handle;
    if (handle) handle->installEventFilter(this);
  }
}

bool OrbitControl::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
    case QEvent::WindowStateChange:
      watchWindow();
      updateTicker();
      if (event->type() != QEvent::Hide) refreshBackdrop();
      break;
    case QEvent::Move:
      refreshBackdrop();
      updateTicker();  // moved into or out of its ancestors' view
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

bool OrbitControl::eventFilter(QObject* watched, QEvent* event) {
  if (watched == visual_) {
    if (event->type() == QEvent::Paint && backdropAfterPaint_) {
      backdropAfterPaint_ = false;
      // Once this paint is done (and, for the window's first frame, on screen).
      QTimer::singleShot(0, this,
                         [this] { refreshBackdrop(std::exchange(backdropForced_, false)); });
    }
    return QWidget::eventFilter(watched, event);
  }
  const bool ancestor = std::find(watchedAncestors_.begin(), watchedAncestors_.end(), watched) !=
                        watchedAncestors_.end();
  if (ancestor) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::ParentChange:
        refreshBackdrop();
        updateTicker();  // scrolled or laid out into or out of view
        break;
      case QEvent::PaletteChange:
      case QEvent::StyleChange:
        refreshBackdrop(true);
        break;
      default:
        break;
    }
  }
  switch (event->type()) {
    case QEvent::WindowStateChange:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Expose:
    case QEvent::PlatformSurface:
      if (watched == watchedWindow_ && event->type() == QEvent::Show) watchWindow();
      updateTicker();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace quillmere::ui
