#pragma once
// Keychain items in the desktop's Secret Service (GNOME Keyring, KWallet) over
// libsecret. Items carry the attributes service, account, group and store under
// one schema shared by the maker's programs; an add is a search, then a create.
// Every call gives up after a short time-out, so a hung service never freezes
// the program; it then answers kNotAvailable.

#include <chrono>
#include <memory>

#include "platform/secure/Keychain.h"

namespace secure {

class SecretServiceKeychain final : public Keychain {
 public:
  SecretServiceKeychain(std::vector<std::string> accessGroups,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
  ~SecretServiceKeychain() override;

  // True when a session bus is there and the Secret Service has an owner or can
  // be started on it. Never starts a bus; gives up after `timeout`.
  static bool serviceAvailable(std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

  Status add(const KeychainQuery& where, const std::string& data) override;
  Status update(const KeychainQuery& query, const std::string& data) override;
  Status copyOne(const KeychainQuery& query, KeychainItem* item) override;
  Status copyAll(const KeychainQuery& query, std::vector<KeychainItem>* items) override;
  Status remove(const KeychainQuery& query) override;
  Status removeRef(const std::string& ref) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace secure
