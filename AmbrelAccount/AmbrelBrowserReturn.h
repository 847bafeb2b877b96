#pragma once
// What the sign-in page hands back through the program's URL scheme. Only the
// query is read; the first item of a name counts, one without a value is absent.

#include <optional>
#include <string>

struct AmbrelBrowserReturn {
  enum class Outcome { link, signedUp, cancelled, failed };
  std::optional<std::string> ok;
  std::optional<std::string> handoff;
  std::optional<std::string> error;
  // The state the sign-in page was opened with, echoed back.
  std::optional<std::string> state;

  static AmbrelBrowserReturn fromURL(const std::string& url);
  // link: exchange the handoff; signedUp: a news-only sign-up; failed: show
  // message_for_httpCode(error, 400).
  Outcome outcome() const;
};
