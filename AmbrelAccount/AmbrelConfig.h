#pragma once
// The account server's configuration document: sign-in providers, sign-up texts,
// the privacy address and the maker's other apps. Decoded strictly, never stored.

#include <optional>
#include <string>
#include <vector>

struct AmbrelConfig {
  struct Methods {
    std::optional<bool> apple;
    std::optional<bool> google;
    bool operator==(const Methods&) const = default;
  };
  struct Text {
    std::optional<std::string> title;
    std::optional<std::string> note;
    std::optional<std::string> confirm;
    std::optional<std::string> subscribed;
    bool operator==(const Text&) const = default;
  };
  struct App {
    std::string slug;
    std::optional<std::string> name;
    std::optional<std::vector<std::string>> platforms;
    std::optional<std::string> collection;
    std::optional<std::string> kind;
    bool operator==(const App&) const = default;
  };

  std::optional<Methods> webMethods;
  std::optional<Methods> nativeMethods;
  std::optional<Text> text;
  std::optional<std::string> privacyUrl;
  std::optional<std::vector<App>> apps;

  bool operator==(const AmbrelConfig&) const = default;

  // None when the text is not a JSON object or any present value has the wrong
  // type (an "apps" entry without a text "slug" included). Null reads as absent;
  // keys the records do not name are ignored.
  static std::optional<AmbrelConfig> fromJSON(const std::string& text);
};
