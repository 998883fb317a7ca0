// Asset pictures as the screens get them: from the SVG where the build renders SVG, from the PNG
// renderings otherwise (the Windows build). Both must give the same picture. The German flag shows
// a fault at a glance: black, red and gold stripes from top to bottom.
#include "ui/asset_loading/asset_pixmap.h"

#include "ui/asset_loading/asset_files.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#ifdef QM_HAVE_QT_SVG
#include <QSvgRenderer>
#endif
#include <cstdlib>
#include <vector>

namespace quillmere::ui {
namespace {

QString assetDir() {
  return QDir(QCoreApplication::applicationDirPath()).filePath("data/assets");
}

bool near(QColor actual, QColor expected) {
  constexpr int kTolerance = 12;
  return std::abs(actual.red() - expected.red()) <= kTolerance &&
         std::abs(actual.green() - expected.green()) <= kTolerance &&
         std::abs(actual.blue() - expected.blue()) <= kTolerance && actual.alpha() == 255;
}

void expectGermanFlag(const QPixmap& pixmap, QSize box, qreal ratio) {
  ASSERT_FALSE(pixmap.isNull());
  EXPECT_EQ(pixmap.size(), box * ratio);
  EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), ratio);
  const QImage image = pixmap.toImage();
  const int x = image.width() / 2;
  const QColor top = image.pixelColor(x, image.height() / 6);
  const QColor middle = image.pixelColor(x, image.height() / 2);
  const QColor bottom = image.pixelColor(x, image.height() * 5 / 6);
  EXPECT_TRUE(near(top, QColor(0, 0, 0))) << top.name().toStdString();
  EXPECT_TRUE(near(middle, QColor(0xff, 0, 0))) << middle.name().toStdString();
  EXPECT_TRUE(near(bottom, QColor(0xff, 0xe6, 0))) << bottom.name().toStdString();
}

struct Case {
  QSize box;
  qreal ratio;
};
const std::vector<Case> kCases = {
    {{40, 30}, 1.0},  // home screen
    {{32, 24}, 2.0},  // location rows on a 200 % screen
    {{40, 30}, 1.5},  // a fractional ratio: the 2x rendering scaled down
    {{20, 15}, 1.0},  // a box nothing was rendered for
};

TEST(AssetPixmap, PngRenderingsGiveTheFlagAtTheScreensSizes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.box.width() << "x" << c.box.height() << " @" << c.ratio);
    expectGermanFlag(assetPixmap(assetDir(), "icons/flags/de.svg", c.box, c.ratio, false), c.box,
                     c.ratio);
  }
}

TEST(AssetPixmap, TheBuildsOwnChoiceGivesTheSamePicture) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.box.width() << "x" << c.box.height() << " @" << c.ratio);
    expectGermanFlag(assetPixmap(assetDir(), "icons/flags/de.svg", c.box, c.ratio), c.box, c.ratio);
  }
}

#ifdef QM_HAVE_QT_SVG
// Where a rendering of exactly the asked size is read instead of the SVG, the picture is the SVG's
// own, pixel for pixel (flags with fine artwork included).
TEST(AssetPixmap, AnExactRenderingIsTheSvgsOwnPicture) {
  for (const char* code : {"de", "es", "gb", "us"}) {
    for (const Case& c : {Case{{32, 24}, 1.0}, Case{{32, 24}, 2.0}, Case{{40, 30}, 1.0}}) {
      SCOPED_TRACE(testing::Message() << code << " " << c.box.width() << " @" << c.ratio);
      const QString svg = QString("icons/flags/%1.svg").arg(code);
      const QImage read = assetPixmap(assetDir(), svg.toStdString(), c.box, c.ratio)
                              .toImage()
                              .convertToFormat(QImage::Format_ARGB32_Premultiplied);
      QSvgRenderer renderer(QDir(assetDir()).filePath(svg));
      ASSERT_TRUE(renderer.isValid());
      QImage drawn(c.box * c.ratio, QImage::Format_ARGB32_Premultiplied);
      drawn.fill(Qt::transparent);
      {
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF picture = renderer.viewBoxF().size();
        const FittedRect fitted =
            fitCentred(picture.width(), picture.height(), drawn.width(), drawn.height());
        renderer.render(&painter, QRectF(fitted.x, fitted.y, fitted.width, fitted.height));
      }
      ASSERT_EQ(read.size(), drawn.size());
      EXPECT_TRUE(read == drawn);
    }
  }
}
#endif

TEST(AssetPixmap, AMissingAssetGivesANullPixmap) {
  EXPECT_TRUE(assetPixmap(assetDir(), "icons/flags/xx.svg", {40, 30}, 1.0).isNull());
  EXPECT_TRUE(assetPixmap(assetDir(), "icons/flags/xx.svg", {40, 30}, 1.0, false).isNull());
  EXPECT_TRUE(assetPixmap(assetDir(), "icons/flags/de.svg", {0, 0}, 1.0).isNull());
}

}  // namespace
}  // namespace quillmere::ui
