// A card whose content may wrap: it takes the height its content needs at the width it is given
// (a card held to its one-line size hint would cut a wrapped paragraph off).
#pragma once

#include "ui/elements/v2_card.h"

namespace quillmere::ui {

inline design::V2Card* wrappingCard(const QString& title, QWidget* content) {
  auto* card = new design::V2Card(title, content);
  card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  return card;
}

}  // namespace quillmere::ui
