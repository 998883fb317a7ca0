/*
 * Resolves where bundled files lie and registers the fonts found there with Qt. Every path starts
 * from one stored directory, so an override has to be set before paths are asked for.
 */
#include "ui/elements/v2_assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>

#include "core/log/debug_log.h"
#include "ui/style/v2_icons.h"
#include "ui/style/v2_theme.h"

namespace quillmere::ui::design {

namespace {

QString& dataDirectoryStore() {
  static QString directory;
  return directory;
}

}  // namespace

void setDataDirectory(const QString& directory) {
  dataDirectoryStore() = directory;
}

QString dataDirectory() {
  // An empty store means no override, so setting an empty string brings back the default. That
  // default needs the application object to exist.
  if (!dataDirectoryStore().isEmpty()) return dataDirectoryStore();
  return QDir(QCoreApplication::applicationDirPath()).filePath("data");
}

QString assetPath(const QString& relative) {
  return QDir(dataDirectory()).filePath("assets/" + relative);
}

LoadedFonts loadBundledFonts(const QString& fontDirectory) {
  LoadedFonts loaded;
  const QDir dir(fontDirectory);
  for (const QString& name : dir.entryList({"*.otf", "*.ttf"}, QDir::Files)) {
    const int id = QFontDatabase::addApplicationFont(dir.filePath(name));
    // A negative id means Qt could not load the file; the others are still tried.
    if (id < 0) continue;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    // Judged by the families the file registers, not by its file name. A folder without fonts
    // leaves both flags false, and both lines are logged.
    if (families.contains(QString::fromLatin1(kFontFamily))) loaded.inter = true;
    if (families.contains(QString::fromLatin1(kIconFontFamily))) loaded.icons = true;
  }
  if (!loaded.inter)
    log::write("UI", "Inter font missing from " + fontDirectory.toStdString() +
                         "; text uses the system font");
  if (!loaded.icons)
    log::write("UI",
               "Icon font missing from " + fontDirectory.toStdString() + "; icons are left out");
  return loaded;
}

}  // namespace quillmere::ui::design
