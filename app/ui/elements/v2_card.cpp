/*
 * Builds the card's column once, in the constructor, and paints the box behind it from the current
 * theme. Inset and title gap are therefore fixed at construction, while fill, border and radius
 * are read at each paint.
 */
#include "ui/elements/v2_card.h"

#include <QPainter>
#include <QVBoxLayout>

#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_text.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui::design {

V2Card::V2Card(const QString& title, QWidget* content, QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  const V2CardStyle& s = theme().card;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(s.inset, s.inset, s.inset, s.inset);
  column->setSpacing(0);
  // Without a title no text element is made and title() returns null.
  if (!title.isEmpty()) {
    title_ = new V2Text(title, [](const V2Theme& t) {
      return t.text.titleMedium.withWeight(700).withLetterSpacing(-0.2);
    });
    column->addWidget(title_);
    column->addSpacing(s.titleGap);
  }
  body_ = new QVBoxLayout;
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(0);
  column->addLayout(body_);
  // A card made taller than its content (a grid row ending at one height) keeps the content at
  // the top.
  column->addStretch(1);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  if (content != nullptr) setContent(content);
}

void V2Card::setContent(QWidget* content) {
  // Appends: a second call puts its widget below the first.
  body_->addWidget(content);
}

void V2Card::paintEvent(QPaintEvent*) {
  const V2CardStyle& s = theme().card;
  QPainter painter(this);
  // The radius is that of the stroke's centre line: 22 with a border of 1 gives 21.5, so the outer
  // edge keeps the full 22.
  paintOutlinedBox(painter, rect(), s.fill, s.border, s.borderWidth, s.radius - s.borderWidth / 2);
}

}  // namespace quillmere::ui::design
