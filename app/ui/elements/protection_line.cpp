/*
 * Builds a row of icon, label and status word, and keeps the icon and the word in step with one
 * status. Their colours are not stored: each holds a function that works out the tone from status_
 * and the theme it is given. A status change therefore replaces the icon and the text, and a
 * repaint brings the new colour.
 */
#include "ui/elements/protection_line.h"

#include <QHBoxLayout>

#include "ui/elements/v2_icon_view.h"
#include "ui/elements/v2_text.h"
#include "ui/style/design_rules.h"
#include "ui/style/v2_palette.h"

namespace quillmere::ui::design {

using connection::ProtectionStatus;

Color ProtectionLine::tone(ProtectionStatus status, const V2Theme& theme) {
  switch (protectionTone(status)) {
    case ProtectionTone::teal:
      return V2Palette::teal(theme.isDark);
    case ProtectionTone::error:
      return theme.error;
    // Muted leaves the switch for the return below, which also gives a value outside the listed
    // tones a colour.
    case ProtectionTone::muted:
      break;
  }
  return theme.muted;
}

ProtectionLine::ProtectionLine(const QString& label, ProtectionStatus status, QWidget* parent)
    : QWidget(parent), status_(status) {
  // The function captures this, not the status, so it sees later changes. The views that hold it
  // are children of the row and go with it.
  auto toneOf = [this](const V2Theme& t) { return tone(status_, t); };
  icon_ = new V2IconView(protectionIcon(status), 18, toneOf);
  label_ = new V2Text(label, textStyle(&V2Typography::bodyMedium, 13, 600, &V2Theme::ink));
  word_ = new V2Text(
      QString::fromUtf8(connection::protectionStatusLabel(status).data(),
                        static_cast<qsizetype>(connection::protectionStatusLabel(status).size())),
      [this](const V2Theme& t) {
        V2TextStyle s = t.text.bodySmall;
        s.size = 12;
        s.weight = 700;
        s.color = tone(status_, t);
        return s;
      });
  word_->setWrap(false);
  word_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(icon_, 0, Qt::AlignVCenter);
  row->addSpacing(10);
  row->addWidget(label_, 1, Qt::AlignVCenter);
  row->addSpacing(6);
  row->addWidget(word_, 0, Qt::AlignVCenter);
}

void ProtectionLine::setStatus(ProtectionStatus status) {
  if (status == status_) return;
  // Store the status before touching the views, since their colour functions read it.
  status_ = status;
  icon_->setIcon(protectionIcon(status));
  const auto word = connection::protectionStatusLabel(status);
  word_->setText(QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size())));
  word_->update();
  icon_->update();
}

}  // namespace quillmere::ui::design
