#pragma once
// One message of the support chat, and the history's stored form: a JSON array
// of {"id", "text", "state", "ticket"?, "error"?} objects.

#include <optional>
#include <string>
#include <vector>

struct AmbrelSupportMessage {
  enum class State { sending, sent, failed };

  // Creation time in milliseconds since 1970, a whole number; strictly
  // increasing along the history, and the message's identity.
  double id = 0;
  std::string text;  // trimmed, never empty
  State state = State::sending;
  std::optional<std::string> ticket;  // from the service, when it accepted the report
  std::optional<std::string> error;   // why it was not sent; failed messages only

  bool operator==(const AmbrelSupportMessage&) const = default;

  static const char* rawValue(State state);
  static std::optional<State> stateFor(const std::string& rawValue);

  // The stored form of a history; none when a text is not UTF-8 or an id is not finite.
  static std::optional<std::string> encodeHistory(const std::vector<AmbrelSupportMessage>& messages);
  // None when the text is not a JSON array of stored messages (an unknown state
  // makes the whole array unreadable).
  static std::optional<std::vector<AmbrelSupportMessage>> decodeHistory(const std::string& data);
};
