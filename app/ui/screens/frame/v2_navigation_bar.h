// The shell's navigation: the design system's pill with the three items of the navigation model.
#pragma once

#include <array>
#include <functional>

#include "ui/elements/navigation_pill.h"
#include "ui/presenters/navigation_presenter.h"

namespace quillmere::ui {

class V2NavigationItem : public design::NavigationPillItem {
 public:
  explicit V2NavigationItem(QWidget* parent = nullptr);
  void apply(const NavigationItemModel& model);
  const NavigationItemModel& model() const { return model_; }

 private:
  // The last applied model: apply() compares with it, and a click takes its section from it.
  NavigationItemModel model_;
};

class V2NavigationBar : public design::NavigationPill {
 public:
  explicit V2NavigationBar(QWidget* parent = nullptr);
  void apply(const NavigationModel& model);
  void setOnSelect(std::function<void(AppSection)> onSelect) { onSelect_ = std::move(onSelect); }
  // `index` must be 0 to 2, as the array access is unchecked. The shell passes a section's enum
  // value, so the model's order has to match AppSection.
  V2NavigationItem* item(int index) const { return items_[static_cast<std::size_t>(index)]; }

 private:
  // Created with the bar as parent, which deletes them.
  std::array<V2NavigationItem*, 3> items_{};
  // May be empty; a click then does nothing.
  std::function<void(AppSection)> onSelect_;
};

}  // namespace quillmere::ui
