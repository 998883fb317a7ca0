// Asset pictures for the screens, drawn from the file chooseAssetFile picks: the SVG where this
// build's Qt renders SVG, else the PNG rendering made for the box at build time.
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>
#include <string_view>

namespace quillmere::ui {

// Whether this build's Qt renders SVG (the Linux build does; the Windows build does not).
bool hasSvgRenderer();

// The asset `svgPath` (relative to `assetDir`, "icons/flags/de.svg") fitted into `box` and
// centred, for `devicePixelRatio`: a pixmap of the box's size times the ratio, with that ratio
// set. Null when the chosen file is missing or cannot be read. `svgRenderer` picks the SVG or the
// PNG path; it defaults to what the build has.
QPixmap assetPixmap(const QString& assetDir, std::string_view svgPath, QSize box,
                    qreal devicePixelRatio, bool svgRenderer = hasSvgRenderer());

}  // namespace quillmere::ui
