// The bundled assets beside the app library: fonts in data/fonts, images in data/assets.
#pragma once

#include <QString>

namespace quillmere::ui::design {

// The data folder (default: "data" beside the program). Set once at start, or by a test.
void setDataDirectory(const QString& directory);
QString dataDirectory();
// "<data>/assets/" + relative, for example "icons/logo_mark.svg".
QString assetPath(const QString& relative);

struct LoadedFonts {
  bool inter = false;
  bool icons = false;
};
// Loads Inter and the icon font from `fontDirectory`, with one diagnostic line for each that is
// missing (text then falls back to the system font, and icons are left out).
LoadedFonts loadBundledFonts(const QString& fontDirectory);

}  // namespace quillmere::ui::design
