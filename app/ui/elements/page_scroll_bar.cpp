#include "ui/elements/page_scroll_bar.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>

#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui::design {

namespace {

// The platform style with one change: the bar overlaps the page by its whole width. A scroll area
// asks the bar's own style how far the bar overlaps its viewport and narrows the viewport only
// when the answer is 0. Only Fusion derives that answer from the transient hint; the Windows
// styles answer 0 whatever that hint says, so the answer itself is given here, on every platform.
class OverlayBarStyle final : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    if (metric == PM_ScrollView_ScrollBarOverlap) return PageScrollBar::kWidth;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

// One style for every page bar, owned by the application so that it outlives the bars.
QStyle* overlayBarStyle() {
  static QPointer<QStyle> style;
  if (style == nullptr) {
    style = new OverlayBarStyle;
    style->setParent(QCoreApplication::instance());
  }
  return style;
}

}  // namespace

PageScrollBar::PageScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_Hover);
  setStyle(overlayBarStyle());
}

bool PageScrollBar::event(QEvent* event) {
  const bool handled = QScrollBar::event(event);
  // The Windows styles mark a scroll bar as painting all of its pixels (WA_OpaquePaintEvent), so
  // nothing under it was painted: its strip kept whatever was there before (the other theme's
  // page) and the thumb was painted over its own earlier pictures. The bar paints only a thumb;
  // what lies under it is painted first. The style's polish comes before this event.
  if (event->type() == QEvent::Polish) setAttribute(Qt::WA_OpaquePaintEvent, false);
  return handled;
}

QSize PageScrollBar::sizeHint() const {
  return {kWidth, 100};
}

QSize PageScrollBar::minimumSizeHint() const {
  return {kWidth, 40};
}

void PageScrollBar::paintEvent(QPaintEvent*) {
  if (maximum() <= minimum()) return;
  // The thumb where the style has it, so that dragging it follows the pointer.
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect thumb =
      style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
  const double thickness = underMouse() || isSliderDown() ? 8 : 6;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(toQColor(theme().ink.withAlpha(isSliderDown() ? 0.4 : 0.22)));
  p.drawRoundedRect(
      QRectF(width() - thickness - 2, thumb.top() + 2, thickness, std::max(0, thumb.height() - 4)),
      thickness / 2, thickness / 2);
}

}  // namespace quillmere::ui::design
