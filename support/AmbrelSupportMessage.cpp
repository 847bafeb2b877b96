/*
 * Converts a history to JSON text and back, all or nothing: one message that cannot be written or
 * read makes the whole result none, so a caller never gets a shortened history. Both directions
 * use the state names from `rawValue`.
 */
#include "support/AmbrelSupportMessage.h"

#include <cmath>
#include <nlohmann/json.hpp>

using nlohmann::json;

const char* AmbrelSupportMessage::rawValue(State state) {
  switch (state) {
    case State::sending: return "sending";
    case State::sent: return "sent";
    case State::failed: return "failed";
  }
  return "failed";
}

std::optional<AmbrelSupportMessage::State> AmbrelSupportMessage::stateFor(const std::string& rawValue) {
  // Searches through `rawValue` itself, so the names are spelled in one place; a new state has to
  // be added to this list too or it could not be read back.
  for (State s : {State::sending, State::sent, State::failed})
    if (rawValue == AmbrelSupportMessage::rawValue(s)) return s;
  return std::nullopt;
}

std::optional<std::string> AmbrelSupportMessage::encodeHistory(const std::vector<AmbrelSupportMessage>& messages) {
  json array = json::array();
  for (const auto& m : messages) {
    // JSON has no NaN or infinity; the library would write null, which `decodeHistory` then
    // refuses as an id.
    if (!std::isfinite(m.id)) return std::nullopt;
    json element = {{"id", m.id}, {"text", m.text}, {"state", rawValue(m.state)}};
    if (m.ticket) element["ticket"] = *m.ticket;
    if (m.error) element["error"] = *m.error;
    array.push_back(std::move(element));
  }
  try {
    return array.dump();
  } catch (const json::exception&) {  // a text that is not UTF-8
    return std::nullopt;
  }
}

namespace {

// A missing or null optional key reads as absent; any other type than text is unreadable.
bool readOptional(const json& element, const char* key, std::optional<std::string>& out) {
  // An absent key leaves `out` untouched, so the message keeps its empty optional.
  const auto it = element.find(key);
  if (it == element.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

std::optional<std::vector<AmbrelSupportMessage>> AmbrelSupportMessage::decodeHistory(const std::string& data) {
  // With exceptions off, broken text yields a discarded value, which is not an array and fails the
  // next check.
  const json array = json::parse(data, nullptr, false);
  if (!array.is_array()) return std::nullopt;
  std::vector<AmbrelSupportMessage> messages;
  for (const json& element : array) {
    if (!element.is_object()) return std::nullopt;
    const auto id = element.find("id");
    const auto text = element.find("text");
    const auto state = element.find("state");
    // Each key is compared with `end()` before its type is read, as the iterator must not be
    // dereferenced otherwise.
    if (id == element.end() || !id->is_number() || text == element.end() || !text->is_string() ||
        state == element.end() || !state->is_string())
      return std::nullopt;
    AmbrelSupportMessage m;
    m.id = id->get<double>();
    m.text = text->get<std::string>();
    const auto s = stateFor(state->get<std::string>());
    if (!s || !std::isfinite(m.id)) return std::nullopt;
    m.state = *s;
    if (!readOptional(element, "ticket", m.ticket) || !readOptional(element, "error", m.error)) return std::nullopt;
    messages.push_back(std::move(m));
  }
  return messages;
}
