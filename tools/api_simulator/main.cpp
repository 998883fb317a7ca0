// quillmere_api_simulator: the maker's API on loopback, for tests and the demo.
//
//   quillmere_api_simulator [--port N] [--cert-out FILE] [--locations N] [--seed N]
//                           [--fault NAME] [--age SECONDS] [--version-body-size BYTES]
//                           [--release VERSION BUILD] [--version-report FILE]
//                           [--host NAME]...
//
// Prints "listening 127.0.0.1 PORT" once it accepts connections. The certificate it serves (made
// fresh at start) is written to --cert-out, so that a client can trust it by passing it in code;
// it names 127.0.0.1, localhost and every --host NAME. --version-report serves that file's content
// as the version report, read again for every request.
#include <QCoreApplication>
#include <QHostAddress>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "api_simulator.h"
#include "self_signed.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: quillmere_api_simulator [--port N] [--cert-out FILE] [--locations N] "
               "[--seed N] [--fault NAME] [--age SECONDS] [--version-body-size BYTES] "
               "[--release VERSION BUILD] [--version-report FILE] [--host NAME]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  using namespace quillmere::tools;
  ApiSimulatorOptions options;
  quint16 port = 0;
  std::string certOut;
  std::vector<std::string> hostNames;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      auto next = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(arg);
        return argv[++i];
      };
      if (arg == "--port") {
        port = static_cast<quint16>(std::stoul(next()));
      } else if (arg == "--cert-out") {
        certOut = next();
      } else if (arg == "--locations") {
        options.catalog.locations = std::stoi(next());
      } else if (arg == "--seed") {
        options.catalog.seed = static_cast<std::uint32_t>(std::stoul(next()));
      } else if (arg == "--age") {
        options.ageSeconds = std::stoi(next());
      } else if (arg == "--version-body-size") {
        options.versionBodySize = std::stoul(next());
      } else if (arg == "--release") {
        options.releaseVersion = next();
        options.releaseBuild = std::stoi(next());
      } else if (arg == "--version-report") {
        options.versionReportFile = next();
      } else if (arg == "--host") {
        hostNames.push_back(next());
      } else if (arg == "--fault") {
        const auto fault = apiFaultNamed(next());
        if (!fault) return usage();
        options.fault = *fault;
      } else {
        return usage();
      }
    }
  } catch (const std::exception&) {
    return usage();
  }

  PemPair pem;
  try {
    pem = makeSelfSignedCertificate(hostNames);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot make the certificate: %s\n", e.what());
    return 1;
  }
  if (!certOut.empty()) {
    std::ofstream out(certOut, std::ios::binary | std::ios::trunc);
    out << pem.certificate;
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", certOut.c_str());
      return 1;
    }
  }
  ApiSimulator server(options, pem.certificate, pem.privateKey);
  if (!server.listen(QHostAddress::LocalHost, port)) {
    std::fprintf(stderr, "cannot listen: %s\n", server.errorString().toUtf8().constData());
    return 1;
  }
  std::printf("listening 127.0.0.1 %u\n", static_cast<unsigned>(server.serverPort()));
  std::fflush(stdout);
  return QCoreApplication::exec();
}
