#pragma once
// The user's preferred languages, most preferred first, as language tags
// ("pt-BR", "de"). Read from LANGUAGE, LC_ALL, LC_MESSAGES and LANG; the C and
// POSIX locales name no language.

#include <string>
#include <vector>

namespace base {

std::vector<std::string> preferredLanguages();
// "pt_BR.UTF-8@euro" -> "pt-BR"; "" for C and POSIX.
std::string languageTagFromLocale(const std::string& locale);

}  // namespace base
