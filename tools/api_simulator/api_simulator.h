// The API simulator: an HTTPS server on loopback that answers the guest session, catalog and
// version requests, with faults chosen at start.
#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "catalog_generator.h"

namespace quillmere::tools {

enum class ApiFault {
  none,
  unauthorizedOnce,    // the first catalog request gets 401
  unauthorizedAlways,  // every catalog request gets 401
  serverError,         // catalog and version requests get 500
  stallAfterHeaders,   // catalog and version replies stop after their headers
  redirect,            // catalog and version requests get a 302 elsewhere
  longBody,            // the version report is 65537 bytes
  wrongAge,            // the catalog reply's Age is "abc"
};

// Absent for an unknown name. Names: none, unauthorized-once, unauthorized-always, server-error,
// stall-after-headers, redirect, long-body, wrong-age.
std::optional<ApiFault> apiFaultNamed(const std::string& name);

struct ApiSimulatorOptions {
  CatalogShape catalog;
  ApiFault fault = ApiFault::none;
  int ageSeconds = 1;
  std::string releaseVersion = "1.2.49";
  int releaseBuild = 55;
  std::size_t versionBodySize = 0;  // pads the version report with spaces to this size
  // When set, the version report is this file's content, read again for every request (so a test
  // can change it between two checks); a file that cannot be read gives 500.
  std::string versionReportFile;
  // The server's clock, for the catalog's Date; the system's unless a fixed picture needs another.
  std::function<std::chrono::system_clock::time_point()> clock = [] {
    return std::chrono::system_clock::now();
  };
  bool logRequests = true;  // one line on standard error per request
};

class ApiSimulator final : public QTcpServer {
 public:
  ApiSimulator(ApiSimulatorOptions options, const std::string& certificatePem,
               const std::string& keyPem);

  struct Request {
    std::string method;
    std::string path;
    std::string query;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
  };
  struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool stall = false;
  };
  Reply handle(const Request& request);
  int requestCount(const std::string& path) const;

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  Reply session(const Request& request);
  Reply list(const Request& request);
  Reply version(const Request& request);

  ApiSimulatorOptions options_;
  QSslCertificate certificate_;
  QSslKey key_;
  std::set<std::string> tokens_;
  std::map<std::string, int> counts_;
  int issued_ = 0;
};

}  // namespace quillmere::tools
