// The content floor of the window start-up benchmarks: the home screen's first frame, disconnected,
// drawn with no architecture at all. One frameless widget of the product's size (1100 × 800 on a
// large enough screen) paints in one `paintEvent`, with no providers, presenters, layouts or child
// widgets:
// - the same font files (Inter and the icon font) at every pixel size and weight the screen uses,
//   every visible text of the screen in its place, size, weight, letter spacing and colour, and
//   the icons as glyphs of the icon font;
// - the page background with its two glows, the title bar's logo (the same PNG), the navigation
//   pill, the cards with their borders, the buttons' outlines;
// - an orbit-sized picture (360 × 320) drawn for the frame: the globe's lines, the tilted orbit,
//   the satellite and the disc with its gradient and glow, then put on the page.
// Variant B (`--catalog URL --ca-file FILE`) also fetches the API simulator's catalog after its
// first frame, as the product does: a guest session (POST) and the list (GET) over HTTPS with
// Qt Network, trusting that server's certificate alone, and parses the list with the product's
// JSON type; then it prints `catalog=<count> peak_rss_kb=<kB>` and quits.
//
// What it leaves out, and the product pays for: the layout of the page (sizes asked of widgets,
// words wrapped to the width), a widget per element with its state, accessibility names and
// keyboard focus, the theme's tables, the scroll area, the orbit's animation and its cached
// layers, the connection to the service, the preferences file, the tray icon and the update
// check. Texts are drawn with `drawText`, shaped as they are painted. It is the practical limit of
// Qt Widgets for this one frame, not a program that could be shipped.
//
//   content_floor_bench [--launched-at=SECONDS] [--catalog URL --ca-file FILE]
//                       [--save-first-frame FILE]
//
// Prints `first_paint_ms=<ms> peak_rss_kb=<kB>` once the first frame is on screen (the product's
// criterion of a frame, `shell/qt/first_frame.h`); without --catalog it quits then. The frame can
// be saved as a PNG file, to be set beside the product's.
#include <QApplication>
#include <QBackingStore>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScreen>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "core/json/json.h"
#include "first_paint.h"

namespace {

constexpr double kPi = std::numbers::pi;

QColor rgb(unsigned value, double alpha = 1.0) {
  QColor c = QColor::fromRgb(static_cast<QRgb>(0xFF000000u | value));
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

const QColor kPage = rgb(0x0A0E16);
const QColor kInk = rgb(0xEEF2FA);
const QColor kMuted = rgb(0xB4BDCE);
const QColor kOutline = rgb(0x3A4458);
const QColor kSurface = rgb(0x141A25);
const QColor kAccent = rgb(0xFFAA7A);

QFont inter(double size, int weight, double spacing = 0) {
  QFont font("Inter");
  // Logical pixels through the point size, so that 12.5 stays 12.5.
  font.setPointSizeF(size * 72.0 / 96.0);
  font.setWeight(static_cast<QFont::Weight>(weight));
  if (spacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
  // As the screens draw their text.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

void text(QPainter& p, double x, double y, const QString& s, const QFont& font,
          const QColor& colour, Qt::Alignment align = Qt::AlignLeft, double width = 0) {
  p.setFont(font);
  p.setPen(colour);
  if (width <= 0) {
    p.drawText(QPointF(x, y), s);
    return;
  }
  // Aligned in a box whose bottom lies one descent below the baseline.
  const double descent = QFontMetricsF(font).descent();
  p.drawText(QRectF(x, y - 40 + descent, width, 40), QFlag(align | Qt::AlignBottom), s);
}

void icon(QPainter& p, char16_t glyph, QPointF centre, int size, const QColor& colour) {
  QFont font("Material Icons Outlined");
  font.setPixelSize(24);
  font.setStyleStrategy(QFont::NoFontMerging);
  p.save();
  p.setFont(font);
  p.setPen(colour);
  p.translate(centre);
  const double scale = size / 24.0;
  p.scale(scale, scale);
  p.drawText(QRectF(-16, -16, 32, 32), Qt::AlignCenter, QString(QChar(glyph)));
  p.restore();
}

void card(QPainter& p, const QRectF& r, double radius = 22) {
  p.setPen(QPen(rgb(0x3A4458, 0.45), 1));
  p.setBrush(rgb(0x141A25, 0.78));
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// The orbit's picture: globe, orbit, satellite and the disc with its glow, idle mode, phase 0.
QImage orbitPicture() {
  QImage image(360, 320, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(180, 160);
  const double r = 0.45 * 320;
  p.setPen(QPen(rgb(0xEEF2FA, 0.12), 1));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(c, r, r);
  for (double v : {-0.45, 0.0, 0.45}) {
    const double w = 2 * r * std::sqrt(1 - v * v);
    p.drawEllipse(QPointF(c.x(), c.y() + v * r), w / 2, 0.28 * w / 2);
  }
  for (int i = 0; i < 3; ++i)
    p.drawEllipse(c, std::abs(std::cos(i * kPi / 3)) * r, r);
  p.save();
  p.translate(c);
  p.rotate(-0.38 * 180 / kPi);
  p.setPen(QPen(rgb(0xFFAA7A, 0.4), 1.4));
  p.drawEllipse(QRectF(-1.14 * r, -0.82 * r, 2.28 * r, 1.64 * r));
  p.setPen(Qt::NoPen);
  const QPointF satellite(1.14 * r, 0);
  p.setBrush(rgb(0xFFAA7A, 0.18));
  p.drawEllipse(satellite, 10, 10);
  p.setBrush(kAccent);
  p.drawEllipse(satellite, 4, 4);
  p.restore();
  // The disc: glow, gradient, border.
  const QPointF d(180, 160);
  const double radius = 82;
  QRadialGradient glow(d, 160);
  glow.setColorAt(0, rgb(0xFF7A45, 0.38));
  glow.setColorAt(0.5, rgb(0xFF7A45, 0.2));
  glow.setColorAt(1, rgb(0xFF7A45, 0));
  p.setBrush(glow);
  p.drawEllipse(d, 160, 160);
  p.setBrush(rgb(0xFF7A45, 0.14));
  p.drawEllipse(d, radius + 10, radius + 10);
  QRadialGradient fill(QPointF(d.x() - 0.3 * radius, d.y() - 0.4 * radius), 0.95 * 164);
  fill.setColorAt(0, rgb(0xFF9A62));
  fill.setColorAt(0.5, rgb(0xE8622A));
  fill.setColorAt(1, rgb(0xC9501C));
  p.setBrush(fill);
  p.setPen(QPen(rgb(0xFFFFFF, 0.16), 1));
  p.drawEllipse(d, radius - 0.5, radius - 0.5);
  return image;
}

class ContentFloor final : public QWidget {
 public:
  ContentFloor() {
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_OpaquePaintEvent);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    resize(std::min(area.width(), 1100), std::min(area.height(), 800));
    logo_ = QImage(QDir(QApplication::applicationDirPath())
                       .filePath("data/assets/icons/logo_mark-44x28@1x.png"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double w = width();
    const double h = height();
    // The page and its two glows.
    p.fillRect(rect(), kPage);
    const auto glow = [&](double bx, double by, unsigned colour, double alpha) {
      const double extent = std::max(w, h) / 2;
      QRadialGradient g(QPointF(w / 2 * (1 + bx), h / 2 * (1 + by)), 1.1 * extent);
      g.setColorAt(0, rgb(colour, alpha));
      g.setColorAt(1, rgb(colour, 0));
      p.fillRect(rect(), g);
    };
    glow(-0.75, -1.1, 0xFF7A45, 0.16);
    glow(1.05, 1.15, 0x2DD4BF, 0.13);

    // Title bar: logo, name, update status, theme toggle, window buttons.
    if (!logo_.isNull()) p.drawImage(QPointF(20, 8), logo_);
    text(p, 74, 27, "QuillmereVPN", inter(14, 700, -0.2), kInk);
    p.setPen(QPen(kOutline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(812.5, 7.5, 101, 30), 15, 15);
    icon(p, 0xE923, QPointF(832, 22), 16, kMuted);
    text(p, 848, 27, "Updates", inter(12.5, 600), kMuted);
    icon(p, 0xE518, QPointF(940, 22), 20, kInk);
    icon(p, 0xE15B, QPointF(990, 22), 18, kInk);
    icon(p, 0xE3C6, QPointF(1034, 22), 18, kInk);
    icon(p, 0xE5CD, QPointF(1078, 22), 18, kInk);

    // Navigation pill.
    const double navX = w / 2 - 204;
    p.setPen(QPen(kOutline, 1));
    p.setBrush(rgb(0x141A25, 0.6));
    p.drawRoundedRect(QRectF(navX + 0.5, 48.5, 407, 51), 25.5, 25.5);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawRoundedRect(QRectF(navX + 5, 52, 126, 44), 22, 22);
    icon(p, 0xE8AC, QPointF(navX + 35, 74), 18, kPage);
    text(p, navX + 52, 79, "Connect", inter(14, 700, 0.1), kPage);
    icon(p, 0xE80B, QPointF(navX + 167, 74), 18, kMuted);
    text(p, navX + 184, 79, "Locations", inter(14, 500, 0.1), kMuted);
    icon(p, 0xE429, QPointF(navX + 306, 74), 18, kMuted);
    text(p, navX + 324, 79, "Settings", inter(14, 500, 0.1), kMuted);
    p.fillRect(QRectF(0, 104, w, 1), rgb(0x3A4458, 0.5));

    // Header.
    text(p, 28, 143, "Your world. More private.", inter(28, 700, -0.6), kInk);
    text(p, 28, 172, "One tap. No account. No catch.", inter(14, 400, 0.25), kMuted);
    text(p, w - 330, 151, QString::fromUtf8("Free Private VPN · No account required"),
         inter(12, 400, 0.4), kInk, Qt::AlignRight, 300);

    // The orbit: its picture, then the texts and the button's content on it.
    const double orbitX = 28 + ((w - 56 - 24) * 3 / 5 - 360) / 2;
    p.drawImage(QPointF(orbitX, 175), orbitPicture());
    text(p, orbitX, 242, "Not connected", inter(16, 700, 0.15), kInk, Qt::AlignHCenter, 360);
    icon(p, 0xE8AC, QPointF(orbitX + 180, 327), 36, Qt::white);
    text(p, orbitX, 374, "Connect", inter(19, 700), Qt::white, Qt::AlignHCenter, 360);
    text(p, orbitX, 454, "No subscription required", inter(12, 400, 0.4), kMuted, Qt::AlignHCenter,
         360);

    // Location card.
    const double cardX = orbitX + 360 + ((w - 56 - 24) * 3 / 5 - 360) / 2 + 24;
    const QRectF location(cardX, 228, w - 28 - cardX, 226);
    card(p, location);
    const double lx = location.x() + 20;
    text(p, lx, 259, "YOUR LOCATION", inter(11, 500, 1.5), kMuted);
    p.setPen(Qt::NoPen);
    p.setBrush(rgb(0x3A4458, 0.6));
    p.drawRoundedRect(QRectF(lx, 275, 40, 30), 4, 4);
    icon(p, 0xE80B, QPointF(lx + 20, 290), 24, kInk);
    text(p, lx + 54, 297, "Choose your location", inter(22, 700), kInk);
    p.setPen(QPen(kOutline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(lx + 0.5, 318.5, 195, 43), 21.5, 21.5);
    icon(p, 0xE5CF, QPointF(lx + 33, 340), 18, kInk);
    text(p, lx + 50, 345, "Choose a location", inter(14, 600, 0.1), kInk);
    p.fillRect(QRectF(lx, 373, location.width() - 40, 1), rgb(0x3A4458, 0.5));
    const double valueWidth = location.width() - 40;
    text(p, lx, 398, "Tunnel", inter(12, 400, 0.4), kMuted);
    text(p, lx, 398, "Not established", inter(12, 600, 0.4), kInk, Qt::AlignRight, valueWidth);
    text(p, lx, 422, "VPN exit", inter(12, 400, 0.4), kMuted);
    text(p, lx, 422, "Not verified", inter(12, 600, 0.4), kInk, Qt::AlignRight, valueWidth);

    // The three cards.
    const double column = (w - 56 - 32) / 3;
    const auto cardAt = [&](int i, double height) {
      const QRectF r(28 + i * (column + 16), 514, column, height);
      card(p, r);
      return r;
    };
    const QFont cardTitle = inter(16, 700, -0.2);
    QRectF r = cardAt(0, 148);
    text(p, r.x() + 20, 551, "Recent locations", cardTitle, kInk);
    text(p, r.x() + 20, 583, "Your available recent locations will appear here.",
         inter(12, 400, 0.4), kMuted);
    text(p, r.x() + 32, 626, "Browse locations", inter(14, 600, 0.1), kInk);
    r = cardAt(1, 184);
    text(p, r.x() + 20, 551, "Your protection", cardTitle, kInk);
    const double right = r.width() - 40;
    icon(p, 0xE9E0, QPointF(r.x() + 29, 580), 18, kMuted);
    text(p, r.x() + 48, 585, "Kill switch", inter(13, 600, 0.25), kInk);
    text(p, r.x() + 20, 584, "Available", inter(12, 700, 0.4), kMuted, Qt::AlignRight, right);
    icon(p, 0xE9E0, QPointF(r.x() + 29, 609), 18, kMuted);
    text(p, r.x() + 48, 614, "DNS leak protection", inter(13, 600, 0.25), kInk);
    text(p, r.x() + 20, 613, "Configured", inter(12, 700, 0.4), kMuted, Qt::AlignRight, right);
    p.setFont(inter(12, 400, 0.4));
    p.setPen(kInk);
    p.drawText(QRectF(r.x() + 20, 630, right, 50), Qt::TextWordWrap,
               "Configured settings become active only on a verified protected connection. No "
               "leak test has been performed.");
    r = cardAt(2, 92);
    text(p, r.x() + 20, 551, "Connection activity", cardTitle, kInk);
    text(p, r.x() + 20, 583, "No connection activity yet.", inter(12, 400, 0.4), kMuted);

    // Own promotions.
    const struct {
      char16_t glyph;
      const char* title;
      const char* subtitle;
    } promos[] = {{0xE859, "Android app", "Free on Google Play"},
                  {0xE325, "iPhone app", "Free on the App Store"},
                  {0xEA3C, "Free Toolbox", "IP check, speed test and more"}};
    for (int i = 0; i < 3; ++i) {
      const QRectF tile(28 + i * (column + 16), 715, column, 56);
      card(p, tile);
      p.setPen(Qt::NoPen);
      p.setBrush(rgb(0xFFAA7A, 0.14));
      p.drawRoundedRect(QRectF(tile.x() + 14, tile.y() + 11, 34, 34), 12, 12);
      icon(p, promos[i].glyph, QPointF(tile.x() + 31, tile.y() + 28), 20, kInk);
      text(p, tile.x() + 60, tile.y() + 25, promos[i].title, inter(13, 700), kInk);
      text(p, tile.x() + 60, tile.y() + 41, promos[i].subtitle, inter(12, 400), kMuted);
      icon(p, 0xE89E, QPointF(tile.right() - 22, tile.y() + 28), 16, kMuted);
    }
  }

 private:
  QImage logo_;
};

// Variant B: the catalog over HTTPS, parsed with the product's JSON type.
class CatalogFetch final : public QObject {
 public:
  CatalogFetch(QString base, const QString& caFile) : base_(std::move(base)) {
    tls_ = QSslConfiguration::defaultConfiguration();
    tls_.setCaCertificates(QSslCertificate::fromPath(caFile));
    tls_.setPeerVerifyMode(QSslSocket::VerifyPeer);
  }

  void start() {
    QNetworkRequest request(QUrl(base_ + "/guest/session"));
    request.setSslConfiguration(tls_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    const QByteArray body =
        R"({"installation_id":")" + QByteArray(64, 'a') + R"(","platform":"windows"})";
    QNetworkReply* reply = manager_.post(request, body);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
      reply->deleteLater();
      const auto session = quillmere::json::parse(reply->readAll().toStdString());
      const auto token = session ? quillmere::json::readText(*session, "token").value
                                 : std::optional<std::string>();
      if (!token) return fail("no session");
      QNetworkRequest list(QUrl(base_ + "/guest/list"));
      list.setSslConfiguration(tls_);
      list.setRawHeader("Authorization", QByteArray("Bearer ") + token->c_str());
      QNetworkReply* listed = manager_.get(list);
      connect(listed, &QNetworkReply::finished, this, [this, listed] {
        listed->deleteLater();
        const auto catalog = quillmere::json::parse(listed->readAll().toStdString());
        const quillmere::json::Json* servers =
            catalog ? quillmere::json::member(*catalog, "servers") : nullptr;
        if (servers == nullptr || !servers->is_array()) return fail("no catalog");
        std::printf("catalog=%zu peak_rss_kb=%ld\n", servers->size(),
                    quillmere::bench::peakRssKb());
        std::fflush(stdout);
        QCoreApplication::exit(0);
      });
    });
  }

 private:
  void fail(const char* why) {
    std::fprintf(stderr, "content floor: %s\n", why);
    QCoreApplication::exit(1);
  }

  QString base_;
  QSslConfiguration tls_;
  QNetworkAccessManager manager_;
};

}  // namespace

int main(int argc, char** argv) {
  QString catalogUrl;
  QString caFile;
  QString framePng;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--catalog") catalogUrl = QString::fromLocal8Bit(argv[i + 1]);
    if (arg == "--ca-file") caFile = QString::fromLocal8Bit(argv[i + 1]);
    if (arg == "--save-first-frame") framePng = QString::fromLocal8Bit(argv[i + 1]);
  }
  QApplication application(argc, argv);
  const QDir fonts(QDir(QApplication::applicationDirPath()).filePath("data/fonts"));
  for (const QString& name : fonts.entryList({"*.otf", "*.ttf"}, QDir::Files))
    QFontDatabase::addApplicationFont(fonts.filePath(name));
  quillmere::bench::FirstPaintReporter reporter(quillmere::bench::launchedAtSeconds(argc, argv));
  std::unique_ptr<CatalogFetch> fetch;
  if (!catalogUrl.isEmpty()) fetch = std::make_unique<CatalogFetch>(catalogUrl, caFile);
  ContentFloor window;
  reporter.setAfterReport([&] {
    if (!framePng.isEmpty()) {
      if (auto* image = dynamic_cast<QImage*>(window.backingStore()->paintDevice()))
        image->save(framePng);
    }
    // After the first frame, as the product makes its transport and asks for the catalog.
    if (fetch)
      fetch->start();
    else
      QCoreApplication::quit();
  });
  application.installEventFilter(&reporter);
  window.show();
  return QApplication::exec();
}
