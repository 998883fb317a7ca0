/*
 * Finds the data directory and loads the bundled fonts from a given directory. Each font file is
 * read into memory, unpacked to a plain sfnt font if it is WOFF, and registered with Qt. The
 * families Qt then reports, not the file names, decide which fonts count as loaded. A file that
 * fails is skipped, and a missing family is only logged.
 */
#include "ui/design/v2_assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QtEndian>
#include <vector>

#include "core/log/debug_log.h"
#include "ui/design/v2_icons.h"
#include "ui/design/v2_theme.h"

namespace quillmere::ui::design {

namespace {

QString& dataDirectoryStore() {
  static QString directory;
  return directory;
}

quint32 read32(const QByteArray& data, qsizetype at) {
  return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(data.constData() + at));
}
quint16 read16(const QByteArray& data, qsizetype at) {
  return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(data.constData() + at));
}
void append32(QByteArray& out, quint32 value) {
  uchar bytes[4];
  qToBigEndian(value, bytes);
  out.append(reinterpret_cast<const char*>(bytes), 4);
}
void append16(QByteArray& out, quint16 value) {
  uchar bytes[2];
  qToBigEndian(value, bytes);
  out.append(reinterpret_cast<const char*>(bytes), 2);
}

// Returns Qt's font id, or -1 when the file cannot be opened, unpacked or registered.
int loadFontFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  QByteArray data = file.readAll();
  if (data.startsWith("wOFF")) data = sfntFromWoff(data);
  if (data.isEmpty()) return -1;
  return QFontDatabase::addApplicationFontFromData(data);
}

}  // namespace

// An empty directory brings back the default, "data" beside the executable.
void setDataDirectory(const QString& directory) {
  dataDirectoryStore() = directory;
}

QString dataDirectory() {
  if (!dataDirectoryStore().isEmpty()) return dataDirectoryStore();
  return QDir(QCoreApplication::applicationDirPath()).filePath("data");
}

QString assetPath(const QString& relative) {
  return QDir(dataDirectory()).filePath("assets/" + relative);
}

// Rebuilds the sfnt file: header, table directory, then the table data, each part big-endian and
// in the WOFF's table order. Returns an empty array for input that fails a check.
QByteArray sfntFromWoff(const QByteArray& woff) {
  constexpr qsizetype kHeader = 44;
  constexpr qsizetype kEntry = 20;
  if (woff.size() < kHeader || !woff.startsWith("wOFF")) return {};
  if (read32(woff, 8) != static_cast<quint32>(woff.size())) return {};
  const quint16 tables = read16(woff, 12);
  // Every directory entry must lie inside the data, because the loop below reads the entries
  // without further bounds checks.
  if (tables == 0 || kHeader + tables * kEntry > woff.size()) return {};

  struct Table {
    quint32 tag, checksum;
    QByteArray data;
  };
  std::vector<Table> parsed;
  for (quint16 i = 0; i < tables; ++i) {
    const qsizetype at = kHeader + i * kEntry;
    const quint32 offset = read32(woff, at + 4);
    const quint32 compressed = read32(woff, at + 8);
    const quint32 original = read32(woff, at + 12);
    // The offset is checked first so that the unsigned subtraction after it cannot wrap around.
    if (offset > static_cast<quint32>(woff.size()) ||
        compressed > static_cast<quint32>(woff.size()) - offset || compressed > original)
      return {};
    QByteArray bytes = woff.mid(offset, compressed);
    // Equal lengths mean the table is stored uncompressed and is copied as it is; only a shorter
    // one is inflated.
    if (compressed < original) {
      QByteArray framed;
      append32(framed, original);  // qUncompress wants the expected size first
      framed.append(bytes);
      bytes = qUncompress(framed);
      if (bytes.size() != static_cast<qsizetype>(original)) return {};
    }
    parsed.push_back({read32(woff, at), read32(woff, at + 16), bytes});
  }

  QByteArray out;
  append32(out, read32(woff, 4));  // the flavour: TrueType or CFF
  append16(out, tables);
  // The header's binary search fields come from the largest power of two not above the table
  // count. For 10 tables, power is 8 and log2 is 3, giving 128, 3 and 160 - 128 = 32.
  quint16 power = 1, log2 = 0;
  while (power * 2 <= tables) {
    power *= 2;
    ++log2;
  }
  append16(out, static_cast<quint16>(power * 16));
  append16(out, log2);
  append16(out, static_cast<quint16>(tables * 16 - power * 16));
  // Data starts after the 12-byte header and 16 bytes for each table: at 172 for 10 tables.
  quint32 offset = 12u + static_cast<quint32>(tables) * 16u;
  for (const Table& table : parsed) {
    append32(out, table.tag);
    append32(out, table.checksum);
    append32(out, offset);
    append32(out, static_cast<quint32>(table.data.size()));
    // The directory holds the unpadded length, while the offset advances by the length rounded up
    // to 4 (5 becomes 8). The padding loop below must match this, or later tables would not be
    // where the directory says.
    offset += (static_cast<quint32>(table.data.size()) + 3) & ~3u;
  }
  for (const Table& table : parsed) {
    out.append(table.data);
    while (out.size() % 4 != 0)
      out.append('\0');
  }
  return out;
}

LoadedFonts loadBundledFonts(const QString& fontDirectory) {
  LoadedFonts loaded;
  const QDir dir(fontDirectory);
  for (const QString& name : dir.entryList({"*.otf", "*.ttf", "*.woff"}, QDir::Files)) {
    const int id = loadFontFile(dir.filePath(name));
    if (id < 0) continue;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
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
