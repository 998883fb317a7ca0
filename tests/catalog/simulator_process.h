// Runs the API simulator as a child process for one test and waits for its port and certificate.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <functional>
#include <string>

namespace quillmere::testing {

inline void ensureQtApplication() {
  if (QCoreApplication::instance() == nullptr) {
    // QCoreApplication keeps a reference to argc and uses argv later, so both must last as long as
    // the application, which is not deleted here.
    static int argc = 1;
    static char name[] = "integration_tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
}

// Runs Qt's events until `done` holds or `limit` passes; the limit only guards a broken run.
inline bool runUntil(const std::function<bool()>& done, int limitMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < limitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  // Asked once more so that a condition met in the last round counts even when the limit has
  // passed.
  return done();
}

// Construction blocks until the simulator has announced its port or a wait runs out. Failure is
// not thrown; it shows as ready() returning false, which a test must check before it uses
// baseUrl().
class SimulatorProcess {
 public:
  explicit SimulatorProcess(QStringList arguments) {
    const QString certFile = folder_.filePath("simulator.pem");
    arguments << "--cert-out" << certFile;
    process_.setProgram(QStringLiteral(QM_API_SIMULATOR));
    process_.setArguments(arguments);
    process_.start();
    if (!process_.waitForStarted(10000)) return;
    QByteArray line;
    QElapsedTimer timer;
    timer.start();
    // The announcement may arrive in pieces, so output is gathered until a newline. Short 200 ms
    // waits let the 10 s limit be checked.
    while (!line.contains('\n') && timer.elapsed() < 10000) {
      process_.waitForReadyRead(200);
      line += process_.readAllStandardOutput();
    }
    const QList<QByteArray> words = line.trimmed().split(' ');
    // The line must have three words, "listening" first and the port last; anything else leaves
    // port_ at 0.
    if (words.size() == 3 && words[0] == "listening") port_ = words[2].toInt();
    QFile pem(certFile);
    if (pem.open(QIODevice::ReadOnly)) certificates_ = QSslCertificate::fromData(pem.readAll());
  }
  ~SimulatorProcess() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  bool ready() const { return port_ > 0 && !certificates_.isEmpty(); }
  std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_) + "/api/v1"; }
  const QList<QSslCertificate>& certificates() const { return certificates_; }
  // The simulator's request log so far ("[API simulator] GET /api/v1/...").
  std::string log() {
    // Reading empties the process's buffer, so the text is kept in log_ and count() sees earlier
    // requests too.
    log_ += process_.readAllStandardError().toStdString();
    return log_;
  }
  int count(const std::string& line) {
    const std::string all = log();
    int n = 0;
    for (std::size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1))
      ++n;
    return n;
  }

 private:
  QTemporaryDir folder_;
  QProcess process_;
  int port_ = 0;
  QList<QSslCertificate> certificates_;
  std::string log_;
};

}  // namespace quillmere::testing
