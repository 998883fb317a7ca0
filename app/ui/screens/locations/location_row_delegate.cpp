/*
 * Sizes the rows of the locations list, gathers what is to be drawn in them and handles clicks and
 * tooltips. Kind and content are read from the model at each call, so a row's content is not
 * cached here. Clicks and tooltips on a location take their areas from rowAreas(), and a click
 * that hits is passed on through the callbacks in actions_; the delegate itself changes no
 * location.
 */
#include "ui/screens/locations/location_row_delegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QTextDocument>
#include <QToolTip>

#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"

namespace quillmere::ui {

namespace {

using design::toQString;
using Kind = LocationListModel::Kind;
namespace t = locations_text;

}  // namespace

LocationRowDelegate::LocationRowDelegate(const LocationListModel& model, Actions actions,
                                         QObject* parent)
    : design::LocationRowPainting(parent), model_(model), actions_(std::move(actions)) {}

// An unchanged height sends no signal, which spares the list a new layout. Index 0 is the header
// in any state of the model.
void LocationRowDelegate::setHeaderHeight(int height) {
  if (height == headerHeight_) return;
  headerHeight_ = height;
  Q_EMIT sizeHintChanged(model_.index(0));
}

QSize LocationRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  const design::V2LocationRowStyle& style = design::theme().locationRow;
  // An option without a width yet falls back to a fixed one; the heights below do not depend on
  // it.
  const int width = option.rect.width() > 0 ? option.rect.width() : 400;
  switch (model_.kind(index.row())) {
    case Kind::header:
      return {width, headerHeight_};
    case Kind::location:
      // The gap between cards belongs to the row: a card of 64 with a gap of 8 would make a row of
      // 72.
      return {width, style.cardHeight + style.cardGap};
    case Kind::group:
      return {width, style.groupHeight};
    case Kind::unavailable:
      return {width, style.unavailableHeight};
    case Kind::footer:
      break;
  }
  return {width, style.footerHeight};
}

// Of the view, just the latency text affects the areas. Clicks, tooltips and the accessible
// favourite button all come through here, so they agree on where the star is.
LocationRowDelegate::RowAreas LocationRowDelegate::rowAreas(const QRect& rect,
                                                            const LocationRowView& row) {
  return areas(rect, toQString(row.latencyText));
}

// The header, the footer and an index out of range return a Row as constructed, with nothing
// filled in.
LocationRowDelegate::Row LocationRowDelegate::rowAt(const QModelIndex& index) const {
  Row row;
  if (!index.isValid() || index.row() >= model_.count()) return row;
  const LocationListModel::Item item = model_.item(index.row());
  switch (item.kind) {
    case Kind::location: {
      const LocationRowView& v = item.location;
      row.kind = RowKind::location;
      // The values go in by position, so their order must follow the look's own. The last one is
      // false for the row in starButtonRow_ and true for the others.
      row.location = design::LocationRowLook{toQString(v.countryCode),
                                             toQString(v.title),
                                             toQString(v.detail),
                                             QString::fromUtf8(t::kProviderLine),
                                             toQString(v.latencyText),
                                             v.filledBars,
                                             v.degraded,
                                             v.favourite,
                                             v.selected,
                                             v.enabled,
                                             index.row() != starButtonRow_};
      break;
    }
    case Kind::group:
      row.kind = RowKind::group;
      row.groupTitle = item.groupTitle;
      row.groupOpen = item.groupOpen;
      break;
    case Kind::unavailable:
      row.kind = RowKind::unavailable;
      row.unavailable = design::UnavailableRowLook{toQString(item.unavailable.countryCode),
                                                   toQString(item.unavailable.title),
                                                   toQString(item.unavailable.reason)};
      break;
    case Kind::header:
    case Kind::footer:
      break;
  }
  return row;
}
// Acts when the left button is released, not when it is pressed. True means the event was used;
// false covers other events, other buttons, and releases outside the star, the card and the
// group's area.
bool LocationRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                      const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
  if (!index.isValid() || index.row() >= model_.count()) return false;
  const LocationListModel::Item item = model_.item(index.row());
  if (event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QPoint at = mouse->position().toPoint();
    if (item.kind == Kind::location) {
      const RowAreas a = rowAreas(option.rect, item.location);
      // The star is tested first: where star and card overlap, the click goes to the favourite and
      // does not choose the location.
      if (a.star.contains(at)) {
        // The click counts as handled even when no callback is set.
        if (actions_.favourite) actions_.favourite(item.location.id);
        return true;
      }
      if (a.card.contains(at)) {
        if (actions_.tap) actions_.tap(index.row());
        return true;
      }
    } else if (item.kind == Kind::group && groupArea(option.rect).contains(at)) {
      if (actions_.toggleGroup) actions_.toggleGroup();
      return true;
    }
  }
  return false;
}

bool LocationRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event == nullptr || view == nullptr || !index.isValid() || index.row() >= model_.count()) {
    return false;
  }
  const LocationListModel::Item item = model_.item(index.row());
  // A tooltip request over another kind of row hides a tip left from a location and counts as
  // handled; other help events return false.
  if (event->type() != QEvent::ToolTip || item.kind != Kind::location) {
    QToolTip::hideText();
    return event->type() == QEvent::ToolTip;
  }
  const RowAreas a = rowAreas(option.rect, item.location);
  QString tip;
  if (a.star.contains(event->pos())) {
    // It holds the city's name from the API: shown as plain text, never as markup.
    tip = Qt::convertFromPlainText(toQString(item.location.favouriteTooltip), Qt::WhiteSpaceNoWrap);
  } else if (a.latency.contains(event->pos())) {
    tip = QString::fromUtf8(t::kLatencyTooltip);
  } else if (a.subtitle.contains(event->pos())) {
    tip = QString::fromUtf8(t::kProviderTooltip);
  }
  // A spot without a text of its own hides the tip, so the one from a neighbouring area does not
  // linger.
  if (tip.isEmpty()) {
    QToolTip::hideText();
  } else {
    QToolTip::showText(event->globalPos(), tip, view);
  }
  return true;
}

}  // namespace quillmere::ui
