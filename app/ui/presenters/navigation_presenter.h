// The navigation bar's three items, from the current section and whether a tunnel is connected.
#pragma once

#include <array>
#include <string>

#include "ui/section/app_section.h"
#include "ui/style/v2_icons.h"

namespace quillmere::ui {

struct NavigationItemModel {
  AppSection section = AppSection::home;
  std::string key;    // "navigation-0".."navigation-2"
  std::string label;  // "Connect" / "Connected", "Locations", "Settings"
  design::V2Icon icon = design::V2Icon::none;
  bool selected = false;
  bool operator==(const NavigationItemModel&) const = default;
};

using NavigationModel = std::array<NavigationItemModel, 3>;

NavigationModel navigationModel(AppSection current, bool connected);

}  // namespace quillmere::ui
