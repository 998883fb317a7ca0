/*
 * Paints a checkable pill whose checked state is the selection; no second flag is kept. paintEvent
 * picks fill, border, label and focus colours from that state, then lays the state layer, focus
 * ring and content over the pill in that order. The size is always measured as if selected.
 */
#include "ui/elements/v2_chip.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui::design {

namespace {
constexpr int kCheckSize = 18;
constexpr int kCheckGap = 6;

V2TextStyle labelStyle(const V2Theme& t, bool selected) {
  return t.text.labelLarge.withWeight(selected ? t.chip.selectedLabelWeight : t.chip.labelWeight)
      .withColor(selected ? t.chip.selectedLabel : t.chip.label);
}
}  // namespace

V2Chip::V2Chip(const QString& label, QWidget* parent) : PaintedControl(parent) {
  setText(label);
  setCheckable(true);
  // Sibling chips do not uncheck each other, so keeping to one choice is up to the owner.
  setAutoExclusive(false);
  setAccessibleName(label);
}

void V2Chip::setSelected(bool selected) {
  if (selected == isChecked()) return;
  setChecked(selected);
  updateGeometry();
  update();
}

QSize V2Chip::sizeHint() const {
  const V2Theme& t = theme();
  // Measured in the selected weight whatever the state, so the chip keeps its width when the
  // weight changes.
  const V2TextStyle s = labelStyle(t, true);
  const QFontMetricsF metrics(fontOf(s));
  // With a horizontal padding of 10 and a label 60.3 wide: 20 + 8 + 60.3, then 24 for check and
  // gap, make 112.3, rounded up to 113.
  double width = 2.0 * t.chip.paddingHorizontal + 8 + metrics.horizontalAdvance(text());
  width += kCheckSize + kCheckGap;  // room for the check, so selecting never moves the layout
  const double height = 2.0 * t.chip.paddingVertical + std::max(lineHeightOf(s), 18.0);
  return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void V2Chip::paintEvent(QPaintEvent*) {
  const V2Theme& t = theme();
  const bool selected = isChecked();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half pixel puts the 1-pixel outline on whole pixels and keeps it inside the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = box.height() / 2;
  painter.setPen(QPen(toQColor(selected ? t.chip.selectedFill : t.chip.border), 1));
  painter.setBrush(toQColor(selected ? t.chip.selectedFill : t.chip.fill));
  painter.drawRoundedRect(box, radius, radius);
  QPainterPath shape;
  shape.addRoundedRect(box, radius, radius);
  paintStateLayer(painter, shape, selected ? t.chip.selectedLabel : t.interaction.stateLayer);
  // Inside the border, in the colour that stands out from the chip's own fill.
  const QRectF inside = QRectF(rect()).adjusted(1, 1, -1, -1);
  paintFocusRing(painter, inside, inside.height() / 2,
                 selected ? t.chip.selectedLabel : t.interaction.focusRing);
  const V2TextStyle s = labelStyle(t, selected);
  const QFont font = fontOf(s);
  const QFontMetricsF metrics(font);
  const double textWidth = metrics.horizontalAdvance(text());
  // Check, gap and label are centred as one group. Around a centre of 56, a label 60 wide starts
  // at 26 when unselected; selected, the check starts at 14 and the label at 38.
  double contentWidth = textWidth + (selected ? kCheckSize + kCheckGap : 0);
  double x = box.center().x() - contentWidth / 2;
  if (selected) {
    paintIcon(painter, V2Icon::check,
              QRectF(x, box.center().y() - kCheckSize / 2.0, kCheckSize, kCheckSize), kCheckSize,
              toQColor(t.chip.selectedLabel));
    x += kCheckSize + kCheckGap;
  }
  painter.setFont(font);
  painter.setPen(toQColor(s.color));
  painter.drawText(QPointF(x, box.center().y() - metrics.height() / 2 + metrics.ascent()), text());
}

}  // namespace quillmere::ui::design
