/*
 * Draws a recent location as a flag and one line of text, with a hover or press layer behind them.
 * The text lives in the button's own label and the country code in code_; setRow changes both
 * together and asks for a repaint.
 */
#include "ui/elements/recent_row.h"

#include <QPainter>
#include <algorithm>

#include "ui/elements/country_flag.h"
#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui::design {

namespace {
constexpr int kPreferredWidth = 200;
}  // namespace

RecentRow::RecentRow(QWidget* parent) : PaintedControl(parent) {
  setFixedHeight(theme().recentRow.height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RecentRow::setRow(const QString& value, const std::string& flagCountryCode) {
  if (value == text() && flagCountryCode == code_) return;
  code_ = flagCountryCode;
  setText(value);
  // The name is set as given, since the fallback taken from the label would drop any '&' in it.
  setAccessibleName(value);
  update();
}

QSize RecentRow::sizeHint() const {
  return {kPreferredWidth, theme().recentRow.height};
}

void RecentRow::paintEvent(QPaintEvent*) {
  const V2RecentRowStyle& s = theme().recentRow;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Set before the first drawing call, so the flag and the text fade alike.
  if (!isEnabled()) p.setOpacity(s.disabledOpacity);
  if (isEnabled() && (underMouse() || isDown())) {
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(s.layer.withAlpha(isDown() ? s.pressLayer : s.hoverLayer)));
    p.drawRoundedRect(QRectF(rect()), s.radius, s.radius);
  }
  paintFocusRing(p, QRectF(rect()), s.radius, s.focusRing, s.focusRingWidth);
  const QRectF flag(s.inset, (height() - s.flagHeight) / 2.0, s.flagWidth, s.flagHeight);
  CountryFlag::paint(p, flag, QString::fromStdString(code_));
  const QFont font = fontOf(s.label);
  p.setFont(font);
  p.setPen(toQColor(s.label.color));
  const int left = s.inset + s.flagWidth + s.flagGap;
  // With width 200, insets of 8, a flag of 24 and a gap of 10, the text starts at 42 and has 150
  // of room. A row too narrow gives 0, not a negative width.
  const int room = std::max(0, width() - left - s.inset);
  const QString shown = QFontMetrics(font).elidedText(text(), Qt::ElideRight, room);
  p.drawText(QRect(left, 0, width() - left - s.inset, height()), Qt::AlignVCenter | Qt::AlignLeft,
             shown);
}

}  // namespace quillmere::ui::design
