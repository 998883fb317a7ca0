// What assistive technologies are told beyond names: elements hidden from them, and items marked
// as selected. One accessibility factory serves every element that asks for this, and every
// painted control (`PaintedControl`, whose interface answers from the control's virtuals).
#pragma once

class QWidget;

namespace quillmere::ui::design {

// Installs the one factory (once; later calls do nothing).
void installAccessibleFactory();

// The element is left out of the accessibility tree (reported invisible).
void hideFromAssistiveTechnologies(QWidget* widget);
// The element is a tab-like item whose selection assistive technologies announce.
void markSelectable(QWidget* widget, bool selected);
bool isMarkedSelected(const QWidget* widget);
bool isMarkedSelectable(const QWidget* widget);
bool isHiddenFromAssistiveTechnologies(const QWidget* widget);

}  // namespace quillmere::ui::design
