/*
 * Gives a QListView of locations an accessible tree of its own. setAccessibleLocationModel
 * installs the factory, hangs a Holder on the list and then sets the model; from then on
 * listFactory answers Qt's queries for that list with an AccessibleList. AccessibleList turns
 * child indexes, points and focus into model rows and asks the Holder for the Item of a row's Key.
 * An Item stores no row number: it looks its Key up in the model when asked. The Holder must exist
 * before Qt first queries the list, because the factory declines lists without one.
 */
#include "ui/screens/locations/location_list_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QListView>
#include <QPointer>
#include <QTimer>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "ui/screens/locations/location_list_model.h"
#include "ui/screens/locations/location_row_delegate.h"

namespace quillmere::ui {

namespace {

using Kind = LocationListModel::Kind;

// Holder has no Q_OBJECT, so findChild cannot tell it from other QObjects by type. This name picks
// it out and must stay unique among the list's direct children.
constexpr const char* kHolderName = "v2-location-list-accessibility";
constexpr const char* kFavouriteName = "Favourite";

class Holder;

// What an item stands for: a location, an unavailable location or the group's header.
struct Key {
  Kind kind = Kind::location;
  std::string id;
  bool favourite = false;  // the favourite button inside a location's item
  // Compares all three fields, so a location and its favourite button, which share kind and id,
  // are two entries in the map.
  bool operator<(const Key& o) const {
    return std::tie(kind, id, favourite) < std::tie(o.kind, o.id, o.favourite);
  }
};

// The header is left out because it is a widget in the viewport, which the list reports as its
// first child.
bool listed(Kind kind) {
  return kind == Kind::location || kind == Kind::unavailable || kind == Kind::group;
}

// Keeps the list's access and the ids of the items made for it. The items are registered with
// Qt's accessibility cache, which owns them; when the list goes they are retired on the next turn
// of the loop, not at once, since a platform bridge may still hold one for the call under way.
class Holder final : public QObject {
 public:
  Holder(QListView* list, LocationListAccess access)
      : QObject(list), list_(list), access_(std::move(access)) {
    setObjectName(kHolderName);
  }
  ~Holder() override {
    std::vector<QAccessible::Id> ids;
    for (const auto& [key, id] : items_)
      ids.push_back(id);
    // The timer's context is the application and the ids are captured by value, as this object and
    // its map are gone when the lambda runs.
    QTimer::singleShot(0, QCoreApplication::instance(), [ids] {
      for (QAccessible::Id id : ids)
        QAccessible::deleteAccessibleInterface(id);
    });
  }
  QListView* list() const { return list_; }
  const LocationListAccess& access() const { return access_; }
  QAccessibleInterface* item(const Key& key);

  // The model rows listed as items, in order.
  std::vector<int> listedRows() const {
    std::vector<int> rows;
    const LocationListModel& model = *access_.model;
    for (int r = 0; r < model.count(); ++r) {
      if (listed(model.kind(r))) rows.push_back(r);
    }
    return rows;
  }
  // The id is copied, so the key outlives the row. The group has no id and gets an empty one,
  // which is what rowOf matches for kinds without ids.
  Key keyOf(int row) const {
    const std::string* id = access_.model->idAt(row);
    return Key{access_.model->kind(row), id != nullptr ? *id : std::string(), false};
  }

 private:
  QListView* list_;
  LocationListAccess access_;
  // Entries stay when a location leaves the list, so one that comes back can get its earlier item
  // again.
  std::map<Key, QAccessible::Id> items_;
};

Holder* holderOf(const QListView* list) {
  return list->findChild<Holder*>(kHolderName, Qt::FindDirectChildrenOnly);
}

class Item final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  Item(Holder* holder, Key key) : holder_(holder), key_(std::move(key)) {}

  // Scans the model, so the result holds just until the next update. It is -1 both when the Holder
  // is gone and when the row is not listed; text, rect, state and the actions treat the two alike.
  int row() const {
    Holder* const h = holder_.data();
    if (h == nullptr) return -1;
    return h->access().model->rowOf(key_.kind, key_.id);
  }
  bool isValid() const override { return row() >= 0; }
  // A row has no QObject behind it, so window() and parent() have to answer from the list.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    Holder* const h = holder_.data();
    return h == nullptr ? nullptr : h->list()->window()->windowHandle();
  }
  QAccessibleInterface* parent() const override {
    Holder* const h = holder_.data();
    if (h == nullptr) return nullptr;
    if (key_.favourite) return h->item(Key{key_.kind, key_.id, false});
    return QAccessible::queryAccessibleInterface(h->list());
  }
  int childCount() const override { return hasFavourite() ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    Holder* const h = holder_.data();
    return h != nullptr && index == 0 && hasFavourite() ? h->item(Key{key_.kind, key_.id, true})
                                                        : nullptr;
  }
  // Comparing pointers works because Holder::item gives back the registered interface for an equal
  // key.
  int indexOfChild(const QAccessibleInterface* child) const override {
    Holder* const h = holder_.data();
    return h != nullptr && hasFavourite() && child == h->item(Key{key_.kind, key_.id, true}) ? 0
                                                                                             : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    QAccessibleInterface* star = child(0);
    return star != nullptr && star->rect().contains(x, y) ? star : nullptr;
  }
  QString text(QAccessible::Text kind) const override {
    Holder* const h = holder_.data();
    const int r = h == nullptr ? -1 : row();
    if (r < 0) return {};
    const LocationListModel::Item it = h->access().model->item(r);
    // The button's key finds its location's row, so without this test before the switch the button
    // would read out the whole row.
    if (key_.favourite) {
      return kind == QAccessible::Name ? QString::fromUtf8(kFavouriteName) : QString();
    }
    switch (it.kind) {
      case Kind::location: {
        const LocationRowView& v = it.location;
        if (kind == QAccessible::Name) {
          return QString::fromStdString(locationRowAccessibleName(v.title, v.detail, v.latencyMs,
                                                                  v.latencyText, v.favourite));
        }
        if (kind == QAccessible::Description)
          return QString::fromUtf8(locations_text::kProviderLine);
        return {};
      }
      case Kind::unavailable:
        if (kind == QAccessible::Name) return QString::fromStdString(it.unavailable.title);
        if (kind == QAccessible::Description) {
          return QString::fromStdString(it.unavailable.reason);
        }
        return {};
      case Kind::group:
        return kind == QAccessible::Name ? it.groupTitle : QString();
      case Kind::header:
      case Kind::footer:
        break;
    }
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    Holder* const h = holder_.data();
    const int r = h == nullptr ? -1 : row();
    if (r < 0) return {};
    QListView* list = h->list();
    const QModelIndex index = list->model()->index(r, 0);
    // visualRect answers in viewport coordinates, while accessibility clients expect screen
    // coordinates, hence the mapping at the end. A box starting at (0, 120) in a viewport at (300,
    // 200) on screen is reported at (300, 320).
    QRect box = list->visualRect(index);
    if (key_.favourite) {
      // LocationRowDelegate::editorEvent tests clicks against the same areas, so the button is
      // reported where a click on the star lands.
      box = LocationRowDelegate::rowAreas(box, h->access().model->item(r).location).star;
    }
    return QRect(list->viewport()->mapToGlobal(box.topLeft()), box.size());
  }
  QAccessible::Role role() const override {
    return key_.favourite ? QAccessible::Button : QAccessible::ListItem;
  }
  QAccessible::State state() const override {
    Holder* const h = holder_.data();
    QAccessible::State s;
    const int r = h == nullptr ? -1 : row();
    if (r < 0) {
      s.invalid = true;
      return s;
    }
    QListView* list = h->list();
    const LocationListModel::Item it = h->access().model->item(r);
    const QRect box = list->visualRect(list->model()->index(r, 0));
    // A row partly in view does not count as offscreen: in a viewport 600 high, a row from 580 to
    // 660 still intersects.
    if (!box.intersects(list->viewport()->rect())) s.offscreen = true;
    if (!list->isVisible()) s.invisible = true;
    if (key_.favourite) {
      s.checkable = true;
      s.checked = it.location.favourite;
      return s;
    }
    s.focusable = true;
    // Being the current row is not enough: the list must have the keyboard focus too, the same
    // condition focusChild() uses.
    s.focused = list->hasFocus() && list->currentIndex().row() == r;
    switch (it.kind) {
      case Kind::location:
        s.selectable = true;
        // Selection comes from the location's view in the model, not from the list's selection
        // model.
        s.selected = it.location.selected;
        s.disabled = !it.location.enabled;
        break;
      case Kind::unavailable:
        s.disabled = true;
        break;
      case Kind::group:
        s.expandable = true;
        s.expanded = it.groupOpen;
        s.collapsed = !it.groupOpen;
        break;
      case Kind::header:
      case Kind::footer:
        break;
    }
    return s;
  }
  // The cast matters: with two base classes the action part lies at another address than the start
  // of the Item, and a void pointer cannot be adjusted afterwards.
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }

  // Names what doAction will carry out now: a location that is not enabled and an unavailable one
  // offer nothing. Press and toggle have the same effect on the favourite button and on the group.
  QStringList actionNames() const override {
    Holder* const h = holder_.data();
    const int r = h == nullptr ? -1 : row();
    if (r < 0) return {};
    if (key_.favourite) return {pressAction(), toggleAction()};
    switch (h->access().model->kind(r)) {
      case Kind::location:
        return h->access().model->item(r).location.enabled ? QStringList{pressAction()}
                                                           : QStringList{};
      case Kind::group:
        return {pressAction(), toggleAction()};
      default:
        return {};
    }
  }
  void doAction(const QString& action) override {
    Holder* const h = holder_.data();
    const int r = h == nullptr ? -1 : row();
    // Checked against the current names, so an action requested after the location was disabled or
    // left the list is ignored.
    if (r < 0 || !actionNames().contains(action)) return;
    const LocationListAccess& access = h->access();
    if (key_.favourite) {
      access.favourite(key_.id);
    } else if (key_.kind == Kind::group) {
      access.toggleGroup();
    } else {
      // choose takes a row number, which must be the one just looked up; the favourite goes by id
      // instead.
      access.choose(r);
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  bool hasFavourite() const { return !key_.favourite && key_.kind == Kind::location; }

  QPointer<Holder> holder_;
  Key key_;
};

// Hands out one interface per key, which the pointer comparisons in both indexOfChild methods rely
// on. The map keeps ids, not pointers: once Qt has dropped an interface its id yields null, and a
// new Item is registered under the same key.
QAccessibleInterface* Holder::item(const Key& key) {
  auto found = items_.find(key);
  if (found != items_.end()) {
    if (QAccessibleInterface* iface = QAccessible::accessibleInterface(found->second)) return iface;
  }
  auto* iface = new Item(this, key);
  items_[key] = QAccessible::registerAccessibleInterface(iface);
  return iface;
}

// The list: the viewport (holding the page header) first, then the items.
class AccessibleList final : public QAccessibleWidget {
 public:
  explicit AccessibleList(QListView* list) : QAccessibleWidget(list, QAccessible::List) {}

  QListView* list() const { return static_cast<QListView*>(widget()); }
  Holder* holder() const { return holderOf(list()); }

  int childCount() const override {
    Holder* h = holder();
    // One more than the listed rows, for the viewport at index 0. Header, two locations, a closed
    // group and footer give listed rows 1, 2 and 3, so four children; child(3) is then rows[2],
    // the group.
    return h == nullptr ? 0 : 1 + static_cast<int>(h->listedRows().size());
  }
  QAccessibleInterface* child(int index) const override {
    Holder* h = holder();
    if (h == nullptr || index < 0) return nullptr;
    if (index == 0) return QAccessible::queryAccessibleInterface(list()->viewport());
    const std::vector<int> rows = h->listedRows();
    const auto at = static_cast<std::size_t>(index - 1);
    return at < rows.size() ? h->item(h->keyOf(rows[at])) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    Holder* h = holder();
    if (h == nullptr || child == nullptr) return -1;
    // Items report a null object, so they cannot match here.
    if (child->object() == list()->viewport()) return 0;
    const std::vector<int> rows = h->listedRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // item() makes and registers the items it does not find, so a search also creates those of
      // the rows it passes.
      if (h->item(h->keyOf(rows[i])) == child) return static_cast<int>(i) + 1;
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    Holder* h = holder();
    if (h == nullptr) return nullptr;
    const QPoint local = list()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = list()->indexAt(local);
    if (index.isValid() && listed(h->access().model->kind(index.row()))) {
      return h->item(h->keyOf(index.row()));
    }
    // The header, the footer and empty space fall to the viewport.
    return QAccessible::queryAccessibleInterface(list()->viewport());
  }
  QAccessibleInterface* focusChild() const override {
    Holder* h = holder();
    const QModelIndex current = list()->currentIndex();
    if (h == nullptr || !list()->hasFocus() || !current.isValid() ||
        !listed(h->access().model->kind(current.row()))) {
      return nullptr;
    }
    return h->item(h->keyOf(current.row()));
  }
};

// Qt tries installed factories for objects that have no cached interface yet. Returning null
// leaves other objects, other list views included, to their usual interface.
QAccessibleInterface* listFactory(const QString&, QObject* object) {
  auto* list = qobject_cast<QListView*>(object);
  if (list == nullptr || holderOf(list) == nullptr) return nullptr;
  return new AccessibleList(list);
}

}  // namespace

std::string locationRowAccessibleName(const std::string& title, const std::string& detail,
                                      std::int64_t latencyMs, const std::string& latencyText,
                                      bool favourite) {
  // The row's " · " separated parts read as a list; a latency not measured ("—") is left out.
  std::string name = title;
  std::string parts = detail;
  // The search resumes where it replaced, and ends because ", " holds no separator: "Available ·
  // UDP" becomes "Available, UDP". The title is not touched and keeps its own " · ".
  for (std::size_t at = parts.find(" · "); at != std::string::npos; at = parts.find(" · ", at)) {
    parts.replace(at, std::string(" · ").size(), ", ");
  }
  if (!parts.empty()) name += ", " + parts;
  // Zero and negative values count as not measured: 31 with the text "31 ms" adds ", 31 ms", while
  // 0 adds nothing.
  if (latencyMs >= 1) name += ", " + latencyText;
  if (favourite) name += ", favourite";
  return name;
}

void setAccessibleLocationModel(QListView* list, LocationListModel* model,
                                LocationListAccess access) {
  // A function-local static, so the factory is installed once however many lists are set up.
  static const bool installed = [] {
    QAccessible::installFactory(&listFactory);
    return true;
  }();
  (void)installed;
  // Before the model: setting it makes the list's accessible interface when a client listens.
  access.model = model;
  // The list is the parent and deletes the holder. `access` is moved from here, so its model has
  // to be set first.
  auto* holder = new Holder(list, std::move(access));
  // Gives the list a new selection model, so connecting before this would watch the one being
  // replaced.
  list->setModel(model);
  // A screen reader follows the keyboard through the rows.
  QObject::connect(list->selectionModel(), &QItemSelectionModel::currentChanged, holder,
                   [holder](const QModelIndex& current) {
                     QListView* view = holder->list();
                     // With no client listening this returns before any item is made.
                     if (!QAccessible::isActive() || !view->hasFocus() || !current.isValid() ||
                         !listed(holder->access().model->kind(current.row()))) {
                       return;
                     }
                     // The event carries the interface itself, since a row has no QObject to name.
                     QAccessibleEvent focus(holder->item(holder->keyOf(current.row())),
                                            QAccessible::Focus);
                     QAccessible::updateAccessibility(&focus);
                   });
}

}  // namespace quillmere::ui
