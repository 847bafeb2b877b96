#pragma once
// The user defaults the account views keep their own settings in (the header
// band's variant); the program's standard defaults unless a test names others.
// Main thread.

#include <string>

namespace base {
class UserDefaults;
}

namespace AmbrelViewSettings {
inline constexpr char kHeaderVariantKey[] = "AmbrelHeaderVariant";

base::UserDefaults& defaults();
// Null restores the standard defaults.
void useDefaults(base::UserDefaults* defaults);

// "A" when the key is absent or not a text.
std::string headerVariant();
void setHeaderVariant(const std::string& variant);
}  // namespace AmbrelViewSettings
