/*
 * Turns a navigation model into three pill items and reports a click as the section of the clicked
 * item. Label, icon and selection are set through apply(); the click handler itself only calls the
 * stored callback.
 */
#include "ui/screens/frame/v2_navigation_bar.h"

namespace quillmere::ui {

V2NavigationItem::V2NavigationItem(QWidget* parent) : design::NavigationPillItem(parent) {}

void V2NavigationItem::apply(const NavigationItemModel& model) {
  // An item starts with a default model, so applying an equal one sets neither name nor content.
  if (model == model_) return;
  model_ = model;
  setObjectName(QString::fromStdString(model.key));
  setContent(QString::fromStdString(model.label), model.icon, model.selected);
}

V2NavigationBar::V2NavigationBar(QWidget* parent) : design::NavigationPill(parent) {
  setObjectName("navigation-bar");
  for (std::size_t i = 0; i < items_.size(); ++i) {
    items_[i] = new V2NavigationItem(this);
    row()->addWidget(items_[i]);
    // The section is read at click time, so it follows the last applied model.
    QObject::connect(items_[i], &QAbstractButton::clicked, this, [this, i] {
      if (onSelect_) onSelect_(items_[i]->model().section);
    });
  }
  setTabOrder(items_[0], items_[1]);
  setTabOrder(items_[1], items_[2]);
}

void V2NavigationBar::apply(const NavigationModel& model) {
  for (std::size_t i = 0; i < items_.size(); ++i)
    items_[i]->apply(model[i]);
}

}  // namespace quillmere::ui
