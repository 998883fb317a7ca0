// The pill navigation: three items side by side in a pill of surface at 0.55 with a 1-pixel
// outline border at 0.45 and an inner inset of 4, 2 of space at each side of each item, as wide
// as it needs. A selected item is an ink pill with icon and label in the surface colour.
#pragma once

#include <QWidget>
#include <array>
#include <functional>

#include "ui/design/painted_control.h"
#include "ui/presenters/navigation_presenter.h"

namespace quillmere::ui {

class V2NavigationItem : public design::PaintedControl {
 public:
  explicit V2NavigationItem(QWidget* parent = nullptr);
  void apply(const NavigationItemModel& model);
  const NavigationItemModel& model() const { return model_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  // A tab of the navigation: assistive technologies hear which one is selected.
  QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NavigationItemModel model_;
};

class V2NavigationBar : public QWidget {
 public:
  explicit V2NavigationBar(QWidget* parent = nullptr);
  void apply(const NavigationModel& model);
  void setOnSelect(std::function<void(AppSection)> onSelect) { onSelect_ = std::move(onSelect); }
  V2NavigationItem* item(int index) const { return items_[static_cast<std::size_t>(index)]; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::array<V2NavigationItem*, 3> items_{};
  std::function<void(AppSection)> onSelect_;
};

}  // namespace quillmere::ui
