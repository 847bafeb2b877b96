#pragma once
// The user's locale for dates and for sorting names, as a language tag for
// ICU ("de-DE"): LC_ALL, else the category's own variable, else LANG, as the
// C library decides; "en" for the C and POSIX locales. Any thread.

#include <string>

enum class TLLocaleCategory { Time, Collate };

std::string tl_user_locale_tag(TLLocaleCategory category);
