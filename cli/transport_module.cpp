#include "cli/transport_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include "core/errors.h"

namespace quillmere::cli {

std::shared_ptr<platform::HttpTransport> loadHttpTransport() {
  using Create = void* (*)();
  // Stays loaded for the rest of the run: the transports it makes live in its code.
  static QLibrary module(
      QDir(QCoreApplication::applicationDirPath()).filePath("data/http_transport"));
  auto create = reinterpret_cast<Create>(module.resolve("quillmere_create_http_transport"));
  if (create == nullptr) {
    throw StateError("The HTTPS transport could not be loaded: " +
                     module.errorString().toStdString());
  }
  return std::shared_ptr<platform::HttpTransport>(static_cast<platform::HttpTransport*>(create()));
}

}  // namespace quillmere::cli
