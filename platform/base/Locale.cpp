/*
 * Turns the locale environment variables into language tags, most preferred first: the entries of
 * LANGUAGE, then the one locale in force. A tag found in both appears twice.
 */
#include "platform/base/Locale.h"

#include <cstdlib>

namespace base {

std::string languageTagFromLocale(const std::string& locale) {
  // "de_DE.UTF-8" is cut to "de_DE" and returned as "de-DE"; with neither mark, the whole name is
  // kept.
  std::string tag = locale.substr(0, locale.find_first_of(".@"));
  if (tag.empty() || tag == "C" || tag == "POSIX") return {};
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

std::vector<std::string> preferredLanguages() {
  std::vector<std::string> out;
  auto add = [&](const std::string& locale) {
    std::string tag = languageTagFromLocale(locale);
    if (!tag.empty()) out.push_back(tag);
  };
  if (const char* list = std::getenv("LANGUAGE"); list && *list) {
    std::string all = list;
    // A trailing colon makes start equal the size, which substr allows; the empty entry is then
    // dropped by add.
    for (std::size_t start = 0; start <= all.size();) {
      const auto colon = all.find(':', start);
      add(all.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* v = std::getenv(name); v && *v) {
      add(v);
      break;  // the first one set decides, as for the C library's message lookup
    }
  }
  return out;
}

}  // namespace base
