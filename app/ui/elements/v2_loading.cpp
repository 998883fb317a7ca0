/*
 * Drives a spinner from a looping animation whose value, 0 to 1, sets the arc at each paint.
 * Motion setting, visibility watch and show event all lead to follow(), the one place that starts
 * the animation; it also chooses between arc and still hourglass. The loading row just places a
 * spinner beside its message.
 */
#include "ui/elements/v2_loading.h"

#include <QHBoxLayout>
#include <QPainter>

#include "ui/elements/can_be_seen.h"
#include "ui/elements/v2_motion_host.h"
#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_text.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui::design {

V2Spinner::V2Spinner(QWidget* parent)
    : QWidget(parent), seen_(new SeenWatch(this, [this](bool) { follow(); })) {
  setFixedSize(18, 18);
  setAttribute(Qt::WA_TranslucentBackground);
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  animation_.setDuration(1400);
  // A count of -1 loops until stopped.
  animation_.setLoopCount(-1);
  QObject::connect(&animation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  still_ = v2Motion().count() == 0;
  motionListener_ = V2MotionHost::instance().addListener([this] { follow(); });
}

V2Spinner::~V2Spinner() {
  // The listener captures this spinner and the host outlives it, so a listener left behind would
  // call into a destroyed object.
  V2MotionHost::instance().removeListener(motionListener_);
}

void V2Spinner::follow() {
  still_ = v2Motion().count() == 0;
  if (still_ || !seen_->seen()) {
    animation_.stop();
  } else if (animation_.state() != QAbstractAnimation::Running) {
    animation_.start();
  }
  update();
}

void V2Spinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The watch is refreshed first, because follow() decides from what it reports.
  seen_->recheck();
  follow();
}

void V2Spinner::hideEvent(QHideEvent* event) {
  animation_.stop();
  QWidget::hideEvent(event);
}

void V2Spinner::paintEvent(QPaintEvent*) {
  const V2Theme& t = theme();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (still_) {
    paintIcon(painter, V2Icon::hourglass, QRectF(rect()), 18, toQColor(t.accent));
    return;
  }
  const double phase = animation_.currentValue().toDouble();
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  painter.setPen(QPen(toQColor(t.accent), 2, Qt::SolidLine, Qt::RoundCap));
  // An arc that turns and breathes, as an indeterminate circular progress indicator.
  const int start = static_cast<int>(-phase * 360 * 16 * 2);
  // Runs from 0 at the loop's ends to 1 in its middle, so the arc spans 40 to 260 degrees; at
  // phase 0.25 it is 150.
  const double breathe = 0.5 - 0.5 * std::cos(phase * 2 * 3.14159265358979);
  const int span = static_cast<int>((40 + 220 * breathe) * 16);
  painter.drawArc(box, start, span);
}

V2Loading::V2Loading(const QString& message, QWidget* parent)
    : QWidget(parent),
      spinner_(new V2Spinner),
      message_(new V2Text(message, textStyle(&V2Typography::bodyMedium))) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(spinner_, 0, Qt::AlignVCenter);
  row->addWidget(message_, 1, Qt::AlignVCenter);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

}  // namespace quillmere::ui::design
