// The keyboard's rules for a window of painted elements beyond a control's own keys (Space and
// Return press a painted control): Tab visits the controls in the order a reader reads them, and
// arrows move within a group of chips.
#pragma once

class QWidget;

#include <vector>

namespace quillmere::ui::design {

// Chains the Tab stops under `root` in the order of the widget tree (the order a screen lays out
// and assistive technologies read), depth first. An item view comes after the widgets it shows
// as rows (a header of its own above the rows) and before the controls laid over its rows. Qt's
// chain stays a ring, so Tab wraps.
void setTabOrderToReadingOrder(QWidget* root);

// Left and Right (and Up and Down) move the focus between the widgets of `group` (a row of chips),
// in its order, stopping at its ends. The group's widgets must live as long as the first one.
void moveFocusWithArrows(const std::vector<QWidget*>& group);

}  // namespace quillmere::ui::design
