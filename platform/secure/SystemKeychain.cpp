/*
 * Chooses the keychain back end by probing the session bus once per call; the object returned does
 * not switch to the other one later.
 */
#include "platform/secure/SystemKeychain.h"

#include "platform/secure/FileKeychain.h"
#include "platform/secure/SecretServiceKeychain.h"

namespace secure {

std::unique_ptr<Keychain> makeSystemKeychain(std::vector<std::string> accessGroups, const std::string& fallbackFolder) {
  if (SecretServiceKeychain::serviceAvailable()) return std::make_unique<SecretServiceKeychain>(std::move(accessGroups));
  return std::make_unique<FileKeychain>(fallbackFolder, std::move(accessGroups));
}

}  // namespace secure
