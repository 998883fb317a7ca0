/*
 * Keeps the state and the rendered pictures of a round button, which paintCover draws on a painter
 * handed in from outside, since the button's own paintEvent is empty. setLook records mode, label
 * and handler, clears the pictures they affect and can start a fade; advanceFade moves it on by
 * elapsed time, and paintCover blends by its value. disc() and content() render a cleared picture
 * when it is next asked for. The hover, press and focus marks are in no picture: marks() reads
 * them at each paint, and notifyMarks reports that they may have changed.
 */
#include "ui/elements/orbit_button.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/elements/v2_qt.h"

namespace quillmere::ui::design {

namespace {

QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

QPixmap blankPixmap(QSize size, qreal dpr) {
  // Allocated in device pixels but painted in logical units, because the image carries its ratio:
  // a size of 100 at ratio 1.5 gives 150 pixels, and a painter on it still sees 100.
  QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  return QPixmap::fromImage(image);
}

// A blurred circle as a radial gradient: the edge of a disc of `radius` blurred with a Gaussian
// of `sigma` falls off as erfc.
void paintBlurredCircle(QPainter& p, QPointF centre, double radius, double sigma, QColor colour) {
  // Three sigmas past the edge the level is down to about 0.001, so the gradient can stop there
  // without a visible rim.
  const double outer = radius + 3 * sigma;
  QRadialGradient g(centre, outer);
  constexpr int kStops = 16;
  for (int i = 0; i <= kStops; ++i) {
    const double d = outer * i / kStops;
    // The level is 0.5 on the disc's edge, about 0.84 one sigma inside it and 0.16 one sigma
    // outside. Sigma must be above zero; blurSigma adds 0.5, so even a blur of 0 meets that.
    const double level = 0.5 * std::erfc((d - radius) / (sigma * std::numbers::sqrt2));
    g.setColorAt(static_cast<double>(i) / kStops,
                 withAlpha(colour, static_cast<double>(colour.alphaF()) * level));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(centre, outer, outer);
}

// A blur radius as the standard deviation of its Gaussian.
double blurSigma(double blur) {
  return blur * 0.57735 + 0.5;
}

}  // namespace

OrbitButton::OrbitButton(QWidget* parent) : PaintedControl(parent) {
  setObjectName("v2-connect");
}

QSize OrbitButton::sizeHint() const {
  return {kOrbitDiscSize, kOrbitDiscSize};
}

bool OrbitButton::hitButton(const QPoint& pos) const {
  // Measured from the centre, so the corners of the square widget do not react: with a side of
  // 100, the point (5, 5) is about 64 away and misses, while (50, 5) is 45 away and hits.
  const QPointF d = QPointF(pos) - QRectF(rect()).center();
  return std::hypot(d.x(), d.y()) <= width() / 2.0;
}

void OrbitButton::notifyMarks() {
  if (marksChanged_) marksChanged_();
}

void OrbitButton::interactionChanged() {
  notifyMarks();
}

bool OrbitButton::event(QEvent* event) {
  // The base class goes first, so that a callback which reads marks() finds the state this event
  // has led to.
  const bool handled = PaintedControl::event(event);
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
      notifyMarks();
      break;
    default:
      break;
  }
  return handled;
}

void OrbitButton::paintEvent(QPaintEvent*) {
  // The globe drawing in front of the button paints it, with its hover, press and focus marks.
}

void OrbitButton::setLook(OrbitMode mode, const QString& label, bool handler, bool animate) {
  const bool modeChanged = mode != mode_;
  const bool handlerChanged = handler != handler_;
  if (!modeChanged && !handlerChanged && label == label_) return;
  // The disc is drawn from the mode and the handler, the content from the mode and the label (the
  // handler only changes its opacity): what did not change is kept, and both sides of the fade
  // share that one picture.
  const bool discChanged = modeChanged || handlerChanged;
  const bool contentChanged = modeChanged || label != label_;
  // Taken before the fields below change: disc() and content() may render on demand from mode_,
  // label_ and handler_, and after the assignments they would give the new look as the outgoing
  // one.
  previousDisc_ = animate ? disc() : QPixmap();
  previousContent_ = animate && discChanged ? content() : QPixmap();
  mode_ = mode;
  label_ = label;
  handler_ = handler;
  if (discChanged) disc_ = QPixmap();
  if (contentChanged) content_ = QPixmap();
  fade_ = animate ? 0.0 : 1.0;
  if (fade_ >= 1.0) {
    previousDisc_ = QPixmap();
    previousContent_ = QPixmap();
  }
  update();
}

void OrbitButton::setStyle(const V2OrbitStyle& style) {
  style_ = style;
  redraw();
}

void OrbitButton::redraw() {
  // The outgoing pictures cannot be rendered again in the new style, as their mode and label are
  // no longer kept, so a running fade ends here.
  disc_ = QPixmap();
  content_ = QPixmap();
  previousDisc_ = QPixmap();
  previousContent_ = QPixmap();
  fade_ = 1.0;
}

bool OrbitButton::advanceFade(std::chrono::microseconds elapsed, int durationMs) {
  if (fade_ >= 1.0) return false;
  // Elapsed microseconds over the duration in microseconds: 16000 in a fade of 200 ms adds 0.08.
  // The result is true only on the step that completes the fade, and false both while it runs and
  // when none is running.
  fade_ = std::min(1.0, fade_ + static_cast<double>(elapsed.count()) / (durationMs * 1000.0));
  if (fade_ < 1.0) return false;
  previousDisc_ = QPixmap();
  previousContent_ = QPixmap();
  return true;
}

OrbitButton::Marks OrbitButton::marks() const {
  // Without a handler there is no tint for hover or press, but the focus ring still shows. A press
  // counts even when the pointer is elsewhere, as with a key.
  const bool down = handler_ && isDown();
  return {handler_ && (down || underMouse()), down, showsFocusRing()};
}

void OrbitButton::paintCover(QPainter& p) const {
  const int margin = style_.glowMargin;
  // The disc's picture is larger than the button by the glow margin on every side, so it starts up
  // and left of it. The painter must use the parent's coordinates, as pos() and geometry() do.
  const QPoint at = pos() - QPoint(margin, margin);
  if (fade_ < 1.0 && !previousDisc_.isNull()) {
    p.setOpacity(1.0 - fade_);
    p.drawPixmap(at, previousDisc_);
    p.setOpacity(fade_);
  }
  p.drawPixmap(at, disc());
  p.setOpacity(1.0);

  const double opacity = handler_ ? 1.0 : style_.disabledOpacity;
  if (fade_ < 1.0 && !previousContent_.isNull()) {
    // setOpacity replaces the earlier value, so the fade and the disabled opacity are multiplied
    // here: at 0.5 and a fade of 0.25, the old content gets 0.375 and the new 0.125.
    p.setOpacity(opacity * (1.0 - fade_));
    p.drawPixmap(pos(), previousContent_);
    p.setOpacity(opacity * fade_);
  } else {
    p.setOpacity(opacity);
  }
  p.drawPixmap(pos(), content());
  p.setOpacity(1.0);

  const Marks m = marks();
  if (!m.tint && !m.ring) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF button(geometry());
  if (m.tint) {
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(m.down ? style_.pressTint : style_.hoverTint));
    // One unit in, the tint leaves the disc's border, which is one unit wide, uncovered.
    p.drawEllipse(button.adjusted(1, 1, -1, -1));
  }
  if (m.ring) {
    const double w = style_.focusRingWidth;
    p.setPen(QPen(toQColor(style_.focusRing), w));
    p.setBrush(Qt::NoBrush);
    // Half the pen's width in, the whole stroke stays within the button.
    p.drawEllipse(button.adjusted(w / 2, w / 2, -w / 2, -w / 2));
  }
  p.restore();
}

// A null picture means out of date: setLook and redraw only clear it, and the next call here
// renders it from the current fields.
const QPixmap& OrbitButton::disc() const {
  // Drawn again for a screen of another pixel ratio.
  if (disc_.isNull() || disc_.devicePixelRatio() != devicePixelRatioF()) disc_ = discPixmap();
  return disc_;
}

const QPixmap& OrbitButton::content() const {
  if (content_.isNull() || content_.devicePixelRatio() != devicePixelRatioF())
    content_ = contentPixmap();
  return content_;
}

QPixmap OrbitButton::discPixmap() const {
  const qreal dpr = devicePixelRatioF();
  const int side = kOrbitDiscSize + 2 * style_.glowMargin;
  QPixmap pixmap = blankPixmap({side, side}, dpr);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const V2OrbitModeStyle& colours = style_.mode(static_cast<int>(mode_));
  const QColor glow = toQColor(colours.glow);
  const QPointF centre(side / 2.0, side / 2.0);
  const double radius = kOrbitDiscSize / 2.0;
  // The glow depends on the handler, which is why setLook clears the disc when only the handler
  // changes.
  if (handler_) {
    paintBlurredCircle(p, centre, radius + style_.glowSpread, blurSigma(style_.glowBlur),
                       withAlpha(glow, style_.glowAlpha));
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(glow, style_.spreadAlpha));
    p.drawEllipse(centre, radius + style_.spreadWidth, radius + style_.spreadWidth);
  }
  const QRectF disc(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  // Centred at (-0.3, -0.4) of the disc's box, radius 0.95 of its side.
  QRadialGradient fill(QPointF(disc.center().x() - 0.3 * radius, disc.center().y() - 0.4 * radius),
                       0.95 * kOrbitDiscSize);
  const std::size_t n = colours.discStops.size();
  // Stops are spread evenly: three lie at 0, 0.5 and 1. A single stop is put at 0, as the division
  // would be 0 by 0.
  for (std::size_t i = 0; i < n; ++i)
    fill.setColorAt(n == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1),
                    toQColor(colours.discStops[i]));
  p.setBrush(fill);
  p.setPen(QPen(withAlpha(toQColor(style_.discBorder), style_.discBorderAlpha), 1.0));
  p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
  return pixmap;
}

QPixmap OrbitButton::contentPixmap() const {
  const qreal dpr = devicePixelRatioF();
  QPixmap pixmap = blankPixmap({kOrbitDiscSize, kOrbitDiscSize}, dpr);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const V2OrbitModeStyle& colours = style_.mode(static_cast<int>(mode_));
  const QColor content = toQColor(colours.content);
  const double inner = kOrbitDiscSize - 2 * style_.buttonInset;
  QFont labelFont(kFontFamily);
  labelFont.setPixelSize(style_.labelSize);
  labelFont.setWeight(static_cast<QFont::Weight>(style_.labelWeight));
  const QFontMetricsF metrics(labelFont);
  const double labelHeight = metrics.height();
  const int iconSize = style_.iconSize;
  // Icon, gap and label are centred as one column: heights of 60, 10 and 30 in a disc of 200 start
  // at 50.
  const double column = iconSize + style_.iconGap + labelHeight;
  const double top = (kOrbitDiscSize - column) / 2;
  paintIcon(p, colours.icon, QRectF(0, top, kOrbitDiscSize, iconSize), iconSize, content);
  p.setPen(content);
  // One line, shrunk to fit the disc's inner width.
  const double textWidth = metrics.horizontalAdvance(label_);
  // Only ever shrinks: a label of 160 in an inner width of 120 gets 0.75, and one of 80 stays at
  // 1. The origin is moved to the label's centre before scaling, so the smaller text stays
  // centred.
  const double scale = textWidth > inner ? inner / textWidth : 1.0;
  p.setFont(labelFont);
  p.save();
  p.translate(kOrbitDiscSize / 2.0, top + iconSize + style_.iconGap + labelHeight / 2);
  p.scale(scale, scale);
  p.drawText(QRectF(-textWidth / 2 - 1, -labelHeight / 2, textWidth + 2, labelHeight),
             Qt::AlignCenter | Qt::TextSingleLine, label_);
  p.restore();
  return pixmap;
}

}  // namespace quillmere::ui::design
