/*
 * Keeps HTTP header fields in a plain list searched from the front, and gives each HttpError a
 * fixed phrase.
 */
#include "platform/net/HttpRequest.h"

#include <strings.h>

namespace net {

void HttpHeaders::set(const std::string& name, const std::string& value) {
  for (auto& field : fields_) {
    if (strcasecmp(field.first.c_str(), name.c_str()) == 0) {
      // The name's spelling is replaced too: setting "accept" over "Accept" keeps the field's
      // place in the list.
      field = {name, value};
      return;
    }
  }
  fields_.emplace_back(name, value);
}

std::optional<std::string> HttpHeaders::get(const std::string& name) const {
  for (const auto& field : fields_) {
    if (strcasecmp(field.first.c_str(), name.c_str()) == 0) return field.second;
  }
  return std::nullopt;
}

const char* httpErrorName(HttpError error) {
  switch (error) {
    case HttpError::None: return "none";
    case HttpError::BadRequest: return "bad request";
    case HttpError::Connect: return "cannot connect";
    case HttpError::Tls: return "secure connection failed";
    case HttpError::Timeout: return "timed out";
    case HttpError::Redirect: return "redirect refused";
    case HttpError::TooLarge: return "answer too large";
    case HttpError::Cancelled: return "cancelled";
    case HttpError::Transport: return "connection lost";
  }
  // Reached only by a value outside the enum's names.
  return "unknown";
}

}  // namespace net
