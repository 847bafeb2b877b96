#pragma once
// The keychain the program uses: the Secret Service when one answers on the
// session bus, else the item file in `fallbackFolder`.

#include <memory>

#include "platform/secure/Keychain.h"

namespace secure {

std::unique_ptr<Keychain> makeSystemKeychain(std::vector<std::string> accessGroups, const std::string& fallbackFolder);

}  // namespace secure
