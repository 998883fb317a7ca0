/*
 * Places items from left to right, wraps them onto new lines and tells what height a given width
 * needs. arrange() does both jobs: heightForWidth() runs it without applying, setGeometry() runs
 * it with apply set, so measuring and placing break the lines alike. Items that report isEmpty(),
 * such as hidden widgets, take neither room nor spacing.
 */
#include "ui/elements/flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace quillmere::ui {

FlowLayout::FlowLayout(int spacing, int lineSpacing, QWidget* parent)
    : QLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  // The layout owns its items until takeAt() hands one to the caller.
  for (QLayoutItem* item : items_)
    delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
  items_.push_back(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return items_[static_cast<std::size_t>(index)];
}

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  return item;
}

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (QLayoutItem* item : items_) {
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  }
  return size;
}

QSize FlowLayout::sizeHint() const {
  int width = 0;
  int height = 0;
  int visible = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    width += item->sizeHint().width() + (visible++ > 0 ? spacing_ : 0);
    height = std::max(height, item->sizeHint().height());
  }
  return {width, height};
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  // Lines of items, then each line placed with its items centred on the line's height.
  struct Line {
    std::vector<QLayoutItem*> items;
    int height = 0;
  };
  std::vector<Line> lines(1);
  int x = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    const int width = std::min(hint.width(), std::max(rect.width(), 1));
    // With spacing 8 and width 100, two items of 46 fill 46 + 8 + 46 = 100 and share a line; two
    // of 47 need 102, so the second wraps. The first item of a line is exempt, so an item as wide
    // as the row leaves no empty line before it.
    if (!lines.back().items.empty() && x + spacing_ + width > rect.width()) {
      lines.emplace_back();
      x = 0;
    }
    x += (lines.back().items.empty() ? 0 : spacing_) + width;
    lines.back().items.push_back(item);
    lines.back().height = std::max(lines.back().height, hint.height());
  }
  int y = rect.top();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (line.items.empty()) continue;
    int left = rect.left();
    for (QLayoutItem* item : line.items) {
      const QSize hint = item->sizeHint();
      const int width = std::min(hint.width(), std::max(rect.width(), 1));
      if (apply) {
        item->setGeometry(QRect(left, y + (line.height - hint.height()) / 2, width, hint.height()));
      }
      left += width + spacing_;
    }
    // The gap goes between lines only, so the returned height ends at the bottom of the last line.
    y += line.height + (i + 1 < lines.size() ? lineSpacing_ : 0);
  }
  return y - rect.top();
}

}  // namespace quillmere::ui
