/*
 * Makes the verifier and challenge pair, and other random texts, from 32 random bytes each. Either
 * the full 32 bytes are obtained or the result is none; a shorter key is not made.
 */
#include "AmbrelAccount/AmbrelProofKey.h"

#include <sys/random.h>

#include "platform/secure/Crypto.h"

namespace {

std::optional<std::string> randomBytes() {
  std::string bytes = secure::randomBytes(32);
  if (bytes.size() != 32) {
    // The kernel's source, which OpenSSL itself draws from.
    bytes.assign(32, '\0');
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
      return std::nullopt;
    }
  }
  return bytes;
}

}  // namespace

std::optional<AmbrelProofKey> AmbrelProofKey::make() {
  const auto bytes = randomBytes();
  if (!bytes) return std::nullopt;
  return fromBytes(*bytes);
}

std::optional<std::string> AmbrelProofKey::randomText() {
  const auto bytes = randomBytes();
  if (!bytes) return std::nullopt;
  return base64url(*bytes);
}

AmbrelProofKey AmbrelProofKey::fromBytes(const std::string& bytes) {
  AmbrelProofKey key;
  key.verifier = base64url(bytes);
  // The digest covers the verifier's text, not the raw bytes, since the text is what the other
  // side gets to hash.
  key.challenge = base64url(secure::sha256(key.verifier));
  return key;
}

std::string AmbrelProofKey::base64url(const std::string& bytes) {
  // 32 bytes encode to 44 characters, one of them "=", which leaves 43.
  std::string text = secure::base64Encode(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  return text;
}
