/*
 * Rebuilds the bar's items on each call and keeps no state; the connection changes just the first
 * item's label and icon.
 */
#include "ui/presenters/navigation_presenter.h"

namespace quillmere::ui {

using design::V2Icon;

NavigationModel navigationModel(AppSection current, bool connected) {
  NavigationModel items{{
      {AppSection::home, "navigation-0", connected ? "Connected" : "Connect",
       connected ? V2Icon::verifiedUser : V2Icon::power, false},
      {AppSection::servers, "navigation-1", "Locations", V2Icon::globe, false},
      {AppSection::settings, "navigation-2", "Settings", V2Icon::tune, false},
  }};
  // A section that matches no item leaves all of them unselected.
  for (auto& item : items)
    item.selected = item.section == current;
  return items;
}

}  // namespace quillmere::ui
