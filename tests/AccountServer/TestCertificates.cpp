/*
 * Makes certificates by running the openssl command in a fresh temporary folder and hands out the
 * file paths. `testCertificates` keeps one set per host name behind a mutex and calls `make` only
 * for a host it has not seen. A failed command throws, and then nothing is kept for that host.
 */
#include "tests/AccountServer/TestCertificates.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>

#include "tests/support/TestFolders.h"

namespace testsupport {
namespace {

void run(const std::string& command) {
  // Output is discarded, so the exception's command text is the only trace of a failure.
  const std::string quiet = command + " >/dev/null 2>&1";
  if (std::system(quiet.c_str()) != 0) throw std::runtime_error("openssl failed: " + command);
}

// Elliptic-curve keys: each test process makes its own, and these take milliseconds.
const char* kNewKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

TestCertificates make(const std::string& host) {
  const std::string dir = makeTempFolder("tls");
  TestCertificates c{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key", dir + "/untrusted.pem",
                     dir + "/untrusted.key"};
  // The names go into a file because `openssl x509 -req` takes the extensions from there when it
  // signs. The CA must exist before that signing step.
  const std::string names = "subjectAltName=DNS:" + host + ",IP:127.0.0.1";
  writeTextFile(dir + "/ext.cnf", names + "\n");
  run("openssl req -x509 " + std::string(kNewKey) + " -keyout " + dir + "/ca.key -out " + c.caFile +
      " -days 2 -subj '/CN=Tolvane Test CA' -addext basicConstraints=critical,CA:TRUE"
      " -addext keyUsage=critical,keyCertSign,cRLSign");
  run("openssl req " + std::string(kNewKey) + " -keyout " + c.serverKey + " -out " + dir +
      "/server.csr -subj '/CN=127.0.0.1'");
  run("openssl x509 -req -in " + dir + "/server.csr -CA " + c.caFile + " -CAkey " + dir +
      "/ca.key -CAcreateserial -days 2 -out " + c.serverCert + " -extfile " + dir + "/ext.cnf");
  // Signed with its own key and not by the CA, yet with the same names, so only trust tells it
  // apart.
  run("openssl req -x509 " + std::string(kNewKey) + " -keyout " + c.untrustedKey + " -out " + c.untrustedCert +
      " -days 2 -subj '/CN=127.0.0.1' -addext " + names);
  return c;
}

}  // namespace

const TestCertificates& testCertificates(const std::string& host) {
  static std::mutex mutex;
  static std::map<std::string, TestCertificates> made;
  std::lock_guard lock(mutex);
  auto it = made.find(host);
  // Made under the lock, so a second caller for the same host waits instead of making another set.
  // Map entries do not move, so returned references stay valid as hosts are added.
  if (it == made.end()) it = made.emplace(host, make(host)).first;
  return it->second;
}

}  // namespace testsupport
