#pragma once
// The stored sign-in: one account with its tokens, kept in the keychain and
// shared with the maker's other programs. Its JSON form is what every one of
// them reads and writes.

#include <optional>
#include <string>

struct AmbrelAccountInfo {
  std::string id;
  std::string name;
  std::string email;
  std::string method;
  std::string manageUrl;
  std::optional<std::string> accessToken;
  // Seconds since 2001-01-01 00:00:00 UTC.
  std::optional<double> accessExpiresAt;
  std::optional<std::string> refreshToken;
  std::optional<std::string> deviceId;

  bool operator==(const AmbrelAccountInfo&) const = default;

  // Compact JSON; the optional fields only when present. None when a date is
  // not finite (JSON has no such number).
  std::optional<std::string> toJSON() const;
  // None when the text is not a JSON object, a required text is missing or a
  // field has the wrong type; other keys are ignored, null reads as absent.
  static std::optional<AmbrelAccountInfo> fromJSON(const std::string& text);

  // Now, as seconds since 2001-01-01 00:00:00 UTC.
  static double referenceNow();
};
