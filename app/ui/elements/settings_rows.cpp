/*
 * Builds settings rows from one shared layout: texts that take the free width, then an optional
 * trailing widget. The plain row only arranges what it is given, the switch row passes a click on
 * to its switch, and the press row is itself a button. Text styles are functions of the theme,
 * while paddings and spacing are read once, when the row is built.
 */
#include "ui/elements/settings_rows.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/elements/v2_icon_view.h"
#include "ui/elements/v2_switch.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui::design {

namespace {

// The row's layout: the texts taking the free width, then the trailing element, if any.
QHBoxLayout* rowLayout(QWidget* row, V2Text* title, QWidget* subtitle, QWidget* trailing) {
  const V2SettingsStyle& s = theme().settings;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, s.rowPaddingVertical, 0, s.rowPaddingVertical);
  layout->setSpacing(s.rowSpacing);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  texts->addWidget(title);
  if (subtitle != nullptr) texts->addWidget(subtitle);
  // The stretch of 1 gives spare width to the texts, which keeps the trailing widget at the right
  // edge.
  layout->addLayout(texts, 1);
  if (trailing != nullptr) layout->addWidget(trailing, 0, Qt::AlignVCenter);
  return layout;
}

}  // namespace

V2Text::StyleSource settingsRowTitle() {
  return [](const V2Theme& th) { return th.text.bodyLarge; };
}

V2Text::StyleSource settingsRowSubtitle() {
  return [](const V2Theme& th) { return th.text.bodyMedium.withColor(th.muted); };
}

QWidget* settingsListRow(const QString& title, QWidget* subtitle, QWidget* trailing,
                         QWidget* parent) {
  auto* row = new QWidget(parent);
  rowLayout(row, new V2Text(title, settingsRowTitle()), subtitle, trailing);
  return row;
}

// The toggle must not be null: the layout would accept that, but a release on the row reads it.
SwitchRow::SwitchRow(const QString& title, V2Text* subtitle, V2Switch* toggle, QWidget* parent)
    : QWidget(parent), toggle_(toggle) {
  rowLayout(this, new V2Text(title, settingsRowTitle()), subtitle, toggle);
}

void SwitchRow::mouseReleaseEvent(QMouseEvent* event) {
  // The release must fall inside the row, so dragging off it before letting go cancels the press.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      toggle_->isEnabled()) {
    toggle_->click();
  }
}

PressRow::PressRow(const QString& title, const QString& subtitle, V2Icon icon,
                   std::function<void()> onPress, QWidget* parent)
    : PaintedControl(parent) {
  // onPress must hold a callable, as calling an empty std::function throws std::bad_function_call.
  QObject::connect(this, &QAbstractButton::clicked, this, std::move(onPress));
  auto* titleText = new V2Text(title, settingsRowTitle());
  auto* subtitleText = new V2Text(subtitle, settingsRowSubtitle());
  rowLayout(this, titleText, subtitleText,
            new V2IconView(icon, theme().settings.rowIconSize,
                           [](const V2Theme& th) { return th.muted; }));
}

QSize PressRow::sizeHint() const {
  // The children make up the row's content, so the layout knows its size; without a layout the
  // result is an invalid QSize, which means no recommendation.
  return layout() ? layout()->sizeHint() : QSize();
}

QSize PressRow::minimumSizeHint() const {
  return layout() ? layout()->minimumSize() : QSize();
}

// Only the focus ring is drawn here; the texts and the icon are child widgets that paint
// themselves.
void PressRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintFocusRing(p, QRectF(rect()), theme().settings.pressRadius);
}

}  // namespace quillmere::ui::design
