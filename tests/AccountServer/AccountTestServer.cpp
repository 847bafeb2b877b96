/*
 * Runs an HTTPS server on its own thread and answers every request through one handler,
 * `Impl::handle`. The handler picks an answer with `take`, records the request, wakes waiting
 * tests, and then sends the answer with the delay, drop or trickle it asks for. Scripts, defaults
 * and recorded requests are shared between the test's thread and the server's threads, so all
 * access to them goes through one mutex. The constructor returns only once the server is running
 * and transfers point at it; the destructor undoes this in reverse.
 */
#include "tests/AccountServer/AccountTestServer.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <stdexcept>

#include "platform/net/TestHooks.h"
#include "tests/AccountServer/TestCertificates.h"

namespace testsupport {
namespace {

using Key = std::pair<std::string, std::string>;

std::string lower(std::string text) {
  // The lambda takes an unsigned char because `std::tolower` is undefined for negative values.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Fields cpp-httplib adds to the request's headers itself.
bool addedByServer(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// The built-in answers for known endpoints, chosen by path alone; `take` has already checked the
// method.
ScriptedAnswer defaultFor(const Key& key) {
  if (key.second == "config") return ScriptedAnswer::json(200, "{}");
  if (key.second == "subscribe/web") return ScriptedAnswer::text(200, "<html><body>Sign in</body></html>");
  return ScriptedAnswer::json(200, "{\"ok\":true}");
}

}  // namespace

struct AccountTestServer::Impl {
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  // Set once by the destructor. Handlers poll it while they pause, so a long delay or trickle does
  // not hold up the shutdown.
  std::atomic<bool> stopping{false};
  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::vector<RecordedRequest> recorded;
  std::map<Key, std::deque<ScriptedAnswer>> scripts;
  std::map<Key, ScriptedAnswer> defaults;

  // The caller must hold `mutex`. The order is: next scripted answer, then the default a test set,
  // then the built-in answer for a known endpoint, then 404. A scripted answer is used up, and its
  // emptied queue stays in the map, hence the check for empty.
  ScriptedAnswer take(const Key& key) {
    auto it = scripts.find(key);
    if (it != scripts.end() && !it->second.empty()) {
      ScriptedAnswer answer = std::move(it->second.front());
      it->second.pop_front();
      return answer;
    }
    if (auto d = defaults.find(key); d != defaults.end()) return d->second;
    const auto& known = AccountTestServer::endpoints();
    if (std::find(known.begin(), known.end(), key) != known.end()) return defaultFor(key);
    return ScriptedAnswer::json(404, "{\"ok\":false,\"error\":\"not_found\"}");
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path.size() > 0 && req.path[0] == '/' ? req.path.substr(1) : req.path;
    for (const auto& [k, v] : req.params) r.query.emplace(k, v);
    for (const auto& [k, v] : req.headers) {
      // Names are folded to lower case, so when a header is repeated the last value wins; the
      // query above keeps repeated items.
      if (!addedByServer(k)) r.headers[lower(k)] = v;
    }
    r.body = req.body;
    ScriptedAnswer answer;
    {
      std::lock_guard lock(mutex);
      // Choosing and recording happen under one lock, so the recorded order matches the order in
      // which scripted answers were handed out. `take` must come first, since `r` is moved from on
      // the next line.
      answer = take({r.method, r.path});
      recorded.push_back(std::move(r));
    }
    // Waiters wake before the delay begins, so a test can act while its request is still
    // unanswered.
    arrived.notify_all();
    const auto until = std::chrono::steady_clock::now() + answer.delay;
    // Sleeps in short steps without the mutex, so other requests can be served and shutdown is
    // noticed within about 10 ms.
    while (!stopping.load() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    res.status = answer.status;
    const std::string state = req.get_param_value("state");
    for (auto [k, v] : answer.headers) {
      // The search resumes after the inserted text, so a state that itself contains "{state}"
      // cannot loop forever. The 7 is the length of "{state}".
      for (auto at = v.find("{state}"); at != std::string::npos; at = v.find("{state}", at + state.size()))
        v.replace(at, 7, state);
      res.set_header(k, v);
    }
    if (answer.drop) {
      // Promises a longer body than it sends; returning false closes the connection.
      const std::string part = answer.body.substr(0, answer.body.size() / 2);
      // With the default 11-byte body this announces 111 bytes and sends 5, so the client sees a
      // transfer cut short. Drop is tested before trickle and wins when both are set.
      res.set_content_provider(answer.body.size() + 100, answer.contentType,
                               [part](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset == 0 && !part.empty()) sink.write(part.data(), part.size());
                                 return false;
                               });
      return;
    }
    if (answer.trickle.count() > 0) {
      res.set_content_provider(answer.body.size(), answer.contentType,
                               [this, body = answer.body, pause = answer.trickle](std::size_t offset, std::size_t,
                                                                                  httplib::DataSink& sink) {
                                 // The provider is called again for each next offset; each call
                                 // waits out the pause and then writes a single byte. A 10-byte
                                 // body with a 50 ms pause takes about half a second.
                                 for (auto until = std::chrono::steady_clock::now() + pause;
                                      std::chrono::steady_clock::now() < until;) {
                                   if (stopping.load()) return false;
                                   std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                 }
                                 return sink.write(body.data() + offset, 1);
                               });
      return;
    }
    res.set_content(answer.body, answer.contentType);
  }
};

const std::vector<std::pair<std::string, std::string>>& AccountTestServer::endpoints() {
  static const std::vector<Key> list = {
      {"GET", "config"},
      {"POST", "subscribe"},
      {"POST", "account/signin/email/start"},
      {"POST", "account/signin/email/verify"},
      {"GET", "subscribe/web"},
      {"POST", "account/link"},
      {"POST", "account/session/refresh"},
      {"DELETE", "account"},
  };
  return list;
}

AccountTestServer::AccountTestServer(const std::string& host, Certificate certificate) : impl_(std::make_unique<Impl>()) {
  const TestCertificates& tls = testCertificates(host);
  const bool trusted = certificate == Certificate::Trusted;
  // Both certificates carry the same names, so an untrusted server is refused for its issuer and
  // not for a wrong name.
  impl_->server = std::make_unique<httplib::SSLServer>((trusted ? tls.serverCert : tls.untrustedCert).c_str(),
                                                       (trusted ? tls.serverKey : tls.untrustedKey).c_str());
  if (!impl_->server->is_valid()) throw std::runtime_error("test server: certificate not usable");
  auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
  impl_->server->Get(".*", handler);
  impl_->server->Post(".*", handler);
  impl_->server->Put(".*", handler);
  impl_->server->Patch(".*", handler);
  impl_->server->Delete(".*", handler);
  impl_->server->Options(".*", handler);
  // An idle kept-alive connection is let go after a second, which keeps `stop` in the destructor
  // from waiting long.
  impl_->server->set_keep_alive_timeout(1);
  // Binding happens here and not on the thread, so the port is known, and a failure can be thrown,
  // before listening starts.
  port_ = impl_->server->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
  impl_->thread = std::thread([impl = impl_.get()] { impl->server->listen_after_bind(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!impl_->server->is_running()) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("test server: did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Comes last, so no transfer is sent here before the server is running.
  net::testing::useLoopbackServer(port_, tls.caFile);
}

AccountTestServer::~AccountTestServer() {
  // Transfers are turned away first, then pausing handlers are released, then the server stops.
  // The join must finish before `impl_` goes, because the thread uses it and destroying a joinable
  // thread ends the process.
  net::testing::clearLoopbackServer();
  impl_->stopping.store(true);
  impl_->server->stop();
  impl_->thread.join();
}

void AccountTestServer::script(const std::string& method, const std::string& path, ScriptedAnswer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts[{method, path}].push_back(std::move(answer));
}

void AccountTestServer::setDefault(const std::string& method, const std::string& path, ScriptedAnswer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->defaults[{method, path}] = std::move(answer);
}

std::vector<RecordedRequest> AccountTestServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

bool AccountTestServer::waitForRequests(std::size_t count, std::chrono::milliseconds deadline) const {
  std::unique_lock lock(impl_->mutex);
  // Counts all requests since the server started, not since this call. The predicate is checked
  // before waiting, so requests that have already arrived are not missed.
  return impl_->arrived.wait_for(lock, deadline, [&] { return impl_->recorded.size() >= count; });
}

}  // namespace testsupport
