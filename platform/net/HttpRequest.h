#pragma once
// One HTTPS request and its answer, as the rest of the program sees them.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace net {

// Header fields in the order they were set. Names compare without regard to
// case, and setting a name that is already present replaces its value.
class HttpHeaders {
 public:
  void set(const std::string& name, const std::string& value);
  std::optional<std::string> get(const std::string& name) const;
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // https only
  HttpHeaders headers;
  std::optional<std::string> body;
  // How long the transfer may go without progress (connecting, or no byte moving);
  // not a limit on the whole transfer.
  std::chrono::milliseconds idleTimeout{60000};
  // How long the whole transfer may take, however steadily bytes move.
  std::chrono::milliseconds totalTimeout{120000};
  // A longer answer fails with TooLarge.
  std::size_t maxResponseBytes = 4 * 1024 * 1024;
};

enum class HttpError {
  None,
  BadRequest,  // not an https address, or a header that cannot be sent
  Connect,     // no route, refused, name not resolved, proxy failure
  Tls,         // handshake failed or the peer's certificate or name did not check out
  Timeout,     // idle, or under way in all, for longer than the request allows
  Redirect,    // a 3xx answer: never followed
  TooLarge,
  Cancelled,
  Transport,   // the connection broke off, or another transfer failure
};

const char* httpErrorName(HttpError error);

struct HttpResult {
  HttpError error = HttpError::None;
  int status = 0;    // the HTTP status when an answer arrived
  std::string body;  // the answer's body (empty on failure)
  bool ok() const { return error == HttpError::None; }
};

}  // namespace net
