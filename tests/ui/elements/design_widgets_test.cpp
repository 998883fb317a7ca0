// The painted elements, offscreen: fonts and assets of the build, flags and their fallbacks, the
// loading line with and without motion, focus rings, and tones on screen.
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "core/log/debug_log.h"
#include "ui/elements/country_flag.h"
#include "ui/elements/latency_bars.h"
#include "ui/elements/location_row.h"
#include "ui/elements/page_scroll_bar.h"
#include "ui/elements/protection_line.h"
#include "ui/elements/v2_accessibility.h"
#include "ui/elements/v2_assets.h"
#include "ui/elements/v2_button.h"
#include "ui/elements/v2_card.h"
#include "ui/elements/v2_icon_view.h"
#include "ui/elements/v2_loading.h"
#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_text.h"
#include "ui/style/v2_palette.h"
#include "widget_fixture.h"

namespace quillmere::ui::design {
namespace {

using connection::ProtectionStatus;
using testing::WidgetTest;

QImage render(QWidget& widget) {
  widget.ensurePolished();
  if (widget.size().isEmpty()) widget.resize(widget.sizeHint());
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  widget.render(&image);
  return image;
}

class DesignWidgets : public WidgetTest {};

TEST_F(DesignWidgets, BundledFontsCarryInterAndEveryIconGlyph) {
  EXPECT_TRUE(QFontDatabase::families().contains(QString::fromLatin1(kFontFamily)));
  ASSERT_TRUE(QFontDatabase::families().contains(QString::fromLatin1(kIconFontFamily)));
  const QFontMetrics metrics(iconFont(24));
  for (V2Icon icon :
       {V2Icon::android,   V2Icon::check,          V2Icon::close,       V2Icon::construction,
        V2Icon::darkMode,  V2Icon::expandMore,     V2Icon::globe,       V2Icon::hourglass,
        V2Icon::info,      V2Icon::lightMode,      V2Icon::maximise,    V2Icon::minimise,
        V2Icon::openInNew, V2Icon::phone,          V2Icon::power,       V2Icon::refresh,
        V2Icon::search,    V2Icon::shield,         V2Icon::sort,        V2Icon::sparkle,
        V2Icon::star,      V2Icon::starOutline,    V2Icon::swap,        V2Icon::tune,
        V2Icon::update,    V2Icon::updateDownload, V2Icon::verifiedUser}) {
    EXPECT_TRUE(metrics.inFontUcs4(static_cast<uint>(icon)))
        << std::hex << static_cast<unsigned>(icon);
  }
}

// Without the bundled fonts text falls back to the system font and icons are left out, with one
// diagnostic line for each missing font.
TEST_F(DesignWidgets, MissingFontsAreReportedOnceEach) {
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  log::CapturingSink log;
  const LoadedFonts loaded = loadBundledFonts(empty.path());
  EXPECT_FALSE(loaded.inter);
  EXPECT_FALSE(loaded.icons);
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_TRUE(log.contains("Inter font missing"));
  EXPECT_TRUE(log.contains("Icon font missing"));
}

TEST_F(DesignWidgets, FlagOfASupportedCodeIsItsImageInAFourByThreeBox) {
  CountryFlag flag("GB", 40);
  EXPECT_EQ(flag.size(), QSize(40, 30));
  EXPECT_TRUE(flag.showsImage());
  EXPECT_EQ(flag.accessibleName(), "Country flag GB");
  const QImage image = render(flag);
  // The corner is cut by the radius; the middle holds the flag's colours.
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(image.pixel(20, 15)), 255);
}

TEST_F(DesignWidgets, UnsupportedCodesAndMissingImagesDrawTheGlobe) {
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  const QString real = dataDirectory();
  setDataDirectory(empty.path());
  log::CapturingSink log;
  for (const char* code : {"", "xx", "../x", "gbr", "ZZ"}) {
    CountryFlag flag(code, 32);
    EXPECT_FALSE(flag.showsImage()) << code;
    EXPECT_EQ(flag.accessibleName(), "Country flag not supplied") << code;
    render(flag);
  }
  // No other code ever became a file name.
  EXPECT_TRUE(log.lines().empty());
  // A supported code whose image is missing: the globe, and one diagnostic line.
  CountryFlag missing("jp", 32);
  render(missing);
  render(missing);
  EXPECT_FALSE(missing.showsImage());
  setDataDirectory(real);
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.contains("jp.svg"));
}

// A list's rows as a fixed table says.
class FixedRows final : public LocationRowPainting {
 public:
  std::vector<Row> rows;

 protected:
  Row rowAt(const QModelIndex& index) const override {
    return rows[static_cast<std::size_t>(index.row())];
  }
};

// One row painted into a picture over the page's colour, hovered or not.
QImage paintRow(const LocationRowPainting::Row& row, bool hovered) {
  FixedRows delegate;
  delegate.rows = {row};
  QStringListModel model({QStringLiteral("row")});
  QStyleOptionViewItem option;
  option.rect = QRect(0, 0, 600, 96);
  option.state = QStyle::State_Enabled;
  if (hovered) option.state |= QStyle::State_MouseOver;
  QImage image(option.rect.size(), QImage::Format_RGB32);
  image.fill(toQColor(theme().pageBackground));
  QPainter painter(&image);
  delegate.paint(&painter, option, model.index(0));
  return image;
}

// The card's tints (selection, hover only while the row can be chosen), the star left out where a
// button of its own lies over it, and the group's chevron turning when it opens.
TEST_F(DesignWidgets, LocationRowsPaintTheirStatesFromTheTheme) {
  LocationRowLook look{"de",
                       "Germany · Frankfurt",
                       "Available · OpenVPN UDP",
                       "Provider",
                       "31 ms",
                       3,
                       false,
                       false,
                       false,
                       true,
                       true};
  LocationRowPainting::Row row;
  row.kind = LocationRowPainting::RowKind::location;
  row.location = look;
  const LocationRowAreas a = LocationRowPainting::areas(QRect(0, 0, 600, 96), look.latencyText);
  EXPECT_EQ(a.card, QRect(28, 0, 544, 88));
  EXPECT_EQ(a.star.right(), a.card.right() - 16);
  const QPoint inCard(a.card.center().x(), a.card.top() + 5);  // above the title
  const QColor plain = paintRow(row, false).pixelColor(inCard);

  struct Case {
    const char* name;
    bool selected;
    bool enabled;
    bool hovered;
    bool tinted;
  };
  for (const Case& c :
       {Case{"selected", true, true, false, true}, Case{"hovered", false, true, true, true},
        Case{"hovered while busy", false, false, true, false},
        Case{"busy", false, false, false, false}}) {
    SCOPED_TRACE(c.name);
    row.location.selected = c.selected;
    row.location.enabled = c.enabled;
    const QColor shown = paintRow(row, c.hovered).pixelColor(inCard);
    EXPECT_EQ(shown != plain, c.tinted) << shown.name().toStdString();
  }
  // The selection's tint is the accent's.
  row.location.enabled = true;
  row.location.selected = true;
  const QColor selected = paintRow(row, false).pixelColor(inCard);
  EXPECT_GT(selected.red() - plain.red(), selected.blue() - plain.blue());
  row.location.selected = false;

  const auto starPixels = [&](bool paintStar) {
    row.location.paintStar = paintStar;
    const QImage image = paintRow(row, false);
    int differing = 0;
    for (int y = a.star.top(); y <= a.star.bottom(); ++y) {
      for (int x = a.star.left(); x <= a.star.right(); ++x)
        differing += image.pixelColor(x, y) != plain;
    }
    return differing;
  };
  EXPECT_GT(starPixels(true), 20);
  EXPECT_EQ(starPixels(false), 0);

  LocationRowPainting::Row group;
  group.kind = LocationRowPainting::RowKind::group;
  group.groupTitle = QStringLiteral("Unavailable locations (2)");
  const QRect chevron(600 - 28 - 16 - 24, 0, 24, 56);
  const QImage closed = paintRow(group, false).copy(chevron);
  group.groupOpen = true;
  EXPECT_NE(paintRow(group, false).copy(chevron), closed);
}

TEST_F(DesignWidgets, LatencyBarsFillWithTheToneAndAreHiddenFromAssistiveTechnologies) {
  V2ThemeHost::instance().setDark(false);
  LatencyBars bars(120, false);
  EXPECT_EQ(bars.size(), QSize(16, 14));
  EXPECT_TRUE(isHiddenFromAssistiveTechnologies(&bars));
  const auto barPixel = [&](const QImage& image, int bar) {
    return image.pixel(bar * 6 + 2, 11) & 0xFFFFFF;  // inside every bar
  };
  QImage image = render(bars);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(barPixel(image, i), rgbOf(V2Palette::teal(false)) & 0xFFFFFF) << i;
  bars.setLatency(900, true);
  image = render(bars);
  EXPECT_EQ(barPixel(image, 0), rgbOf(V2Palette::amber(false)) & 0xFFFFFF);
  EXPECT_NE(barPixel(image, 1), rgbOf(V2Palette::amber(false)) & 0xFFFFFF);
  // The unfilled bars are the outline at 0.6: partly transparent.
  EXPECT_LT(qAlpha(image.pixel(8, 11)), 255);
  V2ThemeHost::instance().setDark(true);
}

TEST_F(DesignWidgets, PageScrollBarPaintsOnlyItsThumbInTheInkOfEitherTheme) {
  PageScrollBar bar;
  bar.resize(PageScrollBar::kWidth, 200);
  bar.setRange(0, 100);
  bar.setPageStep(100);  // the thumb covers the top half
  for (const bool dark : {true, false}) {
    V2ThemeHost::instance().setDark(dark);
    const QImage image = render(bar);
    // No track: left of the thumb and below it nothing is painted.
    EXPECT_EQ(qAlpha(image.pixel(1, 50)), 0) << dark;
    EXPECT_EQ(qAlpha(image.pixel(8, 190)), 0) << dark;
    // The thumb is the ink: light in the dark theme, dark in the light one.
    const QRgb thumb = image.pixel(PageScrollBar::kWidth - 5, 50);
    EXPECT_GT(qAlpha(thumb), 0) << dark;
    const int lightness = qGray(qUnpremultiply(thumb));
    EXPECT_EQ(lightness > 128, dark) << lightness;
  }
  bar.setRange(0, 0);  // nothing to scroll: nothing drawn
  const QImage empty = render(bar);
  EXPECT_EQ(qAlpha(empty.pixel(PageScrollBar::kWidth - 5, 50)), 0);
  V2ThemeHost::instance().setDark(true);
}

TEST_F(DesignWidgets, ProtectionTonesInBothThemes) {
  const V2Theme dark = V2Theme::dark();
  const V2Theme light = V2Theme::light();
  EXPECT_EQ(ProtectionLine::tone(ProtectionStatus::active, dark), Color::rgb(0x2DD4BF));
  EXPECT_EQ(ProtectionLine::tone(ProtectionStatus::active, light), Color::rgb(0x0F766E));
  EXPECT_EQ(ProtectionLine::tone(ProtectionStatus::error, light), light.error);
  EXPECT_EQ(ProtectionLine::tone(ProtectionStatus::configured, dark), dark.muted);

  ProtectionLine line("Kill switch", ProtectionStatus::configured);
  EXPECT_EQ(line.word()->text(), "Configured");
  EXPECT_EQ(line.icon()->icon(), V2Icon::shield);
  line.setStatus(ProtectionStatus::active);
  EXPECT_EQ(line.word()->text(), "Active");
  EXPECT_EQ(line.icon()->icon(), V2Icon::verifiedUser);
}

TEST_F(DesignWidgets, LoadingShowsAStillHourglassWithoutMotionAndTurnsOnlyWhileShown) {
  V2Loading loading("Checking available locations…");
  loading.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&loading));
  EXPECT_TRUE(loading.spinner()->isStill());
  EXPECT_FALSE(loading.spinner()->isTurning());
  motion.set(true);  // the platform allows animations again
  EXPECT_FALSE(loading.spinner()->isStill());
  EXPECT_TRUE(loading.spinner()->isTurning());
  loading.hide();
  EXPECT_FALSE(loading.spinner()->isTurning());
  motion.set(true, true);  // a screen reader starts
  loading.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&loading));
  EXPECT_TRUE(loading.spinner()->isStill());
  EXPECT_FALSE(loading.spinner()->isTurning());
  // Minimised, the window is still "visible" to Qt, but the spinner stops until it is restored.
  motion.set(true);
  ASSERT_TRUE(loading.spinner()->isTurning());
  loading.showMinimized();
  settle();
  EXPECT_FALSE(loading.spinner()->isTurning());
  loading.showNormal();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&loading));
  settle();
  EXPECT_TRUE(loading.spinner()->isTurning());
}

TEST_F(DesignWidgets, FocusRingShowsForKeyboardFocusOnly) {
  QWidget window;
  auto* first = new V2Button(V2ButtonKind::icon, QString(), V2Icon::close, &window);
  auto* second =
      new V2Button(V2ButtonKind::outlined, "Change location", V2Icon::expandMore, &window);
  first->setGeometry(0, 0, 44, 44);
  second->setGeometry(50, 0, 200, 44);
  window.resize(260, 50);
  window.show();
  QApplication::setActiveWindow(&window);
  first->setFocus(Qt::MouseFocusReason);
  EXPECT_FALSE(first->showsFocusRing());
  QTest::keyClick(&window, Qt::Key_Tab);
  ASSERT_TRUE(second->hasFocus());
  EXPECT_TRUE(second->showsFocusRing());
  // The 3-pixel ring in ink, along the outlined button's edge.
  const QImage image = render(*second);
  EXPECT_EQ(image.pixel(100, 1) & 0xFFFFFF, rgbOf(theme().ink) & 0xFFFFFF);
  // A click takes the ring away even though the focus stays.
  QTest::mouseClick(second, Qt::LeftButton);
  EXPECT_TRUE(second->hasFocus());
  EXPECT_FALSE(second->showsFocusRing());
}

// Painting draws the lines shaped at their first paint: a change of text or style is painted anew.
TEST_F(DesignWidgets, TextPaintsItsCurrentLines) {
  V2Text text("Available", textStyle(&V2Typography::bodyMedium));
  text.resize(160, 40);
  const QImage first = render(text);
  text.setText("Unavailable");
  const QImage changed = render(text);
  EXPECT_NE(changed, first);
  text.setText("Available");
  EXPECT_EQ(render(text), first);
  text.setStyleSource(textStyle(&V2Typography::bodyMedium, 20, 0, nullptr));
  EXPECT_NE(render(text), first);
}

TEST_F(DesignWidgets, CardHoldsItsTitleAboveTheContentAtTheInset) {
  auto* content = new V2Text("Body", textStyle(&V2Typography::bodyMedium));
  V2Card card("Your protection", content);
  card.resize(300,
              card.heightForWidth(300) > 0 ? card.heightForWidth(300) : card.sizeHint().height());
  card.show();
  settle();
  ASSERT_NE(card.title(), nullptr);
  EXPECT_EQ(card.title()->geometry().topLeft(), QPoint(20, 20));
  EXPECT_EQ(content->geometry().left(), 20);
  EXPECT_EQ(content->geometry().top(), card.title()->geometry().bottom() + 1 + 14);
  EXPECT_EQ(card.height(), content->geometry().bottom() + 1 + 20);
}

// Wrapped text that fits a width is not laid out for it: it still measures as the line breaker
// lays it out, at widths just below, at and above its one-line width (the font's advance), also
// where a last glyph reaches past its advance, with letter spacing, in scripts Inter lacks, and
// with spaces at its ends.
TEST_F(DesignWidgets, TextThatFitsMeasuresAsItsLayout) {
  const QString texts[] = {"Tunnel",
                           "DNS leak protection",
                           "Staff",
                           "Wolf",
                           "Half of it",
                           "fjord f",
                           "Your world. More private.",
                           QString::fromUtf8("القاهرة"),
                           QString::fromUtf8("東京 Tokyo"),
                           " Leading space",
                           "Trailing space "};
  V2TextStyle V2Typography::*const roles[] = {&V2Typography::bodySmall,
                                              &V2Typography::headlineMedium};
  for (V2TextStyle V2Typography::*role : roles) {
    const V2TextStyle style = theme().text.*role;
    const QFont font = fontOf(style);
    const double lineHeight = std::max(lineHeightOf(style), QFontMetricsF(font).height());
    for (const QString& value : texts) {
      SCOPED_TRACE(value.toStdString());
      const double natural = QFontMetricsF(font).horizontalAdvance(value);
      V2Text text(value, textStyle(role));
      V2Text oneLine(value, textStyle(role));
      oneLine.setWrap(false);
      EXPECT_EQ(oneLine.sizeHint().width(), static_cast<int>(std::ceil(natural)));
      const int base = static_cast<int>(std::floor(natural));
      for (int width : {base - 2, base, base + 1, base + 2, base + 4, 2 * base}) {
        QTextLayout layout(value, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int lines = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
          line.setLineWidth(width);
          ++lines;
        }
        layout.endLayout();
        EXPECT_EQ(text.heightForWidth(width),
                  static_cast<int>(std::ceil(lineHeight * std::max(1, lines))))
            << "width " << width;
      }
    }
  }
}

// Measurements are kept between layout passes: after every change a text measures as a freshly
// made one with the settings it now has, at the widths asked before the change and others.
TEST_F(DesignWidgets, TextMeasuresAsNewAfterEveryChange) {
  const QString shortText = "Your world.";
  const QString longText = "Configured settings become active when the next connection starts.";
  // Stands for the active theme's type scale: 0 keeps the role's own size.
  double themeSize = 0;
  struct Settings {
    QString text;
    V2TextStyle V2Typography::*role = &V2Typography::bodyMedium;
    int maxLines = 0;
    bool wrap = true;
  };
  const auto make = [&themeSize](const Settings& s) {
    auto text = std::make_unique<V2Text>(s.text, [&themeSize, role = s.role](const V2Theme& t) {
      V2TextStyle style = t.text.*role;
      if (themeSize > 0) style.size = themeSize;
      return style;
    });
    text->setMaxLines(s.maxLines);
    text->setWrap(s.wrap);
    return text;
  };
  const auto measures = [](const V2Text& text) {
    std::vector<int> heights;
    for (int width : {90, 200, 640})
      heights.push_back(text.heightForWidth(width));
    return std::make_pair(text.sizeHint(), heights);
  };
  struct Change {
    const char* name;
    Settings before;
    std::function<void(V2Text&)> apply;
    Settings after;
  };
  const std::vector<Change> changes = {
      {"text", {shortText}, [&](V2Text& t) { t.setText(longText); }, {longText}},
      {"style",
       {longText},
       [](V2Text& t) { t.setStyleSource(textStyle(&V2Typography::headlineMedium)); },
       {longText, &V2Typography::headlineMedium}},
      {"theme", {longText}, [&](V2Text&) { themeSize = 22; }, {longText}},
      {"line limit",
       {longText},
       [](V2Text& t) { t.setMaxLines(1); },
       {longText, &V2Typography::bodyMedium, 1}},
      {"one line",
       {longText},
       [](V2Text& t) { t.setWrap(false); },
       {longText, &V2Typography::bodyMedium, 0, false}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    themeSize = 0;
    auto text = make(change.before);
    const auto before = measures(*text);
    change.apply(*text);
    const auto after = measures(*text);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, measures(*make(change.after)));
  }
}

}  // namespace
}  // namespace quillmere::ui::design
