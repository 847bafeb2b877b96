/*
 * Turns the build's TOLVANE_* macros into named constants, so other code reads settings without
 * seeing the macros. The header must be included here: its extern declarations give these const
 * pointers external linkage, which namespace-scope constants otherwise lack.
 */
#include "AmbrelAccount/AmbrelSettings.h"

namespace AmbrelSettings {
const char* const baseURL = TOLVANE_ACCOUNT_BASE_URL;
const char* const fallbackPrivacyURL = TOLVANE_ACCOUNT_PRIVACY_URL;
const char* const logSubsystem = TOLVANE_ACCOUNT_LOG_SUBSYSTEM;
const char* const teamId = TOLVANE_ACCOUNT_TEAM_ID;
const char* const appGroup = TOLVANE_ACCOUNT_APP_GROUP;
const char* const siteURL = TOLVANE_ACCOUNT_SITE_URL;
const char* const storeURL = TOLVANE_ACCOUNT_STORE_URL;
const char* const legalName = TOLVANE_ACCOUNT_LEGAL_NAME;
const char* const hostSuffix = TOLVANE_ACCOUNT_HOST_SUFFIX;
const char* const appVersion = TOLVANE_APP_VERSION;
const char* const buildVersion = TOLVANE_BUILD_NUMBER;
}  // namespace AmbrelSettings
