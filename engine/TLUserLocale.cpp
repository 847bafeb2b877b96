/*
 * Takes the first locale variable that holds text and turns it into a language tag, with English
 * when none does.
 */
#include "engine/TLUserLocale.h"

#include <cstdlib>

#include "platform/base/Locale.h"

std::string tl_user_locale_tag(TLLocaleCategory category) {
  const char* own = category == TLLocaleCategory::Time ? "LC_TIME" : "LC_COLLATE";
  for (const char* name : {"LC_ALL", own, "LANG"}) {
    // A variable set to an empty string counts as unset, so the search moves on to the next name.
    if (const char* value = std::getenv(name); value && *value) {
      const std::string tag = base::languageTagFromLocale(value);
      return tag.empty() ? "en" : tag;
    }
  }
  return "en";
}
