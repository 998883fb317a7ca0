// One protection feature: an 18-pixel shield (verified while active), 10 of gap, the label
// (13, weight 600) taking the free width, 6 of gap, and the status word (12, weight 700). Icon and
// word share the tone: teal when active, the error colour on error, muted otherwise.
#pragma once

#include <QWidget>

#include "connection/protection_status.h"
#include "ui/style/v2_color.h"

namespace quillmere::ui::design {

class V2IconView;
class V2Text;
class V2Theme;

class ProtectionLine : public QWidget {
 public:
  ProtectionLine(const QString& label, connection::ProtectionStatus status,
                 QWidget* parent = nullptr);
  void setStatus(connection::ProtectionStatus status);
  connection::ProtectionStatus status() const { return status_; }

  // The tone of a status in a theme.
  static Color tone(connection::ProtectionStatus status, const V2Theme& theme);

  V2IconView* icon() const { return icon_; }
  V2Text* word() const { return word_; }

 private:
  connection::ProtectionStatus status_;
  V2IconView* icon_;
  V2Text* label_;
  V2Text* word_;
};

}  // namespace quillmere::ui::design
