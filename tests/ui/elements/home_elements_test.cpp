// The home screen's painted elements, offscreen in both themes: the colours each one takes from
// its style, the smart-pick tile's height and surface, a disabled recent row, and the chart's
// series.
#include <QCursor>
#include <QEnterEvent>
#include <QTest>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ui/elements/chart_legend.h"
#include "ui/elements/promo_tile.h"
#include "ui/elements/recent_row.h"
#include "ui/elements/smart_pick_tile.h"
#include "ui/elements/throughput_chart.h"
#include "ui/elements/v2_accessibility.h"
#include "ui/style/v2_palette.h"
#include "widget_fixture.h"

namespace quillmere::ui::design {
namespace {

using testing::WidgetTest;

// The widget drawn over the opaque page background, as it is seen.
QImage renderOnPage(QWidget& widget) {
  widget.ensurePolished();
  if (widget.size().isEmpty()) widget.resize(widget.sizeHint());
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(toQColor(theme().pageBackground));
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// `colour` laid over the opaque `below`.
Color over(Color below, Color colour) {
  return below.lerp(colour.withAlpha(1), colour.alpha() / 255.0).withAlpha(1);
}

// The largest difference of one channel.
int distance(QRgb a, Color b) {
  const QColor c = toQColor(b);
  return std::max({std::abs(qRed(a) - c.red()), std::abs(qGreen(a) - c.green()),
                   std::abs(qBlue(a) - c.blue())});
}

class HomeElements : public WidgetTest {
 protected:
  void setTheme(bool dark) { V2ThemeHost::instance().setDark(dark); }
  // Every test starts in the dark theme, whatever a test of another suite left.
  void SetUp() override {
    WidgetTest::SetUp();
    setTheme(true);
  }
  void TearDown() override {
    setTheme(true);
    WidgetTest::TearDown();
  }
};

TEST_F(HomeElements, EachElementPaintsTheColoursOfItsStyleInBothThemes) {
  struct Case {
    const char* name;
    std::function<QWidget*(QWidget& window)> make;
    QPoint point;
    std::function<Color(const V2Theme&)> expected;
  };
  const std::vector<Case> cases = {
      {"smart-pick surface",
       [](QWidget& w) {
         auto* tile = new SmartPickTile(&w);
         tile->setPick("Faster: Paris");
         tile->resize(300, tile->heightForWidth(300));
         return tile;
       },
       {294, 19},
       [](const V2Theme& t) { return over(t.pageBackground, t.smartPick.fill); }},
      {"promotion tile's badge over the card",
       [](QWidget& w) {
         auto* tile = new PromoTile("Android app", "Free on Google Play", V2Icon::android, &w);
         tile->resize(320, tile->sizeHint().height());
         return tile;
       },
       {14 + 17, 12},
       [](const V2Theme& t) {
         return over(over(t.pageBackground, t.promoTile.fill), t.promoTile.badgeFill);
       }},
      {"download legend's dot",
       [](QWidget& w) {
         auto* legend = new ChartLegend("Download", ThroughputSeries::download, &w);
         legend->resize(160, 16);
         return legend;
       },
       {4, 8},
       [](const V2Theme& t) { return t.throughputChart.download; }},
      {"upload legend's dot",
       [](QWidget& w) {
         auto* legend = new ChartLegend("Upload", ThroughputSeries::upload, &w);
         legend->resize(160, 16);
         return legend;
       },
       {4, 8},
       [](const V2Theme& t) { return t.throughputChart.upload; }},
  };
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    setTheme(dark);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      QWidget window;
      QWidget* element = c.make(window);
      const QImage image = renderOnPage(*element);
      EXPECT_LE(distance(image.pixel(c.point), c.expected(theme())), 3);
    }
  }
}

TEST_F(HomeElements, SmartPickTileGrowsWithItsTextAndComesBackAtRest) {
  const V2SmartPickStyle& s = theme().smartPick;
  QWidget window;
  auto* tile = new SmartPickTile(&window);
  tile->setPick("Faster: Paris");
  // One short line: the sparkle's height inside the vertical inset.
  EXPECT_EQ(tile->heightForWidth(300), 2 * s.insetVertical + s.iconSize);
  tile->setPick(
      "Faster: Saint-Martin-de-Belleville, Auvergne-Rhône-Alpes (24 ms instead of 80 ms)");
  EXPECT_GT(tile->heightForWidth(200), tile->heightForWidth(600));
  EXPECT_EQ(tile->accessibleName(), tile->text());

  tile->setGeometry(0, 100, 300, tile->heightForWidth(300));
  window.resize(320, 200);
  // The pointer away from the tile, so that showing it again does not hover it.
  QCursor::setPos(window.mapToGlobal(QPoint(310, 10)));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(tile, &enter);
  EXPECT_DOUBLE_EQ(tile->surface(), s.hoverSurface);
  const QImage hovered = renderOnPage(*tile);
  // Hidden under the pointer (the pick was taken), it gets no leave: shown again, it is at rest.
  tile->hide();
  tile->show();
  EXPECT_DOUBLE_EQ(tile->surface(), 0.0);
  EXPECT_NE(renderOnPage(*tile), hovered);
}

TEST_F(HomeElements, DisabledRecentRowIsDrawnFaded) {
  QWidget window;
  auto* row = new RecentRow(&window);
  row->setRow("France · Paris", "fr");
  row->resize(240, theme().recentRow.height);
  const V2RecentRowStyle& s = theme().recentRow;
  // The middle of the flag: the white band of the French flag.
  const QPoint flag(s.inset + s.flagWidth / 2, s.height / 2);
  const QRgb enabled = renderOnPage(*row).pixel(flag);
  row->setEnabled(false);
  const QRgb disabled = renderOnPage(*row).pixel(flag);
  const Color page = theme().pageBackground;
  const Color shown = Color::rgb(enabled & 0xFFFFFF);
  EXPECT_GT(distance(enabled, page), 100);
  EXPECT_LE(distance(disabled, page.lerp(shown, s.disabledOpacity)), 3);
  EXPECT_EQ(row->flagCountryCode(), "fr");
}

TEST_F(HomeElements, ChartDrawsEachSeriesInItsColourAndIsHiddenFromAssistiveTechnologies) {
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    setTheme(dark);
    const V2ThroughputChartStyle& s = theme().throughputChart;
    for (const ThroughputSeries full : {ThroughputSeries::download, ThroughputSeries::upload}) {
      SCOPED_TRACE(full == ThroughputSeries::download ? "download full" : "upload full");
      QWidget window;
      auto* chart = new ThroughputChart(&window);
      chart->resize(320, s.height);
      const std::vector<double> high(40, 1.0);
      const std::vector<double> low(40, 0.0);
      const bool downFull = full == ThroughputSeries::download;
      EXPECT_TRUE(chart->setSamples(downFull ? high : low, downFull ? low : high));
      EXPECT_FALSE(chart->setSamples(downFull ? high : low, downFull ? low : high));
      const QImage image = renderOnPage(*chart);
      // On the full series' line, at the top of the plot: its colour, not the other's.
      const QRgb top = image.pixel(160, static_cast<int>(s.plotInsetTop));
      const ThroughputSeries empty =
          downFull ? ThroughputSeries::upload : ThroughputSeries::download;
      EXPECT_LT(distance(top, seriesColour(theme(), full)),
                distance(top, seriesColour(theme(), empty)));
      // Under it, the shade fades towards the base line.
      const int shadeTop = distance(image.pixel(160, 20), theme().pageBackground);
      const int shadeLow = distance(image.pixel(160, 80), theme().pageBackground);
      EXPECT_GT(shadeTop, shadeLow);
      EXPECT_TRUE(isHiddenFromAssistiveTechnologies(chart));
    }
  }
}

}  // namespace
}  // namespace quillmere::ui::design
