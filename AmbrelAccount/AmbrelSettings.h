#pragma once
// Values fixed when the program is built (CMake cache settings TOLVANE_ACCOUNT_*).

namespace AmbrelSettings {
extern const char* const baseURL;             // https origin of the account server, no path
extern const char* const fallbackPrivacyURL;  // https
extern const char* const logSubsystem;
extern const char* const teamId;              // ten characters, shared by the maker's programs
extern const char* const appGroup;            // this program's own access group
extern const char* const siteURL;             // the maker's site, https, ending in "/"
extern const char* const storeURL;            // the store's web address for app pages, ending in "/"
extern const char* const legalName;           // the company's legal name; holds the brand word
extern const char* const hostSuffix;          // " for " and a 9-character host name
extern const char* const appVersion;          // the build's version
extern const char* const buildVersion;        // the build number, or empty
}  // namespace AmbrelSettings
