/*
 * Draws a pill-shaped row of three section buttons and reports which one is pressed. The bar's
 * apply() hands one model to each item by index; the item keeps a copy, which both its painting
 * and the click handler read. A click only passes the item's section to onSelect_, and the
 * selected look changes when a later apply() brings a model that says so. Sizes flow the other
 * way: each item measures itself and the fixed-size bar is laid out around them.
 */
#include "ui/screens/v2_navigation_bar.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ui/design/v2_accessibility.h"
#include "ui/design/v2_qt.h"
#include "ui/design/v2_theme_host.h"

namespace quillmere::ui {

using design::theme;
using design::toQColor;
using design::V2TextStyle;
using design::V2Theme;

namespace {

constexpr int kItemInsetH = 20;
constexpr int kItemInsetV = 12;
constexpr int kIconSize = 19;
constexpr int kIconGap = 8;
constexpr int kBarInset = 4;
constexpr int kItemSpace = 2;

V2TextStyle labelStyle(const V2Theme& t, bool selected) {
  return t.text.labelLarge.withWeight(selected ? 700 : 500);
}

}  // namespace

V2NavigationItem::V2NavigationItem(QWidget* parent) : design::PaintedControl(parent) {}

void V2NavigationItem::apply(const NavigationItemModel& model) {
  if (model == model_) return;
  // Compared before model_ is overwritten. Only the label can change the width, because sizeHint()
  // measures in the selected weight whatever the state is and the icon size is fixed.
  const bool resized = model.label != model_.label;
  model_ = model;
  setObjectName(QString::fromStdString(model.key));
  const QString label = QString::fromStdString(model.label);
  setText(label);
  setAccessibleName(label);
  design::markSelectable(this, model.selected);
  if (resized) updateGeometry();
  update();
}

QSize V2NavigationItem::sizeHint() const {
  // Measured in the selected weight, so selecting an item never moves the others.
  const QFontMetricsF metrics(design::fontOf(labelStyle(theme(), true)));
  // A label 60 wide gives 40 + 19 + 8 + 60 = 127; the height is 24 + 20 = 44, as 20 exceeds the
  // icon's 19.
  const double width = 2.0 * kItemInsetH + kIconSize + kIconGap + metrics.horizontalAdvance(text());
  const double height = 2.0 * kItemInsetV + std::max<double>(kIconSize, 20);
  return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void V2NavigationItem::paintEvent(QPaintEvent*) {
  const V2Theme& t = theme();
  const bool selected = model_.selected;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  const double radius = box.height() / 2;
  QPainterPath shape;
  shape.addRoundedRect(box, radius, radius);
  if (selected) {
    painter.fillPath(shape, toQColor(t.ink));
  } else {
    paintStateLayer(painter, shape);
  }
  // On the selected (ink) pill the ring is drawn in the surface colour, so that it shows.
  paintFocusRing(painter, box.adjusted(1, 1, -1, -1), radius - 1,
                 selected ? t.surface : t.interaction.focusRing);
  const design::Color content = selected ? t.surface : t.muted;
  const V2TextStyle style = labelStyle(t, selected);
  const QFont font = design::fontOf(style);
  const QFontMetricsF metrics(font);
  // Measured in the weight being drawn, which for an unselected item is not the one sizeHint()
  // reserved room for; centring icon and label as one block hides the difference.
  const double contentWidth = kIconSize + kIconGap + metrics.horizontalAdvance(text());
  double x = box.center().x() - contentWidth / 2;
  design::paintIcon(painter, model_.icon,
                    QRectF(x, box.center().y() - kIconSize / 2.0, kIconSize, kIconSize), kIconSize,
                    toQColor(content));
  x += kIconSize + kIconGap;
  painter.setFont(font);
  painter.setPen(toQColor(content));
  // drawText() takes the baseline, so the ascent is added to the top of the centred line.
  painter.drawText(QPointF(x, box.center().y() - metrics.height() / 2 + metrics.ascent()), text());
}

V2NavigationBar::V2NavigationBar(QWidget* parent) : QWidget(parent) {
  setObjectName("navigation-bar");
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  // The ends get 4 + 2 = 6 and neighbours stand 2 * 2 = 4 apart, so each item has its 2 on both
  // sides.
  row->setContentsMargins(kBarInset + kItemSpace, kBarInset, kBarInset + kItemSpace, kBarInset);
  row->setSpacing(2 * kItemSpace);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    items_[i] = new V2NavigationItem(this);
    row->addWidget(items_[i]);
    // The section is read at the click, not here, where the items still hold default models.
    QObject::connect(items_[i], &QAbstractButton::clicked, this, [this, i] {
      if (onSelect_) onSelect_(items_[i]->model().section);
    });
  }
  setTabOrder(items_[0], items_[1]);
  setTabOrder(items_[1], items_[2]);
}

void V2NavigationBar::apply(const NavigationModel& model) {
  for (std::size_t i = 0; i < items_.size(); ++i)
    items_[i]->apply(model[i]);
}

void V2NavigationBar::paintEvent(QPaintEvent*) {
  const V2Theme& t = theme();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A 1-pixel pen is centred on its path; half a pixel inwards keeps the whole stroke inside the
  // widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(toQColor(t.outline.withAlpha(0.45)), 1));
  painter.setBrush(toQColor(t.surface.withAlpha(0.55)));
  painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

}  // namespace quillmere::ui
