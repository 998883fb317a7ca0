#include "ui/screens/orbit_control.h"

#include <QAccessible>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/design/can_be_seen.h"
#include "ui/design/v2_accessibility.h"
#include "ui/design/v2_motion_host.h"
#include "ui/design/v2_palette.h"
#include "ui/design/v2_qt.h"
#include "ui/design/v2_theme_host.h"

namespace quillmere::ui {

namespace {

constexpr double kPi = std::numbers::pi;
// The column is headline, gap, disc, gap and caption: 24 + 14 + 16 + 16 makes 70 pixels besides
// the disc. discRect centres that sum, and layoutChildren places the labels with the same values.
constexpr int kHeadlineHeight = 24;
constexpr int kHeadlineGap = 14;
constexpr int kCaptionGap = 16;
constexpr int kCaptionHeight = 16;
constexpr int kButtonInset = 16;
constexpr int kIconSize = 36;
constexpr int kIconGap = 10;
constexpr int kLabelSize = 19;
// Room around the disc in its cached picture for the blurred glow.
constexpr int kGlowMargin = 78;
// Comes to about 35.14.
constexpr double kGlowBlurSigma = 60 * 0.57735 + 0.5;

using design::V2Icon;

QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

// Takes 0xRRGGBB and sets the top byte, which is the alpha in a QRgb, so the colour is fully
// opaque.
QColor rgb(unsigned value) {
  return QColor::fromRgb(static_cast<QRgb>(0xFF000000u | value));
}

QFont interFont(int pixelSize, QFont::Weight weight) {
  QFont font(design::kFontFamily);
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

QImage::Format pixmapFormat() {
  return QImage::Format_ARGB32_Premultiplied;
}

// The size is in logical pixels and the image holds size times dpr device pixels: 100 by 100 at
// 1.5 gives 150 by 150. With the ratio set, painters keep using logical coordinates. The fill is
// needed because a new QImage has uninitialised contents.
QImage blankImage(QSize size, qreal dpr) {
  QImage image(size * dpr, pixmapFormat());
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  return image;
}

QPixmap blankPixmap(QSize size, qreal dpr) {
  return QPixmap::fromImage(blankImage(size, dpr));
}

// Angles here grow clockwise on the screen and Qt's arcs the other way, hence the sign: a quarter
// turn, pi / 2, becomes -90 * 16 = -1440. composeFrame rounds through this function too, so both
// ways of drawing get the same arc.
int sixteenths(double radians) {
  return static_cast<int>(std::lround(-radians * 180 / kPi * 16));
}

// A blurred circle as a radial gradient: the edge of a disc of `radius` blurred with a Gaussian
// of `sigma` falls off as erfc.
void paintBlurredCircle(QPainter& p, QPointF centre, double radius, double sigma, QColor colour) {
  // The level is 0.5 at the circle's own radius and about 0.001 three sigmas further out, so
  // ending the gradient there leaves no visible edge.
  const double outer = radius + 3 * sigma;
  QRadialGradient g(centre, outer);
  constexpr int kStops = 16;
  // The bound is inclusive: 17 stops at i / 16, so that both the centre and the outer edge get a
  // stop.
  for (int i = 0; i <= kStops; ++i) {
    const double d = outer * i / kStops;
    const double level = 0.5 * std::erfc((d - radius) / (sigma * std::numbers::sqrt2));
    g.setColorAt(static_cast<double>(i) / kStops,
                 withAlpha(colour, static_cast<double>(colour.alphaF()) * level));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(centre, outer, outer);
}

}  // namespace

// The two container roles can be absent; orbitModeColours then falls back to the error colours.
// Teal and amber come from the palette by darkness alone, not from the theme's own fields.
OrbitTheme OrbitTheme::from(const design::V2Theme& theme) {
  using design::MaterialRole;
  using design::toQColor;
  OrbitTheme t;
  t.dark = theme.isDark;
  t.accent = toQColor(theme.accent);
  t.ink = toQColor(theme.ink);
  t.muted = toQColor(theme.muted);
  t.error = toQColor(theme.error);
  t.errorContainer = toQColor(theme.role(MaterialRole::errorContainer));
  t.onErrorContainer = toQColor(theme.role(MaterialRole::onErrorContainer));
  t.onError = toQColor(theme.role(MaterialRole::onError));
  t.teal = toQColor(design::V2Palette::teal(theme.isDark));
  t.amber = toQColor(design::V2Palette::amber(theme.isDark));
  return t;
}

// Gives each mode its accent, glow, disc gradient from the inside out, content colour and icon.
// The accent colours the orbit, arc and satellite, while the content colour is used for the icon
// and label on the disc.
OrbitModeColours orbitModeColours(OrbitMode mode, const OrbitTheme& theme) {
  const std::vector<QColor> neutralStops = theme.dark
                                               ? std::vector<QColor>{rgb(0x2A3142), rgb(0x121722)}
                                               : std::vector<QColor>{rgb(0xFFFFFF), rgb(0xECE8E2)};
  const QColor warmGlow = rgb(0xFF7A45);
  switch (mode) {
    case OrbitMode::idle:
      return {theme.accent,
              warmGlow,
              {rgb(0xFF9A62), rgb(0xE8622A), rgb(0xC9501C)},
              Qt::white,
              V2Icon::power};
    case OrbitMode::connecting:
      return {theme.accent, warmGlow, neutralStops, theme.ink, V2Icon::close};
    case OrbitMode::connected:
      return {theme.teal,
              rgb(0x2DD4BF),
              {rgb(0x7FF0DF), rgb(0x14B8A6), rgb(0x0D8F80)},
              rgb(0x14110C),
              V2Icon::power};
    case OrbitMode::disconnecting:
      return {theme.accent, warmGlow, neutralStops, theme.ink, V2Icon::hourglass};
    case OrbitMode::failed: {
      const QColor container = theme.errorContainer.value_or(theme.error);
      // The container colour stands at both ends of the gradient, which makes the failed disc a
      // flat one.
      return {theme.error,
              theme.error,
              {container, container},
              theme.onErrorContainer.value_or(theme.onError),
              V2Icon::refresh};
    }
    case OrbitMode::paused:
      return {theme.amber,
              rgb(0xF59E0B),
              {rgb(0xFFD08A), rgb(0xF59E0B), rgb(0xB45309)},
              rgb(0x14110C),
              V2Icon::power};
  }
  // Reached only by a value that is none of the enumerators. There is no default case, so
  // compilers can warn when a new mode is left out of the switch.
  return {};
}

// ---- OrbitVisual -----------------------------------------------------------------------------

OrbitVisual::OrbitVisual(OrbitControl& control) : QWidget(&control), control_(control) {
  setObjectName("orbital-visual");
  design::hideFromAssistiveTechnologies(this);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void OrbitVisual::paintEvent(QPaintEvent* event) {
  ++paintCount_;
  QPainter p(this);
  control_.paintVisual(p, event->rect());
}

// ---- OrbitLabel ------------------------------------------------------------------------------

OrbitLabel::OrbitLabel(QWidget* parent) : QLabel(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  laidOut_.setTextFormat(Qt::PlainText);
  laidOut_.setPerformanceHint(QStaticText::AggressiveCaching);
}

// Lays the text out again only if the text or the font differs from the last time, since this runs
// with every step-by-step frame. The colour is read when drawing and needs no new layout.
void OrbitLabel::layOut() {
  if (laidOutText_ == text() && laidOutFont_ == font()) return;
  laidOutText_ = text();
  laidOutFont_ = font();
  laidOut_.setText(laidOutText_);
  laidOut_.prepare(QTransform(), laidOutFont_);
}

// The painter belongs to the drawing in front, whose origin is the control's own, so x() and y()
// are the right offsets here. The text is centred by its measured size; the label's alignment
// plays no part.
void OrbitLabel::paintText(QPainter& p) {
  if (isHidden()) return;
  layOut();
  p.setFont(laidOutFont_);
  p.setPen(palette().color(QPalette::WindowText));
  const QSizeF size = laidOut_.size();
  p.drawStaticText(
      QPointF(x() + (width() - size.width()) / 2, y() + (height() - size.height()) / 2), laidOut_);
}

// ---- OrbitButton -----------------------------------------------------------------------------

OrbitButton::OrbitButton(OrbitControl& control)
    : design::PaintedControl(&control), control_(control) {
  setObjectName("v2-connect");
}

QSize OrbitButton::sizeHint() const {
  return {kOrbitDiscSize, kOrbitDiscSize};
}

// Limits the button to the disc: a corner of the square lies about 0.71 of the width from the
// centre, beyond the 0.5 allowed, and does not react. The width alone serves as the diameter, so
// the button must stay square.
bool OrbitButton::hitButton(const QPoint& pos) const {
  const QPointF d = QPointF(pos) - QRectF(rect()).center();
  return std::hypot(d.x(), d.y()) <= width() / 2.0;
}

void OrbitButton::interactionChanged() {
  // The drawing in front of the button shows its hover, press and focus marks.
  control_.visual_->update(geometry());
}

// Draws the icon and label into the front drawing's painter, hence the offset by pos(). Without a
// press handler the content is dimmed to 0.55. In a fade the two pictures share that opacity: at
// fade_ 0.25 with a handler the old one gets 0.75 and the new one 0.25. Without a previous
// picture, as after a change of label alone, the new one shows at full strength at once.
void OrbitButton::paintContent(QPainter& p) const {
  const bool handler = static_cast<bool>(control_.inputs_.onPressed);
  const double opacity = handler ? 1.0 : 0.55;
  const QPoint at = pos();
  if (control_.fade_ < 1.0 && !control_.previousContent_.isNull()) {
    p.setOpacity(opacity * (1.0 - control_.fade_));
    p.drawPixmap(at, control_.previousContent_);
    p.setOpacity(opacity * control_.fade_);
  } else {
    p.setOpacity(opacity);
  }
  p.drawPixmap(at, control_.content_);
  // The caller goes on with the same painter, so the opacity must not leak out.
  p.setOpacity(1.0);
}

bool OrbitButton::event(QEvent* event) {
  const bool handled = design::PaintedControl::event(event);
  switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::EnabledChange:
      // The drawing in front of the button shows its hover, press and focus marks.
      control_.visual_->update(geometry());
      break;
    default:
      break;
  }
  return handled;
}

// QAbstractButton leaves this pure virtual, so an override has to exist even though it draws
// nothing.
void OrbitButton::paintEvent(QPaintEvent*) {
  // The globe drawing under the button paints its hover, press and focus marks.
}

// ---- OrbitControl ----------------------------------------------------------------------------

OrbitControl::OrbitControl(QWidget* parent) : QWidget(parent) {
  setObjectName("orbit-control");
  setFixedSize(kOrbitBoxWidth, kOrbitBoxHeight);
  setAttribute(Qt::WA_NoSystemBackground);
  // The child widgets are held as plain pointers; the control is their parent and deletes them.
  visual_ = new OrbitVisual(*this);
  headline_ = new OrbitLabel(this);
  headline_->setObjectName("orbit-headline");
  headline_->setAlignment(Qt::AlignCenter);
  headline_->setFont(design::fontOf(design::theme().text.titleMedium.withWeight(700)));
  headline_->setTextFormat(Qt::PlainText);
  button_ = new OrbitButton(*this);
  caption_ = new OrbitLabel(this);
  caption_->setObjectName("orbit-caption");
  caption_->setAlignment(Qt::AlignCenter);
  caption_->setFont(design::fontOf(design::theme().text.bodySmall));
  caption_->setTextFormat(Qt::PlainText);
  // Neither label takes part in the pointer: the button alone reacts.
  headline_->setAttribute(Qt::WA_TransparentForMouseEvents);
  caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
  ticker_.setTimerType(Qt::PreciseTimer);
  connect(&ticker_, &QTimer::timeout, this, [this] { onFrame(); });
  connect(button_, &QAbstractButton::clicked, this, [this] {
    // A copy: the handler may give the control new inputs while it runs.
    if (std::function<void()> handler = inputs_.onPressed) handler();
  });
  // The drawing lies in front of the labels and the button (it lets the pointer through to them):
  // it paints all of them, and Qt has no other widget to repaint with each frame.
  visual_->raise();
  // followDesign makes the first disc and content pictures through setTheme, so the children and
  // texts are set up before it. setMotion configures the clock only when reduced motion flips, so
  // the explicit configure() below guarantees the clock its first setup.
  layoutChildren();
  applyTexts();
  followDesign(true);
  configure();
}

// Drops existing listeners first, so repeated calls do not register twice; an id of zero means
// none. When following, the current theme and motion are applied at once, because the listeners
// report later changes.
void OrbitControl::followDesign(bool follow) {
  if (themeListener_) design::V2ThemeHost::instance().removeListener(themeListener_);
  if (motionListener_) design::V2MotionHost::instance().removeListener(motionListener_);
  themeListener_ = motionListener_ = 0;
  if (!follow) return;
  setTheme(OrbitTheme::from(design::theme()));
  setMotion(static_cast<int>(design::v2Motion().count()));
  themeListener_ = design::V2ThemeHost::instance().addListener(
      [this] { setTheme(OrbitTheme::from(design::theme())); });
  motionListener_ = design::V2MotionHost::instance().addListener(
      [this] { setMotion(static_cast<int>(design::v2Motion().count())); });
}

OrbitControl::~OrbitControl() {
  // The listeners capture this control and must be gone before its members are.
  followDesign(false);
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  if (watchedHandle_) watchedHandle_->removeEventFilter(this);
  for (const QPointer<QWidget>& w : watchedAncestors_)
    if (w) w->removeEventFilter(this);
}

// Centres the whole column rather than the disc: the disc starts 24 + 14 = 38 pixels below the
// column's top. The labels and the disc picture are placed from this rectangle.
QRect OrbitControl::discRect() const {
  const int column = kHeadlineHeight + kHeadlineGap + kOrbitDiscSize + kCaptionGap + kCaptionHeight;
  const int top = (height() - column) / 2;
  return {(width() - kOrbitDiscSize) / 2, top + kHeadlineHeight + kHeadlineGap, kOrbitDiscSize,
          kOrbitDiscSize};
}

void OrbitControl::layoutChildren() {
  // The drawing covers the control exactly, so both share one coordinate system. The painting code
  // uses the positions of the button and labels unchanged because of this.
  visual_->setGeometry(rect());
  const QRect disc = discRect();
  headline_->setGeometry(0, disc.top() - kHeadlineGap - kHeadlineHeight, width(), kHeadlineHeight);
  button_->setGeometry(disc);
  // QRect::bottom() is the last row inside the rectangle, so one is added to reach the first row
  // below the disc.
  caption_->setGeometry(0, disc.bottom() + 1 + kCaptionGap, width(), kCaptionHeight);
}

void OrbitControl::resizeEvent(QResizeEvent*) {
  layoutChildren();
  stillDirty_ = true;
  refreshBackdrop();
}

OrbitPaintInputs OrbitControl::paintInputs() const {
  const OrbitModeColours colours = orbitModeColours(inputs_.mode, theme_);
  return {inputs_.mode, colours.accent.rgba(), theme_.ink.rgba(), reduceMotion()};
}

void OrbitControl::setButtonEnabled(bool enabled) {
  if (!enabled && button_->hasFocus()) {
    // A disabled widget with the focus hands it to the next one, and the page scrolls to show it
    // (pressing Disconnect would move the page under the pointer). The focus is let go instead
    // and comes back when the button does, unless the user has put it elsewhere meanwhile.
    refocus_ = true;
    // Must be read before clearFocus(), because losing the focus resets the flag.
    refocusRing_ = button_->showsFocusRing();
    button_->clearFocus();
  }
  button_->setEnabled(enabled);
  if (enabled && refocus_) {
    refocus_ = false;
    // No focus widget in the window means that nothing else has taken the focus in the meantime.
    if (window()->focusWidget() == nullptr)
      button_->setFocus(refocusRing_ ? Qt::TabFocusReason : Qt::OtherFocusReason);
  }
}

// Compares the new inputs with the old ones before they are replaced, then refreshes only what the
// differences touch. A handler counts as changed only when it appears or disappears; swapping one
// for another needs no new picture, since the click looks up the current one.
void OrbitControl::setInputs(OrbitInputs inputs) {
  const bool modeChanged = inputs.mode != inputs_.mode;
  const bool handlerChanged =
      static_cast<bool>(inputs.onPressed) != static_cast<bool>(inputs_.onPressed);
  const bool labelChanged = inputs.actionLabel != inputs_.actionLabel;
  const bool headlineChanged = inputs.headline != inputs_.headline;
  inputs_ = std::move(inputs);
  setButtonEnabled(static_cast<bool>(inputs_.onPressed));
  if (headlineChanged || modeChanged) applyTexts();
  if (modeChanged || labelChanged || handlerChanged) {
    // The old pictures are kept before new ones are made. If a fade is still running, the next
    // starts from its target picture, not from the mixture on the screen.
    previousDisc_ = disc_;
    previousContent_ = content_;
    disc_ = discPixmap(inputs_.mode, static_cast<bool>(inputs_.onPressed));
    content_ = contentPixmap(inputs_.mode, inputs_.actionLabel);
    // The content is keyed by the mode: only a change of mode (or of the disc) cross-fades.
    if (!modeChanged && !handlerChanged) previousContent_ = QPixmap();
    startFade();
    button_->update();
    visual_->update();
  }
  if (modeChanged || labelChanged || handlerChanged || headlineChanged) stillDirty_ = true;
  if (modeChanged) configure();
  if (needsRepaint(paintInputs(), painted_)) visual_->update();
  painted_ = paintInputs();
  // startFade does not start the timer, so this call is what sets a fade moving when the clock
  // itself stands still.
  updateTicker();
}

// A theme change is not cross-faded: the previous pictures carry the old colours, so they are
// dropped and any running fade ends. The disc and content have the colours baked in and are made
// anew.
void OrbitControl::setTheme(const OrbitTheme& theme) {
  theme_ = theme;
  QPalette headline = headline_->palette();
  headline.setColor(QPalette::WindowText, theme_.ink);
  headline_->setPalette(headline);
  QPalette caption = caption_->palette();
  caption.setColor(QPalette::WindowText, theme_.muted);
  caption_->setPalette(caption);
  disc_ = discPixmap(inputs_.mode, static_cast<bool>(inputs_.onPressed));
  content_ = contentPixmap(inputs_.mode, inputs_.actionLabel);
  previousDisc_ = QPixmap();
  previousContent_ = QPixmap();
  fade_ = 1.0;
  painted_ = paintInputs();
  stillDirty_ = true;
  // The widgets under the control follow the theme too.
  refreshBackdrop();
  visual_->update();
}

// Negative lengths count as zero. The clock is configured again only when reduced motion switches
// on or off; another length just changes the speed of the fades.
void OrbitControl::setMotion(int milliseconds) {
  const bool wasReduced = reduceMotion();
  motionMs_ = std::max(0, milliseconds);
  if (wasReduced != reduceMotion()) {
    configure();
    stillDirty_ = true;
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

// Under reduced motion the fade is finished at once and the previous pictures are released.
// Otherwise the caller must have stored them beforehand and must call updateTicker afterwards, as
// setInputs does.
void OrbitControl::startFade() {
  fade_ = reduceMotion() ? 1.0 : 0.0;
  if (fade_ >= 1.0) {
    previousDisc_ = QPixmap();
    previousContent_ = QPixmap();
  }
}

// Moves the clock and the fade on by the elapsed time and asks for a repaint only if something
// changed and can be seen. The state advances even when nothing is drawn, so a hidden fade still
// comes to its end.
void OrbitControl::advance(std::chrono::microseconds elapsed) {
  const double before = clock_.value();
  const bool wasRunning = clock_.running();
  clock_.advance(elapsed);
  bool changed = wasRunning && clock_.value() != before;
  if (fade_ < 1.0) {
    // Microseconds over the fade's length in microseconds: with a motion of 200 ms, a 16 ms frame
    // adds 16000 / 200000 = 0.08.
    fade_ = std::min(1.0, fade_ + static_cast<double>(elapsed.count()) / (motionMs_ * 1000.0));
    if (fade_ >= 1.0) {
      previousDisc_ = QPixmap();
      previousContent_ = QPixmap();
      // From here on frames are mixed again, and the still picture has to hold the new disc alone.
      stillDirty_ = true;
    }
    changed = true;
  }
  // Nothing is drawn for a frame no one can see (minimised, scrolled out of view).
  if (changed && canBeSeen() && !visual_->visibleRegion().isEmpty()) {
    // Cheap when nothing has moved, since an unchanged key returns early.
    refreshBackdrop();
    if (mixesFrames()) {
      // Only the rectangle around what moved, now and in the frame before, is drawn again.
      const QRect moved = composeFrame();
      // composeFrame answers in device pixels and update() takes logical ones. toAlignedRect
      // rounds outwards, so at a ratio of 1.5 a left edge at pixel 100 becomes 66, not 67, and no
      // changed pixel is left out.
      const qreal dpr = devicePixelRatioF();
      if (!moved.isEmpty())
        visual_->update(
            QRectF(QPointF(moved.topLeft()) / dpr, QSizeF(moved.size()) / dpr).toAlignedRect());
    } else {
      visual_->update();
    }
  }
  updateTicker();
}

// Uses the measured time rather than the timer's interval, so late ticks make the motion coarser
// but not slower.
void OrbitControl::onFrame() {
  const qint64 nanos = frameClock_.nsecsElapsed();
  frameClock_.restart();
  advance(std::chrono::microseconds(nanos / 1000));
}

bool OrbitControl::canBeSeen() const {
  return design::canBeSeen(this);
}

namespace {

// Whether `w` paints every pixel of its rectangle, so that nothing behind it shows through.
bool paintsAllOfItself(const QWidget* w) {
  // Three ways to be opaque: the widget promises to paint all its pixels, it fills itself with an
  // opaque brush, or it is a window without a translucent background.
  if (w->testAttribute(Qt::WA_OpaquePaintEvent)) return true;
  if (w->autoFillBackground() && w->palette().brush(w->backgroundRole()).isOpaque()) return true;
  return w->isWindow() && !w->testAttribute(Qt::WA_TranslucentBackground);
}

}  // namespace

// Paints what lies under the control into backdrop_, unless the key shows that nothing relevant
// changed. While the control is invisible, a forced request is only remembered and takes effect on
// the next visible call. If no ancestor is opaque the backdrop stays null, and drawing falls back
// to paintDirect.
void OrbitControl::refreshBackdrop(bool force) {
  if (!isVisible()) {
    backdropStale_ = backdropStale_ || force;
    return;
  }
  // The widgets under the control, up to the first one that paints all of its rectangle.
  std::vector<QWidget*> chain;
  QWidget* root = nullptr;
  for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
    chain.push_back(w);
    if (paintsAllOfItself(w)) {
      root = w;
      break;
    }
  }
  watchAncestors(chain);
  const design::V2Theme& page = design::theme();
  const BackdropKey key{root,
                        root != nullptr ? mapTo(root, QPoint(0, 0)) : QPoint(),
                        root != nullptr ? root->size() : QSize(),
                        devicePixelRatioF(),
                        page.pageBackground.argb,
                        page.isDark};
  if (!force && !backdropStale_ && key == backdropKey_) return;
  backdropKey_ = key;
  backdropStale_ = false;
  QImage image;
  if (root != nullptr) {
    // Each of them paints its part of the control's rectangle, without its children, from the
    // bottom up: what the window shows where the control is, without the control.
    image = QImage(size() * key.dpr, QImage::Format_RGB32);
    image.setDevicePixelRatio(key.dpr);
    image.fill(Qt::black);
    QPainter p(&image);
    // The chain starts with the nearest parent, so it is walked backwards to paint the opaque root
    // first.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      QWidget* w = *it;
      // The region is the control's rectangle in the coordinates of w, and render() puts its
      // corner at the image's origin, so all the layers line up. Only the root adds its window
      // background; the others would cover what has been painted below them.
      w->render(&p, QPoint(0, 0), QRegion(QRect(mapTo(w, QPoint(0, 0)), size())),
                w == root ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
    }
  }
  backdrop_ = std::move(image);
  // An opaque widget spares Qt from painting what is under it. That promise holds only while there
  // is a backdrop to paint first.
  visual_->setAttribute(Qt::WA_OpaquePaintEvent, !backdrop_.isNull());
  stillDirty_ = true;
  visual_->update();
}

// Moves the event filter from the old chain to the new one and does nothing if they are equal.
// Ancestors destroyed meanwhile read as null in their QPointer, so such a chain counts as
// different.
void OrbitControl::watchAncestors(const std::vector<QWidget*>& chain) {
  if (std::equal(chain.begin(), chain.end(), watchedAncestors_.begin(), watchedAncestors_.end(),
                 [](QWidget* a, const QPointer<QWidget>& b) { return a == b.data(); }))
    return;
  const auto watched = [&](const QWidget* w) {
    return std::find(chain.begin(), chain.end(), w) != chain.end();
  };
  // The window is also watched by watchWindow, so its filter stays even when it has left the
  // chain.
  for (const QPointer<QWidget>& w : watchedAncestors_)
    if (w && !watched(w) && w != watchedWindow_) w->removeEventFilter(this);
  watchedAncestors_.clear();
  for (QWidget* w : chain) {
    w->installEventFilter(this);
    watchedAncestors_.emplace_back(w);
  }
}

void OrbitControl::updateTicker() {
  const bool want = canBeSeen() && (clock_.running() || fade_ < 1.0);
  if (!want) {
    ticker_.stop();
    return;
  }
  // The fast cycles and the fades get 60 frames a second. In a slow cycle the satellite, the
  // fastest shape, moves at most 1.9 pixels a frame (30 frames a second connected, about 18 idle
  // and 12 paused); a fade that ends in a slow mode drops back to that rate.
  const bool fast = fade_ < 1.0 || clock_.plan().period < std::chrono::seconds(10);
  int interval = 16;
  if (!fast) {
    constexpr double kSatelliteStep = 1.9;  // pixels a frame
    const double radius = 0.45 * std::min(kOrbitBoxWidth, kOrbitBoxHeight);
    const double seconds = std::chrono::duration<double>(clock_.plan().period).count();
    const double pixelsPerSecond = 1.14 * radius * 2 * kPi / seconds;
    interval = std::clamp(static_cast<int>(1000 * kSatelliteStep / pixelsPerSecond), 33, 100);
  }
  if (ticker_.isActive() && ticker_.interval() == interval) return;
  if (!ticker_.isActive()) frameClock_.restart();
  ticker_.start(interval);
}

// The window changes when the control is moved to another parent, and its native handle can appear
// or be replaced later. The handle is watched as well because expose events go to it, not to the
// widget.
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

// Keeps the globe's outline with its parallels and the orbit line as two pictures, because the
// meridians are drawn between them. They are redone when the size, pixel ratio or colours change.
// The frame's geometry is not part of the key: a parallel, tilt or orbit that varied with the
// clock would stay at its old place.
void OrbitControl::updateStaticLayers(const OrbitFrame& f, const QColor& accent) {
  const QColor line = withAlpha(theme_.ink, 0.12);
  const QColor orbit = withAlpha(accent, 0.4);
  const QSize size = visual_->size();
  const StaticLayerKey key{size, devicePixelRatioF(), line.rgba(), orbit.rgba()};
  if (!globe_.isNull() && key == staticLayerKey_) return;
  staticLayerKey_ = key;
  globe_ = blankImage(size, key.dpr);
  orbitLine_ = blankImage(size, key.dpr);
  QPainter p(&globe_);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(line, 1.0);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QPointF c(f.centre.x, f.centre.y);
  p.drawEllipse(c, f.radius, f.radius);
  for (const OrbitEllipse& e : f.parallels)
    p.drawEllipse(QPointF(e.centre.x, e.centre.y), e.width / 2, e.height / 2);
  p.end();
  p.begin(&orbitLine_);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(c);
  p.rotate(f.tilt * 180 / kPi);
  pen.setWidthF(1.4);
  pen.setColor(orbit);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(-f.orbit.width / 2, -f.orbit.height / 2, f.orbit.width, f.orbit.height));
}

OrbitFrame OrbitControl::currentFrame() const {
  return orbitFrame(inputs_.mode, clock_.value(), reduceMotion(), visual_->width(),
                    visual_->height());
}

// Hover and press count only when there is a handler, while the focus ring is independent of it.
// rebuildStill stores the result, and composeFrame compares against it.
OrbitControl::Marks OrbitControl::marks() const {
  const bool handler = static_cast<bool>(inputs_.onPressed);
  const bool down = handler && button_->isDown();
  return {handler && (down || button_->underMouse()), down, button_->showsFocusRing()};
}

void OrbitControl::paintCover(QPainter& p) const {
  const QRect disc = discRect();
  // The disc picture is larger than the disc by the glow's margin on each side, so it starts that
  // much further up and left.
  const QPoint at = disc.topLeft() - QPoint(kGlowMargin, kGlowMargin);
  if (fade_ < 1.0 && !previousDisc_.isNull()) {
    p.setOpacity(1.0 - fade_);
    p.drawPixmap(at, previousDisc_);
    p.setOpacity(fade_);
  }
  p.drawPixmap(at, disc_);
  p.setOpacity(1.0);
  button_->paintContent(p);
  const Marks m = marks();
  if (!m.tint && !m.ring) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF button(button_->geometry());
  if (m.tint) {
    p.setPen(Qt::NoPen);
    // White at about 18 percent when pressed and 8 percent when hovered.
    p.setBrush(QColor(255, 255, 255, m.down ? 46 : 20));
    p.drawEllipse(button.adjusted(1, 1, -1, -1));
  }
  if (m.ring) {
    p.setPen(QPen(theme_.ink, 3));
    p.setBrush(Qt::NoBrush);
    // Half of the 3 pixel pen falls outside the path, so an inset of 1.5 keeps the ring's outer
    // edge on the button's edge.
    p.drawEllipse(button.adjusted(1.5, 1.5, -1.5, -1.5));
  }
  p.restore();
}

// Draws with QPainter the same arc, satellite and ring that composeFrame mixes in by hand. The
// widths and opacities (2.5, 0.18, 1.4) must agree in both, or the picture jumps when a fade ends
// and the other way of drawing takes over.
void OrbitControl::paintMoving(QPainter& p, const OrbitFrame& f, const QColor& accent) const {
  const QPointF c(f.centre.x, f.centre.y);
  QPen pen(accent, 2.5);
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
  p.setBrush(withAlpha(accent, 0.18));
  const QPointF satellite(f.satellite.x, f.satellite.y);
  p.drawEllipse(satellite, f.satelliteHalo, f.satelliteHalo);
  p.setBrush(accent);
  p.drawEllipse(satellite, f.satelliteDot, f.satelliteDot);
  p.restore();
  if (f.ringRadius) {
    pen.setWidthF(1.4);
    pen.setColor(withAlpha(accent, f.ringAlpha));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, *f.ringRadius, *f.ringRadius);
  }
}

void OrbitControl::paintDirect(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  if (!backdrop_.isNull()) p.drawImage(0, 0, backdrop_);
  const OrbitFrame f = currentFrame();
  const QColor accent = orbitModeColours(inputs_.mode, theme_).accent;
  updateStaticLayers(f, accent);
  // The outline and parallels, the meridians in the same pen, then the orbit over them.
  p.drawImage(0, 0, globe_);
  p.setPen(QPen(withAlpha(theme_.ink, 0.12), 1.0));
  p.setBrush(Qt::NoBrush);
  for (const OrbitEllipse& e : f.meridians)
    p.drawEllipse(QPointF(e.centre.x, e.centre.y), e.width / 2, e.height / 2);
  p.drawImage(0, 0, orbitLine_);
  paintMoving(p, f, accent);
  // The disc with its glow and the button's content in front of the globe, then the texts.
  paintCover(p);
  headline_->paintText(p);
  caption_->paintText(p);
}

// Draws the current state step by step into an image of its own, whichever way the window is being
// painted. It is not const because paintDirect may renew the static layers.
QImage OrbitControl::referenceFrame() {
  const qreal dpr = devicePixelRatioF();
  QImage image = blankImage(visual_->size(), dpr);
  QPainter p(&image);
  paintDirect(p);
  return image;
}

bool OrbitControl::mixesFrames() const {
  // Cross-fades change every layer on every frame: they are drawn step by step, as is everything
  // while nothing is known of what lies under the control.
  return !backdrop_.isNull() && fade_ >= 1.0 &&
         backdrop_.size() == visual_->size() * devicePixelRatioF();
}

// Composes here as well, since repaints also come from hover, theme changes or the window system.
// If advance has already mixed this clock value, the call returns early. The source rectangle is
// in device pixels: at a ratio of 2, an area of 30 by 40 at (10, 20) is read as 60 by 80 at (20,
// 40).
void OrbitControl::paintVisual(QPainter& p, const QRect& area) {
  if (!mixesFrames()) {
    paintDirect(p);
    return;
  }
  composeFrame();
  const qreal dpr = devicePixelRatioF();
  const QRect pixels = QRectF(QPointF(area.topLeft()) * dpr, QSizeF(area.size()) * dpr)
                           .toAlignedRect()
                           .intersected(frame_.rect());
  p.drawImage(area.topLeft(), frame_, pixels);
}

void OrbitControl::rebuildStill(const OrbitFrame& f, const QColor& accent) {
  const qreal dpr = devicePixelRatioF();
  const QSize size = visual_->size();
  updateStaticLayers(f, accent);
  QImage cover = blankImage(size, dpr);
  {
    QPainter p(&cover);
    p.setRenderHint(QPainter::Antialiasing);
    paintCover(p);
  }
  composedMarks_ = marks();
  // Under the disc and the texts: `under` as it is, and what lies behind the orbit line.
  const auto picture = [&](const std::function<void(QPainter&)>& under) {
    QImage image = backdrop_.copy();
    QPainter p(&image);
    under(p);
    p.drawImage(0, 0, cover);
    // The texts on an opaque picture, drawn as they are drawn on the window.
    headline_->paintText(p);
    caption_->paintText(p);
    return image;
  };
  const QColor line = withAlpha(theme_.ink, 0.12);
  QImage still = picture([&](QPainter& p) {
    p.drawImage(0, 0, globe_);
    p.drawImage(0, 0, orbitLine_);
  });
  const QImage lined = picture([&](QPainter& p) {
    p.drawImage(0, 0, globe_);
    p.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), line);
    p.drawImage(0, 0, orbitLine_);
  });
  const QImage lit =
      picture([&](QPainter& p) { p.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), accent); });
  // The plane keeps the three pictures, pixel by pixel; the frame starts as the still one.
  plane_.reset(still, lined, lit);
  frame_ = std::move(still);
  meridianBounds_ = frontBounds_ = QRect();
  meridiansShown_.reset();
  meridianCoverKept_ = false;
  stillDirty_ = false;
  composedValue_ = -1;
}

QRect OrbitControl::composeFrame() {
  namespace raster = orbit_raster;
  const OrbitFrame f = currentFrame();
  const QColor accent = orbitModeColours(inputs_.mode, theme_).accent;
  if (marks() != composedMarks_) stillDirty_ = true;
  QRect changed;
  if (stillDirty_) {
    rebuildStill(f, accent);
    changed = frame_.rect();
  }
  if (composedValue_ == clock_.value()) return changed;
  composedValue_ = clock_.value();
  QRectF moved;
  const auto around = [&](double x, double y, double halfWidth, double halfHeight) {
    moved |= QRectF(x - halfWidth - 2, y - halfHeight - 2, 2 * halfWidth + 4, 2 * halfHeight + 4);
  };

  const double dpr = devicePixelRatioF();
  // The meridians, behind the orbit: stroked again once an edge has moved a pixel since they were
  // drawn, else their coverage put back (the same values, so their pixels do not change).
  double shift = 1.0;
  if (meridiansShown_) {
    shift = 0;
    for (std::size_t i = 0; i < f.meridians.size(); ++i)
      shift =
          std::max(shift, std::abs(f.meridians[i].width - (*meridiansShown_)[i].width) / 2 * dpr);
  }
  if (shift >= 1.0 || !meridianCoverKept_) {
    changed |= meridianBounds_;
    for (const OrbitEllipse& e : f.meridians)
      raster::strokeEllipse(
          plane_, raster::Layer::behind, 0.12,
          {e.centre.x * dpr, e.centre.y * dpr, e.width / 2 * dpr, e.height / 2 * dpr, 0}, dpr,
          std::nullopt);
    for (const OrbitEllipse& e : f.meridians)
      around(e.centre.x * dpr, e.centre.y * dpr, e.width / 2 * dpr, e.height / 2 * dpr);
    // Nothing else is in the plane yet: what it covers is the meridians'. It is kept only while
    // they move slowly enough for the next frame to want it (not in the fast cycles).
    meridianCover_.clear();
    meridianCoverKept_ = shift < 2.0;
    if (meridianCoverKept_) {
      meridianCover_.reserve(plane_.touched.size());
      for (const std::uint32_t i : plane_.touched)
        meridianCover_.emplace_back(i, plane_.values[i].cover);
    }
    meridiansShown_ = f.meridians;
    meridianBounds_ = moved.toAlignedRect().intersected(frame_.rect());
    changed |= meridianBounds_;
    moved = QRectF();
  } else {
    for (const auto& [i, cover] : meridianCover_) {
      if (plane_.values[i].cover == 0) plane_.touched.push_back(i);
      plane_.values[i].cover += cover;
    }
  }
  // What the shapes in front change: those of the frame before, and those of this one.
  changed |= frontBounds_;
  // The arc, the satellite and the failed ring, in front of the orbit.
  const double cx = f.centre.x * dpr;
  const double cy = f.centre.y * dpr;
  if (f.arcSweep) {
    // The angles Qt's arc would be drawn with, in whole sixteenths of a degree.
    const double from = -sixteenths(f.satelliteAngle) / 16.0 * kPi / 180;
    const double sweep = -sixteenths(*f.arcSweep) / 16.0 * kPi / 180;
    raster::strokeEllipse(plane_, raster::Layer::front, 1.0,
                          {cx, cy, f.orbit.width / 2 * dpr, f.orbit.height / 2 * dpr, f.tilt},
                          2.5 * dpr, raster::Arc{from, sweep});
    // The box of the whole turned orbit, with room for the line.
    const double a = f.orbit.width / 2 * dpr;
    const double b = f.orbit.height / 2 * dpr;
    const double c = std::cos(f.tilt);
    const double s = std::sin(f.tilt);
    around(cx, cy, std::sqrt(a * a * c * c + b * b * s * s) + 2,
           std::sqrt(a * a * s * s + b * b * c * c) + 2);
  }
  const double sx =
      cx + (f.satellite.x * std::cos(f.tilt) - f.satellite.y * std::sin(f.tilt)) * dpr;
  const double sy =
      cy + (f.satellite.x * std::sin(f.tilt) + f.satellite.y * std::cos(f.tilt)) * dpr;
  raster::fillCircle(plane_, raster::Layer::front, 0.18, sx, sy, f.satelliteHalo * dpr);
  raster::fillCircle(plane_, raster::Layer::front, 1.0, sx, sy, f.satelliteDot * dpr);
  around(sx, sy, f.satelliteHalo * dpr, f.satelliteHalo * dpr);
  if (f.ringRadius) {
    const double r = *f.ringRadius * dpr;
    raster::strokeEllipse(plane_, raster::Layer::front, f.ringAlpha, {cx, cy, r, r, 0}, 1.4 * dpr,
                          std::nullopt);
    around(cx, cy, r + 1, r + 1);
  }
  // Put back the pixels only the previous frame's shapes covered, and mix the new ones.
  raster::compose(frame_, plane_);
  frontBounds_ = moved.toAlignedRect().intersected(frame_.rect());
  return changed | frontBounds_;
}

// Renders the disc into a picture with kGlowMargin of room on every side, which paintCover takes
// off again when placing it. The glow is drawn only for a disc that has a press handler, which is
// why setInputs makes a new picture when the handler comes or goes.
QPixmap OrbitControl::discPixmap(OrbitMode mode, bool glowing) const {
  const qreal dpr = devicePixelRatioF();
  const int side = kOrbitDiscSize + 2 * kGlowMargin;
  QPixmap pixmap = blankPixmap({side, side}, dpr);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const OrbitModeColours colours = orbitModeColours(mode, theme_);
  const QPointF centre(side / 2.0, side / 2.0);
  const double radius = kOrbitDiscSize / 2.0;
  if (glowing) {
    paintBlurredCircle(p, centre, radius + 4, kGlowBlurSigma, withAlpha(colours.glow, 0.38));
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(colours.glow, 0.14));
    p.drawEllipse(centre, radius + 10, radius + 10);
  }
  const QRectF disc(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  // Centred at (-0.3, -0.4) of the disc's box, radius 0.95 of its side.
  QRadialGradient fill(QPointF(disc.center().x() - 0.3 * radius, disc.center().y() - 0.4 * radius),
                       0.95 * kOrbitDiscSize);
  const std::size_t n = colours.discStops.size();
  // Spreads the stops evenly: three of them land at 0, 0.5 and 1. A single stop is put at 0, which
  // avoids dividing by zero.
  for (std::size_t i = 0; i < n; ++i)
    fill.setColorAt(n == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1),
                    colours.discStops[i]);
  p.setBrush(fill);
  p.setPen(QPen(withAlpha(Qt::white, theme_.dark ? 0.16 : 0.5), 1.0));
  // Moving the path in by half the pen's width keeps the one pixel outline inside the disc.
  p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
  return pixmap;
}

// Renders the icon above the label as one column centred in the disc's square. Mode, label and
// theme are baked in, so setInputs and setTheme replace the picture when one of them changes.
QPixmap OrbitControl::contentPixmap(OrbitMode mode, const QString& label) const {
  const qreal dpr = devicePixelRatioF();
  QPixmap pixmap = blankPixmap({kOrbitDiscSize, kOrbitDiscSize}, dpr);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const OrbitModeColours colours = orbitModeColours(mode, theme_);
  const double inner = kOrbitDiscSize - 2 * kButtonInset;
  const QFont labelFont = interFont(kLabelSize, QFont::Bold);  // size 19, weight 700
  const QFontMetricsF metrics(labelFont);
  const double labelHeight = metrics.height();
  const double column = kIconSize + kIconGap + labelHeight;
  const double top = (kOrbitDiscSize - column) / 2;
  design::paintIcon(p, colours.icon, QRectF(0, top, kOrbitDiscSize, kIconSize), kIconSize,
                    colours.content);
  p.setPen(colours.content);
  // One line, shrunk to fit the disc's inner width.
  const double textWidth = metrics.horizontalAdvance(label);
  // Only shrinks: a label 1.25 times as wide as the room gets a scale of 0.8, and a shorter or
  // empty one keeps 1.
  const double scale = textWidth > inner ? inner / textWidth : 1.0;
  p.setFont(labelFont);
  p.save();
  // The origin is moved to the middle of the label's line, so scaling shrinks the text around its
  // own centre and it stays in place under the icon.
  p.translate(kOrbitDiscSize / 2.0, top + kIconSize + kIconGap + labelHeight / 2);
  p.scale(scale, scale);
  // One extra unit on each side keeps rounding of the measured width from cutting into the text.
  p.drawText(QRectF(-textWidth / 2 - 1, -labelHeight / 2, textWidth + 2, labelHeight),
             Qt::AlignCenter | Qt::TextSingleLine, label);
  p.restore();
  return pixmap;
}

}  // namespace quillmere::ui
