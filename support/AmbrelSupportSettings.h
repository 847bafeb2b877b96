#pragma once
// Where support reports go and the key that lets them in. The ingest key is
// never part of the program: the deployment supplies it at run time, in the
// environment (TOLVANE_SUPPORT_INGEST_KEY) or in
// $XDG_CONFIG_HOME/Tolvane/support.conf ("ingest-key = ..."); the endpoint
// comes from the same places (TOLVANE_SUPPORT_ENDPOINT, "endpoint = ..."),
// else from the build. The environment wins over the file. Neither value is
// ever logged.

#include <optional>
#include <string>

struct AmbrelSupportSettings {
  std::string endpoint;
  std::optional<std::string> ingestKey;  // none when missing or not 32 lower-case hex digits

  // Read anew on each call.
  static AmbrelSupportSettings fromEnvironment();
  static std::string configPath();
  static std::string builtEndpoint();

  static bool isIngestKey(const std::string& text);
  // The sentence a message fails with when these settings cannot send it;
  // none when they can.
  std::optional<std::string> cannotSendReason() const;
};
