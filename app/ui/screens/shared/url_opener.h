// Opens an address in the system's default handler (the browser) without waiting for it. A
// provider, so that tests see which address a screen opens.
#pragma once

#include <QDesktopServices>
#include <QUrl>
#include <functional>
#include <string>

#include "core/providers/provider_container.h"

namespace quillmere::ui {

using UrlOpener = std::function<void(const std::string& address)>;

inline const providers::Provider<UrlOpener> urlOpenerProvider{
    "urlOpenerProvider", [](providers::Ref&) {
      return UrlOpener([](const std::string& address) {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
      });
    }};

}  // namespace quillmere::ui
