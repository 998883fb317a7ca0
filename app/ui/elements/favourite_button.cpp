/*
 * Paints a star, filled or outlined by a stored flag, and describes that flag to assistive
 * technologies. A press does not change the flag here: the owner calls setFavourite() with the new
 * value and a label, and that label serves as both accessible name and tooltip. Painting goes from
 * the state layer to the star to the focus ring, so the ring lies on top.
 */
#include "ui/elements/favourite_button.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QToolTip>

#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui::design {

FavouriteButton::FavouriteButton(QWidget* parent) : PaintedControl(parent) {
  const int box = theme().favourite.box;
  setFixedSize(box, box);
}

void FavouriteButton::setFavourite(bool favourite, const QString& label) {
  const bool changed = favourite != favourite_;
  favourite_ = favourite;
  if (accessibleName() != label) setAccessibleName(label);
  if (changed) {
    QAccessible::State state;
    // Marks which state changed and not its new value, so it is true for turning on and off alike;
    // the value itself comes from addAccessibleState().
    state.checked = true;
    announceStateChange(state);
    update();
  }
}

QSize FavouriteButton::sizeHint() const {
  const int box = theme().favourite.box;
  return {box, box};
}

void FavouriteButton::addAccessibleState(QAccessible::State& state) const {
  state.checkable = true;
  state.checked = favourite_;
}

QStringList FavouriteButton::accessibleActionNames() const {
  return {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()};
}

void FavouriteButton::paintStar(QPainter& painter, const QRectF& box, bool favourite) {
  const V2FavouriteStyle& s = theme().favourite;
  paintIcon(painter, favourite ? V2Icon::star : V2Icon::starOutline, box, s.iconSize,
            toQColor(favourite ? s.on : s.off));
}

void FavouriteButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  QPainterPath round;
  round.addEllipse(box);
  paintStateLayer(painter, round);
  paintStar(painter, box, favourite_);
  paintFocusRing(painter, box, box.height() / 2);
}

bool FavouriteButton::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    // The label holds a location's name from the catalog: never read as markup.
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString label = accessibleName();
    // A label that Qt would take for rich text is escaped and wrapped, so its characters appear as
    // written. Other labels go through unchanged, since escaping them would show the entities
    // themselves.
    QToolTip::showText(help->globalPos(),
                       Qt::mightBeRichText(label) ? QStringLiteral("<qt>") + label.toHtmlEscaped() +
                                                        QStringLiteral("</qt>")
                                                  : label,
                       this);
    return true;
  }
  return PaintedControl::event(event);
}

}  // namespace quillmere::ui::design
