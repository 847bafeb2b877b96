// Feeds arbitrary bytes to the account service's JSON readers: the stored
// sign-in, the server's configuration and the object of a server answer.

#include <cstddef>
#include <cstdint>
#include <string>

#include "AmbrelAccount/AmbrelAccount.h"
#include "AmbrelAccount/AmbrelJSON.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // A record that reads writes out again and reads back the same.
  if (auto record = AmbrelAccountInfo::fromJSON(text)) {
    auto written = record->toJSON();
    if (written && AmbrelAccountInfo::fromJSON(*written) != record) __builtin_trap();
  }

  if (auto config = AmbrelConfig::fromJSON(text)) {
    for (const auto& app : config->apps.value_or(std::vector<AmbrelConfig::App>{})) {
      AmbrelOtherApp::isSafeSlug(app.slug);
      AmbrelAccount::shortName(app.name.value_or(app.slug));
    }
    if (config->text) AmbrelAccount::serverText(config->text->title);
  }

  // An answer object encodes again: every value read from JSON has a JSON form.
  const base::Dict answer = AmbrelAccount::answerObject(text);
  if (!AmbrelJSON::encode(answer)) __builtin_trap();
  AmbrelAccountInfo session;
  AmbrelAccount::apply_session_to(answer, session);
  return 0;
}
