#pragma once
// The proof key of the browser sign-in (S256): the verifier stays in the
// program, only its digest goes to the sign-in page, so a return address that
// another program catches is worthless without it.

#include <optional>
#include <string>

struct AmbrelProofKey {
  std::string verifier;   // 43 characters of base64url
  std::string challenge;  // base64url of the verifier's SHA-256
  static constexpr const char* method = "S256";

  // From 32 bytes of the secure random source; none when no source answers.
  static std::optional<AmbrelProofKey> make();
  // 32 random bytes in base64url (43 characters), drawn like the verifier's.
  static std::optional<std::string> randomText();
  static AmbrelProofKey fromBytes(const std::string& bytes);
  // Base64 with "-" and "_" in place of "+" and "/", without padding.
  static std::string base64url(const std::string& bytes);
};
