/*
 * Maps a sign-in provider to its text and back; matching is exact, so "Google" yields none.
 */
#pragma once
// The sign-in providers of the browser sign-in.

#include <optional>
#include <string>

enum class AmbrelProvider { google, apple };

// Whatever is not google reads as "apple", so a further provider needs its own case here.
inline const char* ambrelProviderText(AmbrelProvider p) { return p == AmbrelProvider::google ? "google" : "apple"; }

inline std::optional<AmbrelProvider> ambrelProviderFromText(const std::string& text) {
  if (text == "google") return AmbrelProvider::google;
  if (text == "apple") return AmbrelProvider::apple;
  return std::nullopt;
}
