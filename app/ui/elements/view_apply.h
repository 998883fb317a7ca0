// Applying a view model to widgets: each setter changes a widget only when the new value differs,
// so applying an unchanged model neither repaints nor lays out anything again.
#pragma once

#include <QString>
#include <QWidget>
#include <string_view>

#include "ui/elements/v2_qt.h"

namespace quillmere::ui::design {

// Shows or hides a widget within its parent (whether the window itself is shown does not count).
inline void setShown(QWidget* widget, bool shown) {
  if (widget->isVisibleTo(widget->parentWidget()) != shown) widget->setVisible(shown);
}

inline void setEnabledIfChanged(QWidget* widget, bool enabled) {
  if (widget->isEnabled() != enabled) widget->setEnabled(enabled);
}

// For any widget with `text()` and `setText(QString)`: labels and buttons.
template <class W>
void setTextIfChanged(W* widget, const QString& text) {
  if (widget->text() != text) widget->setText(text);
}

template <class W>
void setTextIfChanged(W* widget, std::string_view text) {
  setTextIfChanged(widget, toQString(text));
}

}  // namespace quillmere::ui::design
