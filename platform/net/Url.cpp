/*
 * Checks and takes apart addresses with libcurl's URL parser, on a handle freed at scope exit, and
 * joins and encodes them as plain strings without any shared state.
 */
#include "platform/net/Url.h"

#include <curl/curl.h>

#include <memory>

namespace net {
namespace {

struct UrlHandle {
  CURLU* handle = curl_url();
  ~UrlHandle() { curl_url_cleanup(handle); }
};

std::optional<std::string> part(CURLU* handle, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(handle, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  // The text belongs to libcurl, so it is copied and then given back with curl_free.
  std::string result(text);
  curl_free(text);
  return result;
}

}  // namespace

bool isHttpsUrl(const std::string& text) {
  // The parser reports the scheme in lower case, so this look at the raw text is what turns
  // "HTTPS:" away.
  if (text.rfind("https:", 0) != 0) return false;
  UrlHandle url;
  if (!url.handle || curl_url_set(url.handle, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  const auto scheme = part(url.handle, CURLUPART_SCHEME);
  const auto host = part(url.handle, CURLUPART_HOST);
  return scheme == "https" && host && !host->empty();
}

std::optional<std::string> urlHost(const std::string& text) {
  UrlHandle url;
  if (!url.handle || curl_url_set(url.handle, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return part(url.handle, CURLUPART_HOST);
}

std::string appendUrlPath(const std::string& base, const std::string& path) {
  std::string left = base;
  while (!left.empty() && left.back() == '/') left.pop_back();
  std::size_t start = 0;
  while (start < path.size() && path[start] == '/') ++start;
  return left + "/" + path.substr(start);
}

std::string percentEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high four bits, then the low four: byte 0xE9 gives "%E9" and a space gives "%20".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace net
