// A card of the card theme: surface fill, 1-pixel outline border, corner radius 22, an inner inset
// of 20, and a column aligned to the start edge: the title (title-medium, weight 700, spacing
// -0.2), 14 of gap, then the content; without a title only the content.
#pragma once

#include <QWidget>

class QVBoxLayout;

namespace quillmere::ui::design {

class V2Text;

class V2Card : public QWidget {
 public:
  explicit V2Card(const QString& title = QString(), QWidget* content = nullptr,
                  QWidget* parent = nullptr);
  // The column under the title, for the card's content.
  QVBoxLayout* body() const { return body_; }
  void setContent(QWidget* content);
  V2Text* title() const { return title_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  V2Text* title_ = nullptr;
  QVBoxLayout* body_;
};

}  // namespace quillmere::ui::design
