// The Qt Network transport as a module of its own, for a program that loads it only when it first
// goes to the network: the command-line client, most of whose commands never do. Linking Qt
// Network (and the libraries it brings) into that program would cost every run their loading.
#include <QtGlobal>

#include "platform/qt/qt_http_transport.h"

// A new transport that verifies TLS peers against the system's trust store; the caller owns it
// and deletes it through HttpTransport. Needs a QCoreApplication, as QtHttpTransport does.
extern "C" Q_DECL_EXPORT void* quillmere_create_http_transport();

void* quillmere_create_http_transport() {
  return static_cast<quillmere::platform::HttpTransport*>(
      new quillmere::platform::QtHttpTransport());
}
