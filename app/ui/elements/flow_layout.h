// A row that wraps: items side by side `spacing` apart, moved to a new line `lineSpacing` below
// when the width runs out, each centred vertically in its line.
#pragma once

#include <QLayout>
#include <vector>

namespace quillmere::ui {

class FlowLayout final : public QLayout {
 public:
  FlowLayout(int spacing, int lineSpacing, QWidget* parent = nullptr);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  int arrange(const QRect& rect, bool apply) const;

  std::vector<QLayoutItem*> items_;
  int spacing_;
  int lineSpacing_;
};

}  // namespace quillmere::ui
