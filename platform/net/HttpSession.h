#pragma once
// HTTPS transfers over libcurl on a thread of the session's own. Certificates and
// host names are always checked against the system's CA store, redirects are
// never followed (a 3xx answer fails), cookies live only in the session's memory,
// and the system's proxy settings (http_proxy, https_proxy, no_proxy) apply.
// Nothing of a request or its answer is ever logged.

#include <atomic>
#include <functional>
#include <memory>

#include "platform/net/HttpRequest.h"

namespace net {

class HttpSession;

// A transfer under way. Cancelling is safe from any thread and at any time;
// once cancelled, the completion reports Cancelled even if the answer was in.
class HttpTask {
 public:
  void cancel();
  bool isCancelled() const;

  struct State;  // inside HttpSession.cpp

 private:
  friend class HttpSession;
  std::shared_ptr<State> state_;
};

class HttpSession {
 public:
  using Completion = std::function<void(HttpResult)>;

  HttpSession();
  // Cancels what is still under way; those completions report Cancelled.
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Starts the transfer. Callable from any thread. The completion runs on the
  // main queue, exactly once.
  std::shared_ptr<HttpTask> send(HttpRequest request, Completion completion);

  struct Worker;  // inside HttpSession.cpp

 private:
  std::shared_ptr<Worker> worker_;
};

}  // namespace net
