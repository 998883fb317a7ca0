/*
 * Draws an input field's fill, border, magnifier, label and hint around a frameless, see-through
 * QLineEdit child that does the editing. Edits, text set by code and focus changes of the child
 * lead to update(), and paintEvent works out the look afresh from the child's focus and text, so
 * no label state is stored. The child's place comes from place(), which shares its horizontal
 * constants with the painting so that label and text line up.
 */
#include "ui/elements/v2_search_field.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>

#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui::design {

namespace {
constexpr int kIconLeft = 12;
constexpr int kIconSize = 24;
// 12 + 24 + 16 = 52 pixels, so at a width of 280 the text gets 280 - 52 - 16 = 212.
constexpr int kTextLeft = kIconLeft + kIconSize + 16;
constexpr int kTextRight = 16;
}  // namespace

V2SearchField::V2SearchField(const QString& label, const QString& hint, QWidget* parent)
    : QWidget(parent), label_(label), hint_(hint), edit_(new QLineEdit(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(56);
  // Focus given to the field lands on the child, which is why focus is asked of edit_ everywhere
  // else.
  setFocusProxy(edit_);
  setCursor(Qt::IBeamCursor);
  edit_->setFrame(false);
  edit_->setAttribute(Qt::WA_TranslucentBackground);
  edit_->setAccessibleName(label);
  // The child's focus events do not reach this widget's own handlers; the filter sees them.
  edit_->installEventFilter(this);
  // textEdited is emitted for the user's edits but not for QLineEdit::setText, which keeps
  // setText() from calling onChanged_.
  QObject::connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
    update();
    if (onChanged_) onChanged_(text);
  });
  // Covers text set by code as well, so that the label floats or drops back then too.
  QObject::connect(edit_, &QLineEdit::textChanged, this, [this] { update(); });
  place();
}

QString V2SearchField::text() const {
  return edit_->text();
}

void V2SearchField::setText(const QString& text) {
  // Setting an equal text again would still move the cursor to the end and drop the selection and
  // undo history.
  if (text != edit_->text()) edit_->setText(text);
}

void V2SearchField::setOnChanged(std::function<void(const QString&)> onChanged) {
  onChanged_ = std::move(onChanged);
}

bool V2SearchField::floating() const {
  return edit_->hasFocus() || !edit_->text().isEmpty();
}

// Below a width of 68 the margins leave nothing, and the child gets width 0 instead of a negative
// one.
void V2SearchField::place() {
  // The text sits under the floated label.
  edit_->setGeometry(kTextLeft, 22, std::max(0, width() - kTextLeft - kTextRight), 26);
}

void V2SearchField::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

bool V2SearchField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    update();
  // The focus event is only observed: the base returns false for it, so the child still handles
  // it.
  return QWidget::eventFilter(watched, event);
}

void V2SearchField::paintEvent(QPaintEvent*) {
  const V2Theme& t = theme();
  const V2InputStyle& s = t.input;
  // The line edit paints its text in the theme's ink.
  QPalette palette = edit_->palette();
  // A new palette causes another repaint, so it is set only when the ink differs from the theme's,
  // not on every paint. The font is renewed under the same test.
  if (palette.color(QPalette::Text) != toQColor(s.text)) {
    palette.setColor(QPalette::Text, toQColor(s.text));
    palette.setColor(QPalette::PlaceholderText, toQColor(s.label));
    palette.setColor(QPalette::Base, Qt::transparent);
    edit_->setPalette(palette);
    edit_->setFont(fontOf(t.text.bodyLarge));
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool focused = edit_->hasFocus();
  const double border = focused ? s.focusedBorderWidth : s.borderWidth;
  // The pen is centred on its path, so the path moves in by half the border: 1 pixel for a border
  // of 2, which then fills pixels 0 to 2.
  const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
  painter.setPen(QPen(toQColor(focused ? s.focusedBorder : s.border), border));
  painter.setBrush(toQColor(s.fill));
  painter.drawRoundedRect(box, s.radius, s.radius);
  paintIcon(painter, V2Icon::search,
            QRectF(kIconLeft, (height() - kIconSize) / 2.0, kIconSize, kIconSize), kIconSize,
            toQColor(t.muted));

  const bool up = floating();
  const V2TextStyle labelStyle = up ? t.text.bodySmall.withColor(focused ? t.ink : s.label)
                                    : t.text.bodyLarge.withColor(s.label);
  const QFont labelFont = fontOf(labelStyle);
  const QFontMetricsF metrics(labelFont);
  painter.setFont(labelFont);
  painter.setPen(toQColor(labelStyle.color));
  // drawText takes a baseline, hence the ascent added to the top edge. A resting label 20 pixels
  // high in the 56 pixel field has its top at 28 - 10 = 18.
  const double baseline =
      up ? 8 + metrics.ascent() : height() / 2.0 - metrics.height() / 2 + metrics.ascent();
  painter.drawText(QPointF(kTextLeft, baseline),
                   metrics.elidedText(label_, Qt::ElideRight, width() - kTextLeft - kTextRight));
  // A floating label over empty text implies focus, so no separate focus test is needed.
  if (up && edit_->text().isEmpty()) {
    const QFont hintFont = fontOf(t.text.bodyLarge);
    const QFontMetricsF hm(hintFont);
    painter.setFont(hintFont);
    painter.setPen(toQColor(t.muted.withAlpha(0.7)));
    const QRect r = edit_->geometry();
    // QRect's centre rounds down: a child covering rows 22 to 47 gives 34, and the 1 added brings
    // it to the true middle, 35.
    painter.drawText(QPointF(r.left() + 2, r.center().y() - hm.height() / 2 + hm.ascent() + 1),
                     hm.elidedText(hint_, Qt::ElideRight, r.width()));
  }
}

}  // namespace quillmere::ui::design
