#pragma once
// A local HTTPS account server for tests: listens on 127.0.0.1 with a
// certificate of the test CA, serves every endpoint the account service uses,
// records each request, and answers from a script. Starting it points the test
// build's transfers at it; stopping it (the destructor) points them nowhere.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct RecordedRequest {
  std::string method;
  std::string path;  // without the leading "/"
  std::multimap<std::string, std::string> query;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct ScriptedAnswer {
  int status = 200;
  std::string body = "{\"ok\":true}";
  std::string contentType = "application/json";
  std::chrono::milliseconds delay{0};  // before anything is sent
  bool drop = false;                   // promise a body, send part of it, close
  // "{state}" in a value stands for the request's "state" item, as the sign-in
  // page hands it back.
  std::map<std::string, std::string> headers;
  std::chrono::milliseconds trickle{0};  // when set, the body goes out one byte per this long

  static ScriptedAnswer json(int status, std::string body) { return {status, std::move(body), "application/json", {}, false, {}, {}}; }
  static ScriptedAnswer text(int status, std::string body) { return {status, std::move(body), "text/html", {}, false, {}, {}}; }
};

class AccountTestServer {
 public:
  enum class Certificate { Trusted, Untrusted };

  // The host name the certificate is made for; transfers to any host reach this
  // server, but the name checked is the address's own.
  explicit AccountTestServer(const std::string& host, Certificate certificate = Certificate::Trusted);
  ~AccountTestServer();

  int port() const { return port_; }
  // The endpoints of the account server; each answers its default until scripted.
  static const std::vector<std::pair<std::string, std::string>>& endpoints();

  // Answers, once each and in order, the next requests for the method and path.
  void script(const std::string& method, const std::string& path, ScriptedAnswer answer);
  // The answer for the method and path whenever the script has none.
  void setDefault(const std::string& method, const std::string& path, ScriptedAnswer answer);

  std::vector<RecordedRequest> requests() const;
  // Waits until `count` requests have arrived (false at the deadline).
  bool waitForRequests(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace testsupport
