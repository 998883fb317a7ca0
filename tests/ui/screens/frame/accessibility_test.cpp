// What assistive technologies and keyboard users get, in process through QAccessible: every
// focusable element of each screen has a specific role and a name, texts are static text in
// reading order, location rows are named items whose actions choose them, live regions are named
// by what they show, Tab follows the reading order and wraps, and Return presses. (The events a
// screen reader hears need a platform bridge: the accessibility-bus test of the window listens
// to them.)
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QListView>
#include <QTest>
#include <functional>
#include <map>
#include <set>

#include "screens_fixture.h"
#include "ui/elements/v2_text.h"
#include "ui/screens/frame/v2_navigation_bar.h"
#include "ui/screens/frame/v2_shell.h"
#include "ui/screens/home_screen/orbit_control.h"
#include "ui/screens/locations/v2_locations.h"
#include "ui/screens/settings/v2_settings.h"

namespace quillmere::ui::testing {
namespace {

// The interfaces shown under `root`, depth first in the tree's order.
void walk(QAccessibleInterface* root, const std::function<void(QAccessibleInterface*)>& visit) {
  if (root == nullptr || !root->isValid() || root->state().invisible) return;
  visit(root);
  for (int i = 0; i < root->childCount(); ++i)
    walk(root->child(i), visit);
}

std::vector<QString> staticTexts(QWidget* root) {
  std::vector<QString> out;
  walk(QAccessible::queryAccessibleInterface(root), [&](QAccessibleInterface* node) {
    if (node->role() == QAccessible::StaticText) out.push_back(node->text(QAccessible::Name));
  });
  return out;
}

// Every focusable element shown under `root` has a role that says what it is, and a name.
void expectFocusablesNamed(QWidget* root, const char* screen) {
  static const std::set<QAccessible::Role> generic = {QAccessible::NoRole, QAccessible::Client,
                                                      QAccessible::Pane, QAccessible::Grouping};
  int focusables = 0;
  walk(QAccessible::queryAccessibleInterface(root), [&](QAccessibleInterface* node) {
    if (!node->state().focusable) return;
    ++focusables;
    const QObject* object = node->object();
    const QString key = object != nullptr ? object->objectName() : node->text(QAccessible::Name);
    EXPECT_FALSE(generic.count(node->role()) != 0)
        << screen << ": " << key.toStdString() << " has the generic role " << node->role();
    EXPECT_FALSE(node->text(QAccessible::Name).trimmed().isEmpty())
        << screen << ": " << key.toStdString() << " (role " << node->role() << ") has no name";
  });
  EXPECT_GT(focusables, 5) << screen;
}

bool contains(const std::vector<QString>& texts, const QString& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

int indexOf(const std::vector<QString>& texts, const QString& text) {
  const auto at = std::find(texts.begin(), texts.end(), text);
  return at == texts.end() ? -1 : static_cast<int>(at - texts.begin());
}

class AccessibilityTest : public ScreensTest {
 protected:
  void openShell() {
    shell = std::make_unique<V2Shell>(*container);
    shell->resize(1280, 900);
    shell->show();
    shell->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell.get()));
    settle();
  }
  void go(AppSection section) {
    setSection(section);
    settle();
    shell->flush();
    settle();
  }
  std::unique_ptr<V2Shell> shell;
};

json::Json catalogWithAPendingLocation() {
  json::Json entries = json::Json::array(
      {goodEntry(7, "de", "Frankfurt"), goodEntry(8, "fr", "Paris"), goodEntry(9, "gb", "London")});
  json::Json pending = goodEntry(10, "jp", "Tokyo");
  pending["windows_compatibility_v1"] = "compression";
  entries.push_back(pending);
  return entries;
}

TEST_F(AccessibilityTest, EveryScreenNamesItsControlsAndReadsItsTextsInOrder) {
  loadCatalog(catalogWithAPendingLocation());
  openShell();
  if (!readinessChecks.empty())
    readinessChecks.back().complete(service::ServiceReadiness::available);
  settle();

  expectFocusablesNamed(shell.get(), "home");
  const std::vector<QString> home = staticTexts(shell.get());
  for (const char* text :
       {"Your world. More private.", "YOUR LOCATION", "Tunnel", "Not established",
        "Selected protocol", "VPN exit", "Not verified", "Recent locations", "Your protection",
        "Kill switch", "Connection activity"}) {
    EXPECT_TRUE(contains(home, QString::fromUtf8(text))) << "home: " << text;
  }
  // The tree reads top to bottom: the page title, the location card, the three cards.
  EXPECT_LT(indexOf(home, "Your world. More private."), indexOf(home, "YOUR LOCATION"));
  EXPECT_LT(indexOf(home, "YOUR LOCATION"), indexOf(home, "Recent locations"));
  EXPECT_LT(indexOf(home, "Recent locations"), indexOf(home, "Connection activity"));
  int links = 0;
  walk(QAccessible::queryAccessibleInterface(shell.get()), [&](QAccessibleInterface* node) {
    if (node->role() != QAccessible::Link) return;
    ++links;
    EXPECT_TRUE(
        node->actionInterface() != nullptr &&
        node->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  });
  EXPECT_EQ(links, 3);  // the promotion tiles

  go(AppSection::servers);
  expectFocusablesNamed(shell.get(), "locations");
  const std::vector<QString> locations = staticTexts(shell.get());
  EXPECT_TRUE(contains(locations, "Where to next?"));
  EXPECT_TRUE(contains(locations, "3 available servers"));
  QAccessibleInterface* selected =
      QAccessible::queryAccessibleInterface(shell->navigationBar()->item(1));
  EXPECT_EQ(selected->role(), QAccessible::PageTab);
  EXPECT_TRUE(selected->state().selected);
  EXPECT_FALSE(
      QAccessible::queryAccessibleInterface(shell->navigationBar()->item(0))->state().selected);

  go(AppSection::settings);
  ASSERT_FALSE(readinessChecks.empty());
  readinessChecks.back().complete(service::ServiceReadiness::available);
  settle();
  expectFocusablesNamed(shell.get(), "settings");
  const std::vector<QString> settings = staticTexts(shell.get());
  EXPECT_TRUE(contains(settings, "Make it yours"));
  EXPECT_TRUE(contains(
      settings, QString::fromUtf8("Ready · The QuillmereVPN service is running and secure.")));
  auto* about = shell->findChild<QWidget*>("settings-about");
  ASSERT_NE(about, nullptr);
  QAccessibleInterface* aboutNode = QAccessible::queryAccessibleInterface(about);
  EXPECT_EQ(aboutNode->role(), QAccessible::Button);
  EXPECT_EQ(aboutNode->text(QAccessible::Name), "About QuillmereVPN");
}

TEST_F(AccessibilityTest, LocationRowsAreNamedItemsWhoseActionsChooseFavouriteAndExpand) {
  loadCatalog(catalogWithAPendingLocation());
  openShell();
  go(AppSection::servers);
  auto* list = shell->findChild<QListView*>("v2-location-list");
  ASSERT_NE(list, nullptr);
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(list);
  ASSERT_EQ(node->role(), QAccessible::List);
  // The page header first (its search field among its controls), then one item per row.
  std::vector<QString> header;
  walk(node->child(0),
       [&](QAccessibleInterface* n) { header.push_back(n->text(QAccessible::Name)); });
  EXPECT_TRUE(contains(header, "Search locations"));
  EXPECT_TRUE(contains(header, "Refresh locations"));
  ASSERT_EQ(node->childCount(), 1 + 3 + 1);  // header, three locations, the closed group
  QAccessibleInterface* paris = nullptr;
  for (int i = 1; i < node->childCount(); ++i) {
    QAccessibleInterface* item = node->child(i);
    EXPECT_EQ(node->indexOfChild(item), i);
    EXPECT_EQ(item->parent(), node);
    if (item->text(QAccessible::Name)
            .startsWith(QString::fromUtf8("France · Paris, Available, OpenVPN")))
      paris = item;
  }
  ASSERT_NE(paris, nullptr);
  EXPECT_EQ(paris->role(), QAccessible::ListItem);

  // Its favourite button, with its state; the item's name says it is a favourite.
  ASSERT_EQ(paris->childCount(), 1);
  QAccessibleInterface* star = paris->child(0);
  EXPECT_EQ(star->text(QAccessible::Name), "Favourite");
  EXPECT_FALSE(star->state().checked);
  star->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  settle();
  EXPECT_TRUE(star->state().checked);
  EXPECT_TRUE(paris->text(QAccessible::Name).endsWith(", favourite"));

  // The unavailable group opens by its action; its location is listed, disabled, with a reason.
  QAccessibleInterface* group = node->child(node->childCount() - 1);
  EXPECT_EQ(group->text(QAccessible::Name), "Unavailable locations (1)");
  EXPECT_TRUE(group->state().expandable);
  EXPECT_FALSE(group->state().expanded);
  group->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  settle();
  EXPECT_TRUE(group->state().expanded);
  ASSERT_EQ(node->childCount(), 1 + 3 + 1 + 1);
  QAccessibleInterface* tokyo = node->child(node->childCount() - 1);
  EXPECT_EQ(tokyo->text(QAccessible::Name), QString::fromUtf8("Japan · Tokyo"));
  EXPECT_EQ(tokyo->text(QAccessible::Description), "Windows check pending");
  EXPECT_TRUE(tokyo->state().disabled);

  // Items follow their location: with only the favourites listed, Paris is the first item and the
  // others are invalid.
  QAccessibleInterface* london = nullptr;
  for (int i = 1; i < node->childCount(); ++i) {
    if (node->child(i)->text(QAccessible::Name).startsWith(QString::fromUtf8("United Kingdom")))
      london = node->child(i);
  }
  ASSERT_NE(london, nullptr);
  container->read(catalog::serversProvider.notifier())->setFilter(catalog::ServerFilter::fav);
  settle();
  EXPECT_FALSE(london->isValid());
  EXPECT_EQ(node->child(1), paris);

  // The row's default action chooses it and returns home.
  paris->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  settle();
  EXPECT_EQ(section(), AppSection::home);
  const auto current = container->read(connection::vpnProvider).currentServer;
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(current->city, "Paris");
}

TEST_F(AccessibilityTest, TheHeadlineAndTheReadinessLineAreNamedByWhatTheyShow) {
  OrbitControl orbit;
  auto* headline = orbit.findChild<QWidget*>("orbit-headline");
  ASSERT_NE(headline, nullptr);
  OrbitInputs inputs;
  inputs.headline = QString::fromUtf8("Connecting…");
  inputs.actionLabel = "Cancel";
  inputs.onPressed = [] {};
  orbit.setInputs(inputs);
  inputs.headline = "Connected";
  inputs.actionLabel = "Disconnect";
  orbit.setInputs(inputs);
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(headline);
  EXPECT_EQ(node->role(), QAccessible::StaticText);
  EXPECT_EQ(node->text(QAccessible::Name), "Connected");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(orbit.button())->text(QAccessible::Name),
            "Disconnect");

  V2Settings settings(*container);
  settings.resize(900, 1400);
  settings.show();
  settle();
  auto* line = settings.findChild<design::V2Text*>("settings-service-status");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(line)->text(QAccessible::Name),
            QString::fromUtf8("Checking the protected service…"));
  readinessChecks.back().complete(service::ServiceReadiness::available);
  settle();
  EXPECT_EQ(QAccessible::queryAccessibleInterface(line)->role(), QAccessible::StaticText);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(line)->text(QAccessible::Name),
            QString::fromUtf8("Ready · The QuillmereVPN service is running and secure."));
}

TEST_F(AccessibilityTest, TabFollowsTheReadingOrderAndWrapsAndReturnPresses) {
  loadCatalog(catalogWithAPendingLocation());
  openShell();
  // The window opens on the first navigation item, never on a title bar button.
  ASSERT_EQ(QApplication::focusWidget(), shell->navigationBar()->item(0));

  // One turn of Tab through the window.
  std::vector<QString> names;
  QWidget* first = QApplication::focusWidget();
  for (int i = 0; i < 60; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    if (now == first) break;
    names.push_back(QAccessible::queryAccessibleInterface(now)->text(QAccessible::Name));
  }
  ASSERT_EQ(QApplication::focusWidget(), first) << "Tab does not come round";
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "Locations");
  EXPECT_EQ(names[1], "Settings");
  // Into the screen in the order it reads; then round through the title bar to the start.
  const int connect = indexOf(names, "Connect");
  const int change = indexOf(names, "Change location");
  const int browse = indexOf(names, "Browse locations");
  const int android = indexOf(names, "Android app, Free on Google Play");
  const int minimise = indexOf(names, "Minimise");
  EXPECT_EQ(connect, 2);
  EXPECT_LT(connect, change);
  EXPECT_LT(change, browse);
  EXPECT_LT(browse, android);
  EXPECT_LT(android, minimise);

  // Return presses a navigation item: the locations screen, its header's controls before the list.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), shell->navigationBar()->item(1));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  settle();
  EXPECT_EQ(section(), AppSection::servers);
  shell->flush();
  settle();
  names.clear();
  for (int i = 0; i < 12; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    names.push_back(QAccessible::queryAccessibleInterface(QApplication::focusWidget())
                        ->text(QAccessible::Name));
  }
  EXPECT_LT(indexOf(names, "ALL LOCATIONS"), indexOf(names, "Search locations"));
  EXPECT_LT(indexOf(names, "Search locations"), indexOf(names, "Locations"));
  EXPECT_GE(indexOf(names, "Locations"), 0) << "the list is no Tab stop";

  // Arrows move between the chips, stopping at the ends.
  auto* all = shell->findChild<QWidget*>("locations-filter-all");
  auto* favourites = shell->findChild<QWidget*>("locations-filter-favourites");
  ASSERT_TRUE(all != nullptr && favourites != nullptr);
  all->setFocus(Qt::TabFocusReason);
  QTest::keyClick(all, Qt::Key_Right);
  EXPECT_EQ(QApplication::focusWidget(), favourites);
  QTest::keyClick(favourites, Qt::Key_Right);
  EXPECT_EQ(QApplication::focusWidget(), favourites);
  QTest::keyClick(favourites, Qt::Key_Left);
  EXPECT_EQ(QApplication::focusWidget(), all);

  // In the list, Down goes from row to row; Right opens the unavailable group, Left closes it.
  auto* list = shell->findChild<QListView*>("v2-location-list");
  list->setFocus(Qt::TabFocusReason);
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(list);
  const int items = node->childCount();
  for (int i = 0; i < 8; ++i)
    QTest::keyClick(list, Qt::Key_Down);
  QAccessibleInterface* group = node->focusChild();
  ASSERT_NE(group, nullptr);
  ASSERT_TRUE(group->state().expandable);
  QTest::keyClick(list, Qt::Key_Right);
  EXPECT_TRUE(group->state().expanded);
  EXPECT_EQ(node->childCount(), items + 1);
  QTest::keyClick(list, Qt::Key_Left);
  EXPECT_FALSE(group->state().expanded);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_TRUE(group->state().expanded);
}

}  // namespace
}  // namespace quillmere::ui::testing
